// A blocking loopback HTTP client for the server tests: it sends raw bytes,
// so a test can stall mid-request, pipeline or send garbage, and parses the
// answers with Beast. Every read is bounded by a receive timeout. It speaks
// plain HTTP, or HTTPS through OpenSSL on the same socket.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

namespace corvane::testing {

struct Reply {
  int status = 0;
  boost::beast::http::fields headers;
  std::string body;

  std::string header(std::string_view name) const {
    auto it = headers.find(boost::beast::string_view(name.data(), name.size()));
    return it == headers.end() ? std::string() : std::string(it->value());
  }
};

// What a TLS client trusts and shows.
struct TlsClientOptions {
  std::string caFile;  // the server's certificate must be for 127.0.0.1 and chain to it; empty: anything goes
  std::string certFile;  // a client certificate, with its key
  std::string keyFile;
  int minVersion = 0;  // TLS1_1_VERSION, ...; 0: the library's own
  int maxVersion = 0;
};

class RawClient {
 public:
  explicit RawClient(std::uint16_t port, std::chrono::milliseconds recvTimeout = std::chrono::seconds(10)) {
    connectTo(port, recvTimeout);
  }
  // Over TLS; throws std::runtime_error with OpenSSL's reason if the handshake fails.
  RawClient(std::uint16_t port, const TlsClientOptions& tls,
            std::chrono::milliseconds recvTimeout = std::chrono::seconds(10)) {
    connectTo(port, recvTimeout);
    try {
      startTls(tls);
    } catch (...) {
      closeAll();
      throw;
    }
  }
  ~RawClient() { closeAll(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // The negotiated ALPN protocol, TLS version name and the serial number of
  // the server's certificate.
  std::string alpn() const {
    const unsigned char* p = nullptr;
    unsigned int n = 0;
    SSL_get0_alpn_selected(ssl_, &p, &n);
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  std::string tlsVersion() const { return SSL_get_version(ssl_); }
  // Whether the server ended the TLS session with a close_notify.
  bool closeNotified() const { return closeNotified_; }
  // Ends the TLS session with a close_notify, as a client does before it
  // closes; the connection itself stays open.
  void sendCloseNotify() {
    if (ssl_) SSL_shutdown(ssl_);
  }
  long serverSerial() const {
    X509* cert = SSL_get0_peer_certificate(ssl_);
    return cert ? ASN1_INTEGER_get(X509_get0_serialNumber(cert)) : -1;
  }

 private:
  void connectTo(std::uint16_t port, std::chrono::milliseconds recvTimeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
      throw std::runtime_error("connect failed");
    }
    setTimeout(recvTimeout);
  }

  static std::string opensslReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "connection closed";
  }

  void startTls(const TlsClientOptions& tls) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    // Old versions stay possible for the tests that try them on the server.
    SSL_CTX_set_security_level(ctx_, 0);
    if (tls.minVersion) SSL_CTX_set_min_proto_version(ctx_, tls.minVersion);
    if (tls.maxVersion) SSL_CTX_set_max_proto_version(ctx_, tls.maxVersion);
    if (!tls.caFile.empty()) {
      if (SSL_CTX_load_verify_file(ctx_, tls.caFile.c_str()) != 1) throw std::runtime_error("bad CA file");
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
      X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(ctx_), "127.0.0.1");
    }
    if (!tls.certFile.empty() && (SSL_CTX_use_certificate_chain_file(ctx_, tls.certFile.c_str()) != 1 ||
                                  SSL_CTX_use_PrivateKey_file(ctx_, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)) {
      throw std::runtime_error("bad client certificate");
    }
    static const unsigned char kAlpn[] = "\x02h2\x08http/1.1";
    SSL_CTX_set_alpn_protos(ctx_, kAlpn, sizeof kAlpn - 1);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) throw std::runtime_error("TLS handshake failed: " + opensslReason());
  }

