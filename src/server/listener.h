// The listening side of the HTTP engine: where to listen ("host:port"),
// binding there, and accepting connections, pausing after a failed accept
// (out of descriptors and the like) instead of spinning on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "utils/error.h"
#include "utils/unique_fd.h"

namespace corvane::server {

struct ListenAddress {
  std::string host;  // without brackets; empty listens on every interface
  std::string port;  // as written, for a name lookup
  std::uint16_t portNumber = 0;
};

// Splits "host:port", "[v6]:port" or ":port"; the errors read
// "listen tcp: address 70000: invalid port" and the like.
utils::Result<ListenAddress> ParseListenAddress(std::string_view address);

// An accepted connection's peer as "ip:port", "[v6]:port" for IPv6, an
// IPv4 peer of a dual-stack socket in its IPv4 form.
std::string FormatPeer(const boost::asio::ip::tcp::endpoint& peer);

class Listener {
 public:
  using Socket = boost::asio::ip::tcp::socket;
  // Called on the listener's strand with every accepted connection.
  using OnAccept = std::function<void(Socket)>;

  explicit Listener(boost::asio::io_context& ioc);

  // Binds and listens, e.g. "listen tcp 127.0.0.1:8080: bind: address already in use".
  utils::Error Listen(const std::string& address);
  // Listens on `socket`, bound and listening already (one systemd passed),
  // which it now owns.
  utils::Error Adopt(utils::UniqueFd socket);
  // The bound port, once listening.
  std::uint16_t Port() const { return port_; }
  // Where it listens, once listening: the address as given to Listen, or
  // the adopted socket's own as "ip:port" ("[v6]:port").
  const std::string& Where() const { return where_; }

  // Accepts until Close. `self` keeps the listener (and whatever owns it)
  // alive while an accept is pending.
  static void Start(std::shared_ptr<Listener> self, OnAccept onAccept);
  // Stops accepting; `closeNow` closes on the calling thread, for when no
  // I/O thread runs, and otherwise the close is posted to the listener's strand.
  void Close(bool closeNow);

 private:
  static void acceptNext(std::shared_ptr<Listener> self);

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  OnAccept onAccept_;
  std::atomic<bool> closed_{false};
  std::uint16_t port_ = 0;
  std::string where_;
  // Failed accepts in a row; used on the acceptor's strand only.
  int failures_ = 0;
};

}  // namespace corvane::server
