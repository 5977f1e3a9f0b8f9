#include "server/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <openssl/crypto.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "logger/logger.h"
#include "server/client_hello.h"
#include "server/listener.h"
#include "server/path_clean.h"
#include "server/peer_watch.h"
#include "server/request_parser.h"
#include "server/routing.h"
#include "server/streamed_body.h"
#include "server/worker_pool.h"
#include "utils/allocator.h"
#include "utils/clamp_int.h"
#include "utils/system_error.h"

namespace corvane::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

void RouteTable::Handle(std::string path, Handler handler) {
  for (auto& [p, h] : routes_) {
    if (p == path) {
      h = std::move(handler);
      return;
    }
  }
  routes_.emplace_back(std::move(path), std::move(handler));
}

const Handler* RouteTable::Match(std::string_view path) const {
  const Handler* fallback = nullptr;
  for (const auto& [p, h] : routes_) {
    if (p == path) return &h;
    if (p == "/") fallback = &h;
  }
  return fallback;
}

const utils::Error& ErrServerClosed() {
  static const utils::Error err = utils::Error::New("http: Server closed");
  return err;
}

const utils::Error& ErrShutdownDeadline() {
  static const utils::Error err = utils::Error::New("context deadline exceeded");
  return err;
}

namespace {

// The whole head, request line and fields: room for one field of the most
// the library holds, and little more, as every connection may hold this much.
constexpr std::size_t kHeaderLimit = 96 << 10;
// No route reads a body; a small one is taken and let go, a larger one refused.
constexpr std::uint64_t kBodyLimit = 64 << 10;
// Refused requests may still be sending; reading on for this long before the
// close lets the client see the answer instead of a reset.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// A TLS peer that neither answers our close_notify nor closes holds its
// connection no longer than this.
constexpr auto kCloseNotifyWait = std::chrono::seconds(1);
// So many connections open at once make a burst worth giving memory back after.
constexpr std::size_t kBurst = 64;
constexpr const char* kPlainHttpToTls = "Client sent an HTTP request to an HTTPS server.\n";

// Error texts as the system's own, in lower case ("address already in use").
std::string errText(const beast::error_code& ec) { return utils::LowerFirstLetter(ec.message()); }

std::string httpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::string formatPeer(const tcp::endpoint& ep) {
  auto addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v6()) return "[" + addr.to_string() + "]:" + std::to_string(ep.port());
  return addr.to_string() + ":" + std::to_string(ep.port());
}

// The length of an answer's body, made to the end if it is made while written
// (for a HEAD request, which sends the length and not the body).
std::size_t bodySize(HttpResponse& res) {
  std::size_t size = res.body.size();
  if (!res.more) return size;
  std::string piece;
  for (bool going = true; going;) {
    piece.clear();
    going = res.more(piece);
    size += piece.size();
  }
  res.more = nullptr;
  return size;
}

