// The client-gone watch: while a request's handler runs, its connection is
// watched, and a client that closes it (end of stream or reset) has given its
// request up, so the work done for it can stop. Nothing is read. Bytes that
// arrive meanwhile (a pipelined request, or over TLS the alert a client sends
// before it closes) wait for the next read; the socket then stays readable,
// so from there on the end of the stream behind them is looked for every
// poll interval instead.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "utils/request_context.h"

namespace corvane::server {

class PeerWatch {
 public:
  // How often a connection with unread bytes is looked at.
  static constexpr std::chrono::milliseconds kPoll{100};

  // `socket` outlives the watch; the watch runs on the socket's executor and
  // every call comes from there.
  explicit PeerWatch(boost::asio::ip::tcp::socket& socket);

  // Fires `gone` once the client closes the connection, until Stop. `owner`
  // is held while a wait is pending (what owns the socket and the watch).
  void Start(std::shared_ptr<utils::CancelSignal> gone, std::shared_ptr<void> owner);
  void Stop();

 private:
  void waitReadable(std::shared_ptr<void> owner);
  void pollLater(std::shared_ptr<void> owner);
  void onWatched(const boost::system::error_code& ec, std::shared_ptr<void> owner);

  boost::asio::ip::tcp::socket& socket_;
  boost::asio::steady_timer poll_;
  std::shared_ptr<utils::CancelSignal> gone_;
  bool waiting_ = false;
};

}  // namespace corvane::server
