// One HTTP/1.1 connection, whatever stream it is served over: reading each
// request head within the read or idle limit, handing the request to a
// handler thread (through the policy's wrapper), writing the answer within
// the write limit, the staged close after a refusal, and counting the
// connection while it holds part of a request.
//
// A session type per stream derives from Session<itself> (plain_session.cpp,
// tls_session.cpp), holds its stream, and adds only the steps that differ:
//   stream()              the stream requests are read from and answers written to
//   begin()               the first step after the accept (over TLS the
//                         handshake, then waitRequest(true))
//   endConnection(linger) how the connection ends after its last answer;
//                         `linger`: the client may still be sending
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <openssl/crypto.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "logger/logger.h"
#include "server/answer_write.h"
#include "server/listener.h"
#include "server/path_clean.h"
#include "server/peer_watch.h"
#include "server/request_parser.h"
#include "server/routing.h"
#include "server/session_host.h"
#include "utils/clamp_int.h"
#include "utils/request_context.h"

namespace corvane::server {

// What the answer to one request depends on; made anew for every request.
struct Exchange {
  bool head = false;       // HEAD: the answer goes without its body
  bool keepAlive = false;  // the client would keep the connection
  unsigned version = 11;
  // Refused while the client may still be sending: read on a while before
  // the close, so it sees the answer instead of a reset.
  bool linger = false;
  std::string path;  // for the log
};

template <class Derived>
class Session : public Connection {
 protected:
  using Clock = std::chrono::steady_clock;
  using tcp = boost::asio::ip::tcp;
  using error_code = boost::beast::error_code;

  // The whole head, request line and fields: room for one field of the most
  // the library holds, and little more, as every connection may hold this much.
  static constexpr std::size_t kHeaderLimit = 96 << 10;
  // No route reads a body; a small one is taken and let go, a larger one refused.
  static constexpr std::uint64_t kBodyLimit = 64 << 10;
  // Refused requests may still be sending; reading on for this long before the
  // close lets the client see the answer instead of a reset.
  static constexpr auto kLinger = std::chrono::seconds(2);
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

 public:
  // Registers with the server and starts serving. The read limit of the
  // first request, and of a TLS handshake before it, runs from the accept.
  void start() {
    host_->Register(this, derived().shared_from_this());
    readDeadline_ = Clock::now() + host_->limits.read;
    boost::asio::dispatch(lowest().get_executor(), [self = derived().shared_from_this()] { self->begin(); });
  }

  void closeIfIdle() override {
    host_->PostToIo(lowest().get_executor(), [self = derived().shared_from_this()] {
      if (self->idle_) self->closeSocket();
    });
  }

  void forceClose() override {
    host_->PostToIo(lowest().get_executor(), [self = derived().shared_from_this()] { self->closeSocket(); });
  }

 protected:
  // `socket`: the accepted connection, before the derived type moves it into its stream.
  Session(const tcp::socket& socket, std::shared_ptr<SessionHost> host) : host_(std::move(host)) {
    error_code ec;
    auto ep = socket.remote_endpoint(ec);
    if (!ec) remote_ = FormatPeer(ep);
  }

  ~Session() override {
    stopHolding();
    host_->Forget(this);
  }

  Derived& derived() { return static_cast<Derived&>(*this); }
  boost::beast::tcp_stream& lowest() { return boost::beast::get_lowest_layer(derived().stream()); }

  // Waits for the first bytes of the next request: on a new connection within
  // the read limit, on a kept-alive one within the idle limit.
  void waitRequest(bool first) {
    if (host_->shuttingDown) return closeSocket();
    idle_ = true;
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    if (buffer_.size() > 0) {
      if (!first) readDeadline_ = Clock::now() + host_->limits.read;
      if (!startHolding()) return closeSocket();
      return readHeader();
    }
    lowest().expires_at(first ? readDeadline_ : Clock::now() + host_->limits.idle);
    derived().stream().async_read_some(
        buffer_.prepare(4096), [self = derived().shared_from_this(), first](error_code ec, std::size_t n) {
          if (ec) return self->closeSocket();
          self->buffer_.commit(n);
          if (!first) self->readDeadline_ = Clock::now() + self->host_->limits.read;
          if (!self->startHolding()) return self->closeSocket();
          self->readHeader();
        });
  }