bool bodyless(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

template <class Body>
void fillHeader(http::response<Body>& msg, const HttpResponse& res) {
  msg.result(static_cast<unsigned>(res.status));
  if (auto reason = statusText(res.status); !reason.empty()) msg.reason(beast::string_view(reason.data(), reason.size()));
  for (const auto& [name, value] : res.headers) msg.insert(name, value);
  if (msg.find(http::field::date) == msg.end()) msg.set(http::field::date, httpDate());
  if (!bodyless(res.status) && msg.find(http::field::content_type) == msg.end() && !res.body.empty()) {
    msg.set(http::field::content_type, "text/plain; charset=utf-8");
  }
}

// An answer that asks for the connection to close ("Connection: close").
template <class Body>
bool closeAsked(const http::response<Body>& msg) {
  return msg.find(http::field::connection) != msg.end() && msg.need_eof();
}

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

// One accepted connection, whatever stream it is served over. The server
// keeps a weak reference to each, so that Shutdown and Close can reach it.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void closeIfIdle() = 0;
  virtual void forceClose() = 0;
};

}  // namespace

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(std::string addr, RouteTable r, HttpLimits l, HttpPolicy p)
      : address(std::move(addr)), routes(std::move(r)), limits(l), policy(std::move(p)), listener(ioc) {}

  utils::Error listen() {
    if (auto err = listener.Listen(address)) return err;
    listening = true;
    return {};
  }
  void startThreads();
  void stopThreads();
  // Serves every connection the listener admits.
  void onAccept(tcp::socket socket);
  // Marks the server closed, wakes Serve and stops accepting connections.
  void stopAccepting() {
    {
      std::lock_guard lock(mu);
      closed = true;
      shuttingDown = true;
      cv.notify_all();
    }
    closeAcceptor();
  }

  void closeAcceptor() {
    bool running;
    {
      std::lock_guard lock(mu);
      running = threadsStarted && !threads.empty();
    }
    listener.Close(!running);
  }
  // Whether an accepted connection is served: while the connection limit is
  // reached it is closed at once.
  bool admitConnection(tcp::socket& socket);
  // Counts a connection closed for the limit; the first of a burst is logged.
  void refuseConnection();
  std::vector<std::shared_ptr<Connection>> liveSessions();
  template <class S>
  void startSession(std::shared_ptr<S> session) {
    {
      std::lock_guard lock(mu);
      sessions.emplace(session.get(), session);
      sessionPeak = std::max(sessionPeak, sessions.size());
    }
    session->start();
  }

  const std::string address;
  const RouteTable routes;
  const HttpLimits limits;
  const HttpPolicy policy;

  net::io_context ioc;
  Listener listener;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::thread> threads;

  std::atomic<bool> shuttingDown{false};
  std::atomic<int> handlersRunning{0};
  WorkerPool workers;

  std::mutex mu;
  std::condition_variable cv;
  bool listening = false;
  bool closed = false;
  bool threadsStarted = false;
  bool ioRunning = false;  // the I/O threads still take work
  std::map<const void*, std::weak_ptr<Connection>> sessions;
  // Connections holding part of a request head or a handshake; those are
  // what the connection limit counts (an idle one holds next to nothing).
  std::atomic<int> holding{0};
  // Connections closed for the limit in the current burst.
  std::atomic<std::uint64_t> refusedConnections{0};
  // The most sessions open at once since memory was last given back; under mu.
  std::size_t sessionPeak = 0;
};

namespace {

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Whether the first bytes of a connection to the TLS port start a TLS
// handshake record, rather than, say, a plain HTTP request.
bool startsTlsHandshake(const beast::flat_buffer& buffer) {
  return buffer.size() > 0 && static_cast<const unsigned char*>(buffer.data().data())[0] == 0x16;
}

// The connection logic once for every stream type: the stream-specific steps
// are the few `if constexpr` branches on kTls.
template <class Stream>
class Session : public Connection, public std::enable_shared_from_this<Session<Stream>> {
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

 public:
  // `tls`: the context a TLS session is served with; unused for plain HTTP.
  Session(tcp::socket socket, std::shared_ptr<HttpServer::Impl> srv, std::shared_ptr<net::ssl::context> tls)
      : stream_(openStream(std::move(socket), tls.get())), tls_(std::move(tls)), srv_(std::move(srv)) {
    beast::error_code ec;
    auto ep = lowest().socket().remote_endpoint(ec);
    if (!ec) remote_ = formatPeer(ep);
  }

  ~Session() override {
    bool burstOver = false;
    {
      std::lock_guard lock(srv_->mu);
      srv_->sessions.erase(this);
      srv_->cv.notify_all();
      // A burst of connections leaves their buffers free but kept by the
      // allocator; once most of them closed, that memory goes back.
      if (srv_->sessionPeak >= kBurst && srv_->sessions.size() <= srv_->sessionPeak / 4) {
        srv_->sessionPeak = srv_->sessions.size();
        burstOver = true;
      }
    }
    stopHolding();
    if (burstOver) utils::ReleaseFreeMemory();
  }

