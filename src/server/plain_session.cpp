/*
 * Runs an HTTP session over a bare TCP stream, giving the shared Session template the parts that
 * differ by transport: the stream, the start and the close.
 */
#include "server/plain_session.h"

#include "server/session.h"

namespace corvane::server {

namespace {

class PlainSession final : public Session<PlainSession>, public std::enable_shared_from_this<PlainSession> {
 public:
  // The base is initialised before stream_, so it gets the socket before that is moved from.
  PlainSession(tcp::socket socket, std::shared_ptr<SessionHost> host)
      : Session(socket, std::move(host)), stream_(std::move(socket)) {}

 private:
  friend class Session<PlainSession>;

  boost::beast::tcp_stream& stream() { return stream_; }

  void begin() { waitRequest(true); }

  void endConnection(bool linger) {
    if (linger) return lingerThenClose();
    closeSocket();
  }

  boost::beast::tcp_stream stream_;
};

}  // namespace

void ServePlain(boost::asio::ip::tcp::socket socket, std::shared_ptr<SessionHost> host) {
  std::make_shared<PlainSession>(std::move(socket), std::move(host))->start();
}

}  // namespace corvane::server