  void closeAll() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    ssl_ = nullptr;
    ctx_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // recv, or SSL_read with recv's results: bytes, 0 at the end, -1 with errno.
  ssize_t receive(char* buf, std::size_t size, bool dontWait) {
    if (!ssl_) return ::recv(fd_, buf, size, dontWait ? MSG_DONTWAIT : 0);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (dontWait) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    const int n = SSL_read(ssl_, buf, static_cast<int>(size));
    const int err = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, n);
    const int sysErrno = errno;
    if (dontWait) ::fcntl(fd_, F_SETFL, flags);
    ERR_clear_error();
    switch (err) {
      case SSL_ERROR_NONE: return n;
      case SSL_ERROR_ZERO_RETURN:
        closeNotified_ = true;
        return 0;
      case SSL_ERROR_WANT_READ: errno = EAGAIN; return -1;
      case SSL_ERROR_SYSCALL:
        if (sysErrno == 0) return 0;  // closed without close_notify
        errno = sysErrno;
        return -1;
      default: errno = ECONNRESET; return -1;
    }
  }

  ssize_t transmit(const char* data, std::size_t size) {
    if (!ssl_) return ::send(fd_, data, size, MSG_NOSIGNAL);
    const int n = SSL_write(ssl_, data, static_cast<int>(size));
    ERR_clear_error();
    return n > 0 ? n : -1;
  }

 public:
  void setTimeout(std::chrono::milliseconds t) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(t.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  // False if the peer has closed the connection.
  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = transmit(data.data(), data.size());
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads one response; nothing if the connection ends (or the timeout
  // passes) before a whole response arrived. `head`: the body is not sent.
  std::optional<Reply> read(bool head = false) {
    namespace http = boost::beast::http;
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    parser.skip(head);
    parser.body_limit(64u << 20);
    for (;;) {
      if (!pending_.empty()) {
        boost::beast::error_code ec;
        std::size_t used = parser.put(boost::asio::buffer(pending_), ec);
        pending_.erase(0, used);
        if (ec && ec != http::error::need_more) return std::nullopt;
        if (parser.is_done()) break;
        if (!ec && used > 0) continue;
      }
      char buf[8192];
      ssize_t n = receive(buf, sizeof buf, false);
      if (n <= 0) {
        if (!parser.got_some()) return std::nullopt;
        boost::beast::error_code ec;
        parser.put_eof(ec);
        if (ec || !parser.is_done()) return std::nullopt;
        break;
      }
      pending_.append(buf, static_cast<std::size_t>(n));
    }
    auto msg = parser.release();
    Reply r;
    r.status = static_cast<int>(msg.result_int());
    for (const auto& f : msg) r.headers.insert(f.name_string(), f.value());
    r.body = std::move(msg.body());
    return r;
  }

  // Every byte until the server closes the connection (or the timeout
  // passes), unparsed, after what read() left over.
  std::string readAll() {
    std::string all = std::move(pending_);
    pending_.clear();
    char buf[8192];
    for (;;) {
      ssize_t n = receive(buf, sizeof buf, false);
      if (n > 0) {
        all.append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return all;
      }
    }
  }

  std::optional<Reply> roundTrip(std::string_view method, std::string_view target, std::string_view extraHeaders = {}) {
    std::string req = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                      std::string(extraHeaders) + "\r\n";
    if (method == "POST" || method == "PUT") req.insert(req.size() - 2, "Content-Length: 0\r\n");
    if (!send(req)) return std::nullopt;
    return read(method == "HEAD");
  }

  // True once the server has closed the connection (EOF or reset), without
  // waiting; whatever else has arrived is discarded.
  bool peerClosed() {
    char buf[4096];
    for (;;) {
      ssize_t n = receive(buf, sizeof buf, true);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      return errno != EAGAIN && errno != EWOULDBLOCK;
    }
  }

  // Waits until the server closes the connection (EOF or reset), discarding
  // whatever arrives. False if it is still open after `limit`.
  bool waitClosed(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    setTimeout(std::chrono::milliseconds(50));
    while (std::chrono::steady_clock::now() < deadline) {
      char buf[4096];
      ssize_t n = receive(buf, sizeof buf, false);
      if (n == 0) return true;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool closeNotified_ = false;
  std::string pending_;
};

// One request on a fresh connection.
inline std::optional<Reply> Fetch(std::uint16_t port, std::string_view method, std::string_view target,
                                  std::string_view extraHeaders = {}) {
  RawClient c(port);
  return c.roundTrip(method, target, extraHeaders);
}

}  // namespace corvane::testing