  // The read limit of the first request, and of a TLS handshake before it,
  // runs from the accept.
  void start() {
    readDeadline_ = Clock::now() + srv_->limits.read;
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
      if constexpr (kTls) {
        self->readFirstBytes();
      } else {
        self->waitRequest(true);
      }
    });
  }

  void closeIfIdle() override {
    postToIo([self = this->shared_from_this()] {
      if (self->idle_) self->closeSocket();
    });
  }

  void forceClose() override {
    postToIo([self = this->shared_from_this()] { self->closeSocket(); });
  }

 private:
  static Stream openStream(tcp::socket socket, net::ssl::context* tls) {
    if constexpr (kTls) {
      return Stream(std::move(socket), *tls);
    } else {
      return Stream(std::move(socket));
    }
  }

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  // TLS: the first bytes tell a handshake from a plain HTTP request, which
  // gets a readable refusal instead of a TLS alert.
  void readFirstBytes() {
    lowest().expires_at(readDeadline_);
    lowest().async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->closeSocket();
      self->buffer_.commit(n);
      if (!self->startHolding()) return self->closeSocket();
      if (!startsTlsHandshake(self->buffer_)) return self->refusePlainHttp();
      auto first = static_cast<const unsigned char*>(self->buffer_.data().data());
      switch (CheckClientHello({first, self->buffer_.size()})) {
        case ClientHelloLength::NeedMore: return self->readFirstBytes();
        case ClientHelloLength::Refused: return self->closeSocket();
        case ClientHelloLength::Acceptable: return self->handshake();
      }
    });
  }

  // The bytes already read are the start of the handshake.
  void handshake() {
    stream_.async_handshake(net::ssl::stream_base::server, buffer_.data(),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t used) {
                              if (ec) {
                                LOG_DEBUG("TLS handshake failed", {{"remote_ip", self->remote_}, {"error", errText(ec)}});
                                return self->closeSocket();
                              }
                              self->buffer_.consume(used);
                              // Nothing may follow a client's first flight unasked.
                              if (self->buffer_.size() > 0) return self->closeSocket();
                              self->waitRequest(true);
                            });
  }

  void refusePlainHttp() {
    exchange_ = Exchange{};
    lowest().expires_at(Clock::now() + srv_->limits.write);
    send(lowest(), PlainError(400, kPlainHttpToTls), false,
         [self = this->shared_from_this()](beast::error_code ec, bool, std::size_t, std::size_t) {
      if (ec) return self->closeSocket();
      self->lingerThenClose();
    });
  }

  // A staged close (RFC 9112 §9.6): closing with the peer's request still
  // unread would reset the connection and may destroy the answer before the
  // peer has read it. No more is sent; what the peer still sends is read and
  // dropped, below any TLS, until it closes or kLinger passes.
  void lingerThenClose() {
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    lowest().expires_at(Clock::now() + kLinger);
    drainUntilClosed();
  }

  void drainUntilClosed() {
    lowest().async_read_some(net::buffer(drain_), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || self->srv_->shuttingDown) return self->closeSocket();
      self->drainUntilClosed();
    });
  }

  // Runs `f` on the I/O threads. Once they have stopped nothing would ever
  // run it, and the queued work would keep the session and the server alive
  // in a cycle: it is dropped instead, and the socket closes with the session.
  template <typename F>
  void postToIo(F&& f) {
    std::unique_lock lock(srv_->mu);
    if (srv_->ioRunning) {
      net::post(stream_.get_executor(), std::forward<F>(f));
      return;
    }
    lock.unlock();
    // `f` holds the session; it goes here, outside the lock its end takes.
    [[maybe_unused]] auto dropped = std::forward<F>(f);
  }

  // Waits for the first bytes of the next request: on a new connection within
  // the read limit, on a kept-alive one within the idle limit.
  void waitRequest(bool first) {
    if (srv_->shuttingDown) return closeSocket();
    idle_ = true;
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    if (buffer_.size() > 0) {
      if (!first) readDeadline_ = Clock::now() + srv_->limits.read;
      if (!startHolding()) return closeSocket();
      return readHeader();
    }
    lowest().expires_at(first ? readDeadline_ : Clock::now() + srv_->limits.idle);
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this(), first](beast::error_code ec, std::size_t n) {
      if (ec) return self->closeSocket();
      self->buffer_.commit(n);
      if (!first) self->readDeadline_ = Clock::now() + self->srv_->limits.read;
      if (!self->startHolding()) return self->closeSocket();
      self->readHeader();
    });
  }

  void readHeader() {
    idle_ = false;
    lowest().expires_at(readDeadline_);
    http::async_read_header(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->readFailed(ec);
      self->writeDeadline_ = Clock::now() + self->srv_->limits.write;
      if (self->parser_->is_done()) return self->dispatchRequest();
      if (self->parser_->expectsContinue()) return self->sendContinue();
      self->readBody();
    });
  }

  // The client holds its body back until told to go on.
  void sendContinue() {
    net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->closeSocket();
                       self->readBody();
                     });
  }

  void readBody() {
    lowest().expires_at(readDeadline_);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->readFailed(ec);
      self->dispatchRequest();
    });
  }

  void readFailed(const beast::error_code& ec) {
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
    writeDeadline_ = Clock::now() + srv_->limits.write;
    writeResponse(std::move(res));
  }

  void dispatchRequest() {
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

    Destination dest = Route(srv_->routes, hr, *parts, req.method() == http::verb::get || exchange_.head);
    // With nothing wrapped around the routes the server's own answers need no handler thread.
    if (dest.answer && !srv_->policy.wrap) return writeResponse(std::move(*dest.answer));

    hr.answerBy = writeDeadline_;
    hr.clientGone = std::make_shared<utils::CancelSignal>();
    auto clientGone = hr.clientGone;

    srv_->handlersRunning++;
    try {
      srv_->workers.Run([self = this->shared_from_this(), dest = std::move(dest), hr = std::move(hr)]() mutable {
        HttpResponse res = self->serve(hr, std::move(dest));
        auto srv = self->srv_;
        auto* session = self.get();
        session->postToIo(
            [self = std::move(self), res = std::move(res)]() mutable { self->writeResponse(std::move(res)); });
        // Handler threads are detached and may still be ending when the
        // process exits, after OpenSSL's own clean-up; what the handler made
        // OpenSSL keep for this thread (its error queue, random generators)
        // is given back before the server counts the handler as done.
        OPENSSL_thread_stop();
        srv->handlersRunning--;
        std::lock_guard lock(srv->mu);
        srv->cv.notify_all();
      });
      if (!closing_) peerWatch_.Start(std::move(clientGone), this->shared_from_this());
    } catch (const std::system_error& e) {
      srv_->handlersRunning--;
      LOG_ERROR("Request handler could not be started", {{"path", hr.path}, {"error", e.what()}});
      writeResponse(PlainError(503, "503 Service Unavailable"));
    }
  }

  // On a handler thread: the route's answer, through the policy's wrapper.
  HttpResponse serve(const HttpRequest& hr, Destination dest) const {
    NextHandler answer = [&dest](const HttpRequest& req) {
      return dest.answer ? std::move(*dest.answer) : RunHandler(*dest.handler, req);
    };
    return srv_->policy.wrap ? srv_->policy.wrap(hr, answer) : answer(hr);
  }

  void writeResponse(HttpResponse res) {
    peerWatch_.Stop();
    afterWrite_ = std::move(res.afterWrite);
    if (closing_) return runAfterWrite();
    // Past the write limit nothing may go out any more.
    if (Clock::now() >= writeDeadline_) {
      runAfterWrite();
      return closeSocket();
    }
    lowest().expires_at(writeDeadline_);
    send(stream_, std::move(res), exchange_.keepAlive && !srv_->shuttingDown,
         [self = this->shared_from_this()](beast::error_code ec, bool keep, std::size_t sent, std::size_t size) {
           if (ec == beast::error::timeout) {
             LOG_WARN("Answer cut off at the write time limit",
                      {{"path", self->exchange_.path}, {"bytes_sent", utils::ClampToInt(sent)}, {"body_bytes", utils::ClampToInt(size)}});
           }
           self->runAfterWrite();
           self->afterWrite(ec, keep);
         });
  }

  void runAfterWrite() {
    if (auto hook = std::move(afterWrite_)) hook();
    afterWrite_ = nullptr;
  }

  // Writes `res` to `to` (the session's stream, or below TLS its socket) and
  // calls `done(error, keep-alive, bytes sent, bytes of the whole answer)`
  // once the message is let go.
  template <class To, class Done>
  void send(To& to, HttpResponse res, bool keep, Done done) {
    if (exchange_.head || bodyless(res.status)) {
      auto msg = std::make_shared<http::response<http::empty_body>>();
      msg->version(exchange_.version);
      fillHeader(*msg, res);
      if (!bodyless(res.status)) msg->content_length(bodySize(res));
      msg->keep_alive(keep && !closeAsked(*msg));
      http::async_write(to, *msg, [msg, done = std::move(done)](beast::error_code ec, std::size_t sent) mutable {
        const bool keepAlive = msg->keep_alive();
        msg.reset();
        done(ec, keepAlive, sent, 0);
      });
    } else if (res.more) {
      auto msg = std::make_shared<http::response<StreamedBody>>();
      msg->version(exchange_.version);
      fillHeader(*msg, res);
      msg->body().start = std::move(res.body);
      msg->body().more = std::move(res.more);
      // Without a length the end is told by chunks, or to an HTTP/1.0
      // client by the close.
      if (exchange_.version >= 11) {
        msg->chunked(true);
        msg->keep_alive(keep && !closeAsked(*msg));
      } else {
        msg->keep_alive(false);
      }
      http::async_write(to, *msg, [msg, done = std::move(done)](beast::error_code ec, std::size_t sent) mutable {
        const bool keepAlive = msg->keep_alive();
        const std::size_t made = msg->body().made;
        msg.reset();
        done(ec, keepAlive, sent, made);
      });
    } else {
      auto msg = std::make_shared<http::response<http::string_body>>();
      msg->version(exchange_.version);
      fillHeader(*msg, res);
      msg->body() = std::move(res.body);
      msg->prepare_payload();
      msg->keep_alive(keep && !closeAsked(*msg));
      // The head's size is not known before it is written; the body's is.
      const std::size_t bodySize = msg->body().size();
      http::async_write(to, *msg,
                        [msg, bodySize, done = std::move(done)](beast::error_code ec, std::size_t sent) mutable {
                          const bool keepAlive = msg->keep_alive();
                          msg.reset();
                          done(ec, keepAlive, sent, bodySize);
                        });
    }
  }

  void afterWrite(const beast::error_code& ec, bool keep) {
    if (ec) return closeSocket();
    // Over TLS the close_notify exchange already reads the peer out.
    if (!keep && exchange_.linger && !kTls) return lingerThenClose();
    if (!keep) return endConnection();
    waitRequest(false);
  }

  // After the last answer. Over TLS a close_notify goes first, so the peer
  // can tell the end from a cut connection.
  void endConnection() {
    if constexpr (kTls) {
      lowest().expires_after(kCloseNotifyWait);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->closeSocket(); });
    } else {
      closeSocket();
    }
  }

  // A connection that starts sending counts towards the limit until its
  // request is read; past the limit it is closed instead.
  bool startHolding() {
    if (holds_) return true;
    const int limit = srv_->limits.maxConnections;
    if (limit > 0 && srv_->holding.fetch_add(1) >= limit) {
      srv_->holding--;
      srv_->refuseConnection();
      return false;
    }
    if (limit <= 0) srv_->holding++;
    holds_ = true;
    return true;
  }

  void stopHolding() {
    if (!holds_) return;
    holds_ = false;
    srv_->holding--;
  }

  void closeSocket() {
    if (closing_) return;
    closing_ = true;
    beast::error_code ec;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
    lowest().close();
  }

  Stream stream_;
  // Kept for the session's life: the TLS stream uses the context's callbacks.
  std::shared_ptr<net::ssl::context> tls_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::shared_ptr<HttpServer::Impl> srv_;
  std::string remote_;
  std::function<void()> afterWrite_;

  PeerWatch peerWatch_{lowest().socket()};
  bool idle_ = true;
  bool closing_ = false;
  bool holds_ = false;  // counted in srv_->holding
  std::array<char, 4096> drain_{};
  Exchange exchange_;
  Clock::time_point readDeadline_{};
  Clock::time_point writeDeadline_{};
};

}  // namespace