  // A staged close (RFC 9112 §9.6): closing with the peer's request still
  // unread would reset the connection and may destroy the answer before the
  // peer has read it. No more is sent; what the peer still sends is read and
  // dropped, below any TLS, until it closes or kLinger passes.
  void lingerThenClose() {
    error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    lowest().expires_at(Clock::now() + kLinger);
    drainUntilClosed();
  }

  // A connection that starts sending counts towards the limit until its
  // request is read; past the limit it is closed instead.
  bool startHolding() {
    if (holds_) return true;
    if (!host_->Hold()) return false;
    holds_ = true;
    return true;
  }

  void closeSocket() {
    if (closing_) return;
    closing_ = true;
    error_code ec;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
    lowest().close();
  }

  const std::shared_ptr<SessionHost> host_;
  std::string remote_;  // the peer as "ip:port"
  boost::beast::flat_buffer buffer_;
  Clock::time_point readDeadline_{};

 private:
  void drainUntilClosed() {
    lowest().async_read_some(boost::asio::buffer(drain_),
                             [self = derived().shared_from_this()](error_code ec, std::size_t) {
                               if (ec || self->host_->shuttingDown) return self->closeSocket();
                               self->drainUntilClosed();
                             });
  }

  void readHeader() {
    idle_ = false;
    lowest().expires_at(readDeadline_);
    boost::beast::http::async_read_header(
        derived().stream(), buffer_, *parser_, [self = derived().shared_from_this()](error_code ec, std::size_t) {
          if (ec) return self->readFailed(ec);
          self->writeDeadline_ = Clock::now() + self->host_->limits.write;
          if (self->parser_->is_done()) return self->dispatchRequest();
          if (self->parser_->expectsContinue()) return self->sendContinue();
          self->readBody();
        });
  }

  // The client holds its body back until told to go on.
  void sendContinue() {
    boost::asio::async_write(derived().stream(), boost::asio::buffer(kContinue.data(), kContinue.size()),
                             [self = derived().shared_from_this()](error_code ec, std::size_t) {
                               if (ec) return self->closeSocket();
                               self->readBody();
                             });
  }

  void readBody() {
    lowest().expires_at(readDeadline_);
    boost::beast::http::async_read(derived().stream(), buffer_, *parser_,
                                   [self = derived().shared_from_this()](error_code ec, std::size_t) {
                                     if (ec) return self->readFailed(ec);
                                     self->dispatchRequest();
                                   });
  }

  void readFailed(const error_code& ec) {
    namespace http = boost::beast::http;
    if (parser_ && parser_->refusal() != 0) return sendFinal(Refusal(parser_->refusal()));
    if (ec == http::error::header_limit) return sendFinal(Refusal(431));
    if (ec == http::error::body_limit) return sendFinal(Refusal(413));
    // A malformed request gets an answer; a peer that went away or timed out does not.
    bool malformed = ec.category() == http::make_error_code(http::error::bad_target).category() &&
                     ec != http::error::end_of_stream && ec != http::error::partial_message;
    if (malformed) return sendFinal(Refusal(400));
    closeSocket();
  }

  // Answers and closes, for requests that cannot be served.
  void sendFinal(HttpResponse res) {
    exchange_ = Exchange{.linger = true, .path = {}};
    writeDeadline_ = Clock::now() + host_->limits.write;
    writeResponse(std::move(res));
  }

  void dispatchRequest() {
    namespace http = boost::beast::http;
    stopHolding();
    auto& req = parser_->get();
    exchange_ = Exchange{
        .head = req.method() == http::verb::head, .keepAlive = req.keep_alive(), .version = req.version(), .path = {}};

    HttpRequest hr;
    hr.method = std::string(req.method_string());
    hr.target = std::string(req.target());
    hr.remoteAddr = remote_;
    for (const auto& field : req) hr.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));

    auto parts = SplitTarget(hr.target);
    std::optional<std::string> path = parts ? UnescapePath(parts->rawPath) : std::nullopt;
    if (!path) return writeResponse(ClosingAfter(Refusal(400)));
    hr.path = std::move(*path);
    exchange_.path = hr.path;

