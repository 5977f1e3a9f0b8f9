#include "server/tls_session.h"

#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "server/client_hello.h"
#include "server/session.h"
#include "utils/system_error.h"

namespace corvane::server {

namespace {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// A TLS peer that neither answers our close_notify nor closes holds its
// connection no longer than this.
constexpr auto kCloseNotifyWait = std::chrono::seconds(1);
constexpr const char* kPlainHttpToTls = "Client sent an HTTP request to an HTTPS server.\n";
// The TLS record type of a handshake message.
constexpr unsigned char kHandshakeRecord = 0x16;

class TlsSession final : public Session<TlsSession>, public std::enable_shared_from_this<TlsSession> {
 public:
  TlsSession(tcp::socket socket, std::shared_ptr<SessionHost> host, std::shared_ptr<boost::asio::ssl::context> tls)
      : Session(socket, std::move(host)), tls_(std::move(tls)), stream_(std::move(socket), *tls_) {}

 private:
  friend class Session<TlsSession>;

  TlsStream& stream() { return stream_; }

  // The first bytes count the connection as holding part of a handshake (one
  // that connects and sends nothing is not counted), then say what it is.
  void begin() {
    lowest().expires_at(readDeadline_);
    lowest().async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t n) {
      if (ec) return self->closeSocket();
      self->buffer_.commit(n);
      if (!self->startHolding()) return self->closeSocket();
      self->detectHandshake();
    });
  }

  // A plain HTTP request gets a readable refusal instead of a TLS alert.
  void detectHandshake() {
    boost::beast::async_detect_ssl(lowest(), buffer_, [self = shared_from_this()](error_code ec, bool clientHello) {
      if (ec) return self->closeSocket();
      // The detector also turns down a handshake record whose first bytes do
      // not hold a whole ClientHello (one split over several records); any
      // handshake record goes on to the length check instead.
      if (!clientHello && !self->startsHandshakeRecord()) return self->refusePlainHttp();
      self->checkClientHello();
    });
  }

  bool startsHandshakeRecord() const {
    return buffer_.size() > 0 && static_cast<const unsigned char*>(buffer_.data().data())[0] == kHandshakeRecord;
  }

  // Before the TLS library buffers the ClientHello, its declared length.
  void checkClientHello() {
    auto first = static_cast<const unsigned char*>(buffer_.data().data());
    switch (CheckClientHello({first, buffer_.size()})) {
      case ClientHelloLength::NeedMore: return readMoreHello();
      case ClientHelloLength::Refused: return closeSocket();
      case ClientHelloLength::Acceptable: return handshake();
    }
  }

  void readMoreHello() {
    lowest().async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t n) {
      if (ec) return self->closeSocket();
      self->buffer_.commit(n);
      self->checkClientHello();
    });
  }

  // The bytes already read are the start of the handshake.
  void handshake() {
    stream_.async_handshake(boost::asio::ssl::stream_base::server, buffer_.data(),
                            [self = shared_from_this()](error_code ec, std::size_t used) {
                              if (ec) {
                                LOG_DEBUG("TLS handshake failed", {{"remote_ip", self->remote_},
                                                                   {"error", utils::LowerFirstLetter(ec.message())}});
                                return self->closeSocket();
                              }
                              self->buffer_.consume(used);
                              // Nothing may follow a client's first flight unasked.
                              if (self->buffer_.size() > 0) return self->closeSocket();
                              self->waitRequest(true);
                            });
  }

  // Written below TLS, as HTTP/1.1, and the connection closes after it.
  void refusePlainHttp() {
    lowest().expires_at(Clock::now() + host_->limits.write);
    WriteAnswer(lowest(), PlainError(400, kPlainHttpToTls), 11, false, false,
                [self = shared_from_this()](error_code ec, bool, std::size_t, std::size_t) {
                  if (ec) return self->closeSocket();
                  self->lingerThenClose();
                });
  }

  // After the last answer a close_notify goes first, so the peer can tell the
  // end from a cut connection; it also reads the peer out, so there is no
  // lingering over TLS.
  void endConnection(bool /*linger*/) {
    lowest().expires_after(kCloseNotifyWait);
    stream_.async_shutdown([self = shared_from_this()](error_code) { self->closeSocket(); });
  }

  // Before the stream, which uses the context's callbacks, and ends after it.
  std::shared_ptr<boost::asio::ssl::context> tls_;
  TlsStream stream_;
};

}  // namespace

void ServeTls(boost::asio::ip::tcp::socket socket, std::shared_ptr<SessionHost> host,
              std::shared_ptr<boost::asio::ssl::context> tls) {
  std::make_shared<TlsSession>(std::move(socket), std::move(host), std::move(tls))->start();
}

}  // namespace corvane::server