void HttpServer::Impl::startThreads() {
  if (threadsStarted) return;
  threadsStarted = true;
  ioRunning = true;
  work.emplace(net::make_work_guard(ioc));
  int n = limits.ioThreads > 0 ? limits.ioThreads : 1;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([this] {
      for (;;) {
        try {
          ioc.run();
          return;
        } catch (const std::exception& e) {
          LOG_ERROR("HTTP connection failed", {{"error", e.what()}});
        }
      }
    });
  }
}

void HttpServer::Impl::stopThreads() {
  {
    std::lock_guard lock(mu);
    ioRunning = false;
  }
  work.reset();
  for (auto& t : threads) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  threads.clear();
}

void HttpServer::Impl::onAccept(tcp::socket socket) {
  if (shuttingDown || !admitConnection(socket)) return;
  if (policy.tls) {
    // The context in force now: a certificate renewed on disk serves from the next connection on.
    startSession(std::make_shared<Session<TlsStream>>(std::move(socket), shared_from_this(), policy.tls()));
  } else {
    startSession(std::make_shared<Session<PlainStream>>(std::move(socket), shared_from_this(), nullptr));
  }
}

void HttpServer::Impl::refuseConnection() {
  if (refusedConnections++ == 0) {
    LOG_WARN("Too many open connections, closing new ones at accept", {{"max_connections", limits.maxConnections}});
  }
}