    Destination dest = Route(host_->routes, hr, *parts, req.method() == http::verb::get || exchange_.head);
    // With nothing wrapped around the routes the server's own answers need no handler thread.
    if (dest.answer && !host_->policy.wrap) return writeResponse(std::move(*dest.answer));

    hr.answerBy = writeDeadline_;
    hr.clientGone = std::make_shared<utils::CancelSignal>();
    auto clientGone = hr.clientGone;

    host_->handlersRunning++;
    try {
      host_->workers.Run([self = derived().shared_from_this(), dest = std::move(dest), hr = std::move(hr)]() mutable {
        HttpResponse res = self->serve(hr, std::move(dest));
        auto host = self->host_;
        auto executor = self->lowest().get_executor();
        host->PostToIo(executor,
                       [self = std::move(self), res = std::move(res)]() mutable { self->writeResponse(std::move(res)); });
        // Handler threads are detached and may still be ending when the
        // process exits, after OpenSSL's own clean-up; what the handler made
        // OpenSSL keep for this thread (its error queue, random generators)
        // is given back before the server counts the handler as done.
        OPENSSL_thread_stop();
        host->handlersRunning--;
        std::lock_guard lock(host->mu);
        host->cv.notify_all();
      });
      if (!closing_) {
        if (!peerWatch_) peerWatch_.emplace(lowest().socket());
        peerWatch_->Start(std::move(clientGone), derived().shared_from_this());
      }
    } catch (const std::system_error& e) {
      host_->handlersRunning--;
      LOG_ERROR("Request handler could not be started", {{"path", hr.path}, {"error", e.what()}});
      writeResponse(PlainError(503, "503 Service Unavailable"));
    }
  }

  // On a handler thread: the route's answer, through the policy's wrapper.
  HttpResponse serve(const HttpRequest& hr, Destination dest) const {
    NextHandler answer = [&dest](const HttpRequest& req) {
      return dest.answer ? std::move(*dest.answer) : RunHandler(*dest.handler, req);
    };
    return host_->policy.wrap ? host_->policy.wrap(hr, answer) : answer(hr);
  }

  void writeResponse(HttpResponse res) {
    if (peerWatch_) peerWatch_->Stop();
    afterWrite_ = std::move(res.afterWrite);
    if (closing_) return runAfterWrite();
    // Past the write limit nothing may go out any more.
    if (Clock::now() >= writeDeadline_) {
      runAfterWrite();
      return closeSocket();
    }
    lowest().expires_at(writeDeadline_);
    WriteAnswer(derived().stream(), std::move(res), exchange_.version, exchange_.head,
                exchange_.keepAlive && !host_->shuttingDown,
                [self = derived().shared_from_this()](error_code ec, bool keep, std::size_t sent, std::size_t size) {
                  if (ec == boost::beast::error::timeout) {
                    LOG_WARN("Answer cut off at the write time limit", {{"path", self->exchange_.path},
                                                                        {"bytes_sent", utils::ClampToInt(sent)},
                                                                        {"body_bytes", utils::ClampToInt(size)}});
                  }
                  self->runAfterWrite();
                  self->afterWrite(ec, keep);
                });
  }

  void runAfterWrite() {
    if (auto hook = std::move(afterWrite_)) hook();
    afterWrite_ = nullptr;
  }

  void afterWrite(const error_code& ec, bool keep) {
    if (ec) return closeSocket();
    if (!keep) return derived().endConnection(exchange_.linger);
    waitRequest(false);
  }

  void stopHolding() {
    if (!holds_) return;
    holds_ = false;
    host_->LetGo();
  }

  std::optional<RequestParser> parser_;
  std::function<void()> afterWrite_;
  // Made at the first request handed to a handler: the stream is the derived
  // type's, not there yet while this part is built.
  std::optional<PeerWatch> peerWatch_;
  bool idle_ = true;
  bool closing_ = false;
  bool holds_ = false;  // counted in host_->holding
  std::array<char, 4096> drain_{};
  Exchange exchange_;
  Clock::time_point writeDeadline_{};
};

}  // namespace corvane::server
