// A blocking loopback HTTP client for the server tests: it sends raw bytes,
// so a test can stall mid-request, pipeline or send garbage, and parses the
// answers with Beast. Every read is bounded by a receive timeout.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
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

class RawClient {
 public:
  explicit RawClient(std::uint16_t port, std::chrono::milliseconds recvTimeout = std::chrono::seconds(10)) {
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
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void setTimeout(std::chrono::milliseconds t) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(t.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  // False if the peer has closed the connection.
  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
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
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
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
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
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
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  std::string pending_;
};

// One request on a fresh connection.
inline std::optional<Reply> Fetch(std::uint16_t port, std::string_view method, std::string_view target,
                                  std::string_view extraHeaders = {}) {
  RawClient c(port);
  return c.roundTrip(method, target, extraHeaders);
}

}  // namespace corvane::testing