bool HttpServer::Impl::admitConnection(tcp::socket& socket) {
  if (limits.maxConnections > 0 && holding >= limits.maxConnections) {
    refuseConnection();
    beast::error_code ignored;
    socket.close(ignored);
    return false;
  }
  if (auto refused = refusedConnections.exchange(0)) {
    LOG_INFO("Taking connections again", {{"refused_connections", utils::ClampToInt(refused)}});
  }
  return true;
}

std::vector<std::shared_ptr<Connection>> HttpServer::Impl::liveSessions() {
  std::vector<std::shared_ptr<Connection>> out;
  std::lock_guard lock(mu);
  for (auto& [key, weak] : sessions) {
    if (auto s = weak.lock()) out.push_back(std::move(s));
  }
  return out;
}

HttpServer::HttpServer(std::string address, RouteTable routes, HttpLimits limits, HttpPolicy policy)
    : address_(std::move(address)),
      impl_(std::make_shared<Impl>(address_, std::move(routes), limits, std::move(policy))) {}

HttpServer::~HttpServer() {
  Close();
  // Handlers may refer to objects that die with the owner of this server;
  // give the ones still running a moment to finish.
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait_for(lock, std::chrono::seconds(5), [this] { return impl_->handlersRunning == 0; });
}

utils::Error HttpServer::Listen() {
  std::lock_guard lock(impl_->mu);
  if (impl_->closed) return ErrServerClosed();
  if (impl_->listening) return {};
  return impl_->listen();
}

bool HttpServer::Tls() const { return impl_->policy.tls != nullptr; }

std::uint16_t HttpServer::Port() const {
  std::lock_guard lock(impl_->mu);
  return impl_->listener.Port();
}

utils::Error HttpServer::Serve() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return ErrServerClosed();
    if (!impl_->listening) {
      if (auto err = impl_->listen()) return err;
    }
    impl_->startThreads();
    // Posted under the lock: a Close between starting the threads and this
    // post would otherwise leave the work queued with no thread to run it,
    // holding the server state in a cycle through its own I/O context.
    Listener::Start(std::shared_ptr<Listener>(impl_, &impl_->listener),
                    [impl = impl_.get()](tcp::socket socket) { impl->onAccept(std::move(socket)); });
  }
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait(lock, [this] { return impl_->closed; });
  return ErrServerClosed();
}

utils::Error HttpServer::ListenAndServe() {
  if (auto err = Listen()) return err;
  return Serve();
}

utils::Error HttpServer::Shutdown(std::chrono::steady_clock::time_point deadline) {
  impl_->stopAccepting();
  {
    auto sessions = impl_->liveSessions();
    for (auto& s : sessions) s->closeIfIdle();
  }
  std::unique_lock lock(impl_->mu);
  bool drained = impl_->cv.wait_until(lock, deadline, [this] { return impl_->sessions.empty(); });
  if (!drained) return ErrShutdownDeadline();
  lock.unlock();
  impl_->stopThreads();
  return {};
}

void HttpServer::Close() {
  impl_->stopAccepting();
  {
    auto sessions = impl_->liveSessions();
    for (auto& s : sessions) s->forceClose();
  }
  impl_->stopThreads();
}

}  // namespace corvane::server
