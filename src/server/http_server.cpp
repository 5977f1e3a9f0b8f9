#include "server/http_server.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "logger/logger.h"
#include "server/path_clean.h"
#include "server/request_parser.h"
#include "server/web_access.h"
#include "server/worker_pool.h"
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

constexpr std::size_t kHeaderLimit = 1 << 20;
// No route reads a body; a small one is taken and let go, a larger one refused.
constexpr std::uint64_t kBodyLimit = 64 << 10;
// Refused requests may still be sending; reading on for this long before the
// close lets the client see the answer instead of a reset.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// A TLS peer that neither answers our close_notify nor closes holds its
// connection no longer than this.
constexpr auto kCloseNotifyWait = std::chrono::seconds(1);
// How often a waiting request's connection with unread bytes is looked at
// for the client having closed it.
constexpr auto kPeerPoll = std::chrono::milliseconds(100);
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

// "431 Request Header Fields Too Large" and the like.
HttpResponse refusal(int status) {
  return PlainError(status, std::to_string(status) + " " + std::string(statusText(status)));
}

HttpResponse redirectTo(const std::string& location, bool withBody) {
  HttpResponse res;
  res.status = 301;
  res.setHeader("Location", location);
  if (withBody) {
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    std::string escaped;
    for (char c : location) {
      switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&#34;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
      }
    }
    res.body = "<a href=\"" + escaped + "\">Moved Permanently</a>.\n\n";
  }
  return res;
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
  Impl(std::string addr, RouteTable r, HttpLimits l, std::shared_ptr<webconfig::Watcher> w)
      : address(std::move(addr)), routes(std::move(r)), limits(l), web(std::move(w)), acceptor(net::make_strand(ioc)) {}

  utils::Error listen();
  void startThreads();
  void stopThreads();
  void doAccept();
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

  void closeAcceptor();
  std::vector<std::shared_ptr<Connection>> liveSessions();
  template <class S>
  void startSession(std::shared_ptr<S> session) {
    {
      std::lock_guard lock(mu);
      sessions.emplace(session.get(), session);
    }
    session->start();
  }

  const std::string address;
  const RouteTable routes;
  const HttpLimits limits;
  // The web configuration; null serves plain HTTP to everyone.
  const std::shared_ptr<webconfig::Watcher> web;

  net::io_context ioc;
  tcp::acceptor acceptor;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::thread> threads;

  // Failed accepts in a row; used on the acceptor's strand only.
  int acceptFailures = 0;
  std::atomic<bool> shuttingDown{false};
  std::atomic<int> handlersRunning{0};
  WorkerPool workers;

  std::mutex mu;
  std::condition_variable cv;
  bool listening = false;
  bool closed = false;
  bool threadsStarted = false;
  bool ioRunning = false;  // the I/O threads still take work
  std::uint16_t port = 0;
  std::map<const void*, std::weak_ptr<Connection>> sessions;
};

namespace {

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Whether the first bytes of a connection to the TLS port start a TLS
// handshake record, rather than, say, a plain HTTP request.
bool startsTlsHandshake(const beast::flat_buffer& buffer) {
  return buffer.size() > 0 && static_cast<const unsigned char*>(buffer.data().data())[0] == 0x16;
}

// Where a request goes once it may be served: an answer the server gives
// itself (a redirect, 404), or a route's handler.
struct Destination {
  std::optional<HttpResponse> answer;
  const Handler* handler = nullptr;
};

// The route's answer; a handler that throws gets a 500.
HttpResponse runHandler(const Handler& handler, const HttpRequest& req) {
  HttpResponse res;
  try {
    handler(req, res);
  } catch (const std::exception& e) {
    LOG_ERROR("Request handler failed", {{"path", req.path}, {"error", e.what()}});
    res = PlainError(500, "500 Internal Server Error");
  } catch (...) {
    LOG_ERROR("Request handler failed", {{"path", req.path}, {"error", "unknown failure"}});
    res = PlainError(500, "500 Internal Server Error");
  }
  return res;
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
    std::lock_guard lock(srv_->mu);
    srv_->sessions.erase(this);
    srv_->cv.notify_all();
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
      if (!startsTlsHandshake(self->buffer_)) return self->refusePlainHttp();
      self->handshake();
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
    head_ = false;
    version_ = 11;
    lowest().expires_at(Clock::now() + srv_->limits.write);
    send(lowest(), PlainError(400, kPlainHttpToTls), false, [self = this->shared_from_this()](beast::error_code ec, bool) {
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
      return readHeader();
    }
    lowest().expires_at(first ? readDeadline_ : Clock::now() + srv_->limits.idle);
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this(), first](beast::error_code ec, std::size_t n) {
      if (ec) return self->closeSocket();
      self->buffer_.commit(n);
      if (!first) self->readDeadline_ = Clock::now() + self->srv_->limits.read;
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
    if (parser_ && parser_->refusal() != 0) return sendFinal(refusal(parser_->refusal()));
    if (ec == http::error::header_limit) return sendFinal(refusal(431));
    if (ec == http::error::body_limit) return sendFinal(refusal(413));
    // A malformed request gets an answer; a peer that went away or timed out does not.
    bool malformed = ec.category() == http::make_error_code(http::error::bad_target).category() &&
                     ec != http::error::end_of_stream && ec != http::error::partial_message;
    if (malformed) return sendFinal(refusal(400));
    closeSocket();
  }

  // Answers and closes, for requests that cannot be served.
  void sendFinal(HttpResponse res) {
    keepAlive_ = false;
    linger_ = true;
    head_ = false;
    version_ = 11;
    writeDeadline_ = Clock::now() + srv_->limits.write;
    writeResponse(std::move(res));
  }

  void dispatchRequest() {
    auto& req = parser_->get();
    head_ = req.method() == http::verb::head;
    keepAlive_ = req.keep_alive();
    version_ = req.version();

    HttpRequest hr;
    hr.method = std::string(req.method_string());
    hr.target = std::string(req.target());
    hr.remoteAddr = remote_;
    for (const auto& field : req) hr.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));

    auto parts = SplitTarget(hr.target);
    std::optional<std::string> path = parts ? UnescapePath(parts->rawPath) : std::nullopt;
    if (!path) {
      keepAlive_ = false;
      return writeResponse(refusal(400));
    }
    hr.path = std::move(*path);

    Destination dest = route(hr, *parts, req.method() == http::verb::get || head_);
    // Without a web configuration the server's own answers need no handler thread.
    if (dest.answer && !srv_->web) return writeResponse(std::move(*dest.answer));

    hr.answerBy = writeDeadline_;
    hr.clientGone = std::make_shared<utils::CancelSignal>();
    clientGone_ = hr.clientGone;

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
      watchPeer();
    } catch (const std::system_error& e) {
      srv_->handlersRunning--;
      LOG_ERROR("Request handler could not be started", {{"path", hr.path}, {"error", e.what()}});
      writeResponse(PlainError(503, "503 Service Unavailable"));
    }
  }

  // While a handler runs, the connection is watched: a client that closes it
  // (end of stream or reset) has given its request up, and the work done for
  // it can stop. Nothing is read. Bytes that arrive meanwhile (a pipelined
  // request, or over TLS the alert a client sends before it closes) wait for
  // the next read; the socket then stays readable, so from there on the end
  // of the stream behind them is looked for every kPeerPoll instead.
  void watchPeer() {
    if (!clientGone_ || closing_) return;
    watching_ = true;
    lowest().socket().async_wait(tcp::socket::wait_read,
                                [self = this->shared_from_this()](beast::error_code ec) { self->onPeerWatched(ec); });
  }

  void pollPeerLater() {
    watching_ = true;
    peerPoll_.expires_after(kPeerPoll);
    peerPoll_.async_wait([self = this->shared_from_this()](beast::error_code ec) { self->onPeerWatched(ec); });
  }

  void onPeerWatched(const beast::error_code& ec) {
    if (ec == net::error::operation_aborted) return;
    watching_ = false;
    if (!clientGone_) return;
    if (ec) return clientGone_->Cancel();
    pollfd p{lowest().socket().native_handle(), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return watchPeer();
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return clientGone_->Cancel();
    if (p.revents & POLLIN) return pollPeerLater();
    watchPeer();
  }

  void stopWatchingPeer() {
    clientGone_.reset();
    if (!watching_) return;
    beast::error_code ignored;
    lowest().socket().cancel(ignored);
    peerPoll_.cancel();
    watching_ = false;
  }

  // A path not in canonical form is redirected to its cleaned form; an
  // unrouted one gets 404.
  Destination route(const HttpRequest& hr, const TargetParts& parts, bool redirectWithBody) {
    if (auto clean = CleanPath(hr.path); clean != hr.path) {
      std::string location = EscapePath(clean);
      if (parts.hasQuery) location += "?" + parts.query;
      // A field the library could not write; no path that long names a route.
      if (location.size() > RequestParser::kMaxField) {
        keepAlive_ = false;
        return {refusal(414), nullptr};
      }
      return {redirectTo(location, redirectWithBody), nullptr};
    }
    if (const Handler* handler = srv_->routes.Match(hr.path)) return {std::nullopt, handler};
    return {PlainError(404, "404 page not found\n"), nullptr};
  }

  // On a handler thread: the web configuration's checks, then the answer.
  HttpResponse serve(const HttpRequest& hr, Destination dest) const {
    std::shared_ptr<const webconfig::Active> web = srv_->web ? srv_->web->Current() : nullptr;
    HttpResponse res;
    if (web && !admitRequest(*web, hr, res)) {
      // refused: res is the answer
    } else if (dest.answer) {
      res = std::move(*dest.answer);
    } else {
      res = runHandler(*dest.handler, hr);
    }
    if (web) addConfiguredHeaders(*web, res);
    return res;
  }

  void writeResponse(HttpResponse res) {
    stopWatchingPeer();
    if (closing_) return;
    // Past the write limit nothing may go out any more.
    if (Clock::now() >= writeDeadline_) return closeSocket();
    lowest().expires_at(writeDeadline_);
    send(stream_, std::move(res), keepAlive_ && !srv_->shuttingDown,
         [self = this->shared_from_this()](beast::error_code ec, bool keep) { self->afterWrite(ec, keep); });
  }

  // Writes `res` to `to` (the session's stream, or below TLS its socket) and
  // calls `done(error, keep-alive)`.
  template <class To, class Done>
  void send(To& to, HttpResponse res, bool keep, Done done) {
    if (head_ || bodyless(res.status)) {
      auto msg = std::make_shared<http::response<http::empty_body>>();
      msg->version(version_);
      fillHeader(*msg, res);
      if (!bodyless(res.status)) msg->content_length(res.body.size());
      msg->keep_alive(keep);
      http::async_write(to, *msg, [msg, done = std::move(done)](beast::error_code ec, std::size_t) mutable {
        done(ec, msg->keep_alive());
      });
    } else {
      auto msg = std::make_shared<http::response<http::string_body>>();
      msg->version(version_);
      fillHeader(*msg, res);
      msg->body() = std::move(res.body);
      msg->prepare_payload();
      msg->keep_alive(keep);
      http::async_write(to, *msg, [msg, done = std::move(done)](beast::error_code ec, std::size_t) mutable {
        done(ec, msg->keep_alive());
      });
    }
  }

  void afterWrite(const beast::error_code& ec, bool keep) {
    if (ec) return closeSocket();
    // Over TLS the close_notify exchange already reads the peer out.
    if (!keep && linger_ && !kTls) return lingerThenClose();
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

  std::shared_ptr<utils::CancelSignal> clientGone_;
  net::steady_timer peerPoll_{stream_.get_executor()};
  bool watching_ = false;
  bool idle_ = true;
  bool closing_ = false;
  bool linger_ = false;
  std::array<char, 4096> drain_{};
  bool head_ = false;
  bool keepAlive_ = false;
  unsigned version_ = 11;
  Clock::time_point readDeadline_{};
  Clock::time_point writeDeadline_{};
};

}  // namespace

utils::Error HttpServer::Impl::listen() {
  auto colon = address.rfind(':');
  if (colon == std::string::npos) {
    return utils::Error::New("listen tcp: address " + address + ": missing port in address");
  }
  std::string host = address.substr(0, colon);
  std::string portText = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  unsigned long portNumber = 0;
  bool portOk = !portText.empty() && portText.size() <= 5 &&
                portText.find_first_not_of("0123456789") == std::string::npos;
  if (portOk) portNumber = std::stoul(portText);
  if (!portOk || portNumber > 65535) {
    return utils::Error::New("listen tcp: address " + portText + ": invalid port");
  }
  auto portValue = static_cast<std::uint16_t>(portNumber);

  std::vector<tcp::endpoint> candidates;
  if (host.empty()) {
    candidates.emplace_back(tcp::v6(), portValue);
    candidates.emplace_back(tcp::v4(), portValue);
  } else {
    beast::error_code ec;
    auto ip = net::ip::make_address(host, ec);
    if (!ec) {
      candidates.emplace_back(ip, portValue);
    } else {
      tcp::resolver resolver(ioc);
      auto results = resolver.resolve(host, portText, ec);
      if (ec || results.empty()) {
        return utils::Error::New("listen tcp: lookup " + host + ": " + (ec ? errText(ec) : "no such host"));
      }
      candidates.push_back(results.begin()->endpoint());
    }
  }

  beast::error_code ec;
  std::string op;
  for (const auto& ep : candidates) {
    acceptor.close(ec);
    ec.clear();
    op = "socket";
    acceptor.open(ep.protocol(), ec);
    if (ec) continue;
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (host.empty() && ep.address().is_v6()) acceptor.set_option(net::ip::v6_only(false), ec);
    ec.clear();
    op = "bind";
    acceptor.bind(ep, ec);
    if (ec) {
      // An address family the host lacks is no reason to give up on the next one.
      if (ec == net::error::address_family_not_supported) continue;
      break;
    }
    op = "listen";
    acceptor.listen(net::socket_base::max_listen_connections, ec);
    break;
  }
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return utils::Error::New("listen tcp " + address + ": " + op + ": " + errText(ec));
  }
  port = acceptor.local_endpoint(ec).port();
  listening = true;
  return {};
}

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

void HttpServer::Impl::doAccept() {
  if (!acceptor.is_open() || shuttingDown) return;
  acceptor.async_accept(net::make_strand(ioc), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (self->shuttingDown || !self->acceptor.is_open()) return;
    if (ec) {
      if (ec == net::error::operation_aborted) return;
      // Out of descriptors and the like: wait, longer each time up to a
      // second, and say so once for the whole run of failures.
      if (self->acceptFailures++ == 0) LOG_ERROR("Failed to accept connection", {{"error", errText(ec)}});
      auto pause = std::min<Clock::duration>(std::chrono::milliseconds(10 << std::min(self->acceptFailures - 1, 7)),
                                             std::chrono::seconds(1));
      auto timer = std::make_shared<net::steady_timer>(self->acceptor.get_executor(), pause);
      timer->async_wait([self, timer](beast::error_code) { self->doAccept(); });
      return;
    }
    if (self->acceptFailures > 0) {
      LOG_INFO("Accepting connections again", {{"failed_attempts", self->acceptFailures}});
      self->acceptFailures = 0;
    }
    if (self->web && self->web->Tls()) {
      // The context in force now: a certificate renewed on disk serves from the next connection on.
      self->startSession(std::make_shared<Session<TlsStream>>(std::move(socket), self, self->web->Current()->tls));
    } else {
      self->startSession(std::make_shared<Session<PlainStream>>(std::move(socket), self, nullptr));
    }
    self->doAccept();
  });
}

void HttpServer::Impl::closeAcceptor() {
  auto close = [self = shared_from_this()] {
    beast::error_code ec;
    self->acceptor.close(ec);
  };
  bool running;
  {
    std::lock_guard lock(mu);
    running = threadsStarted && !threads.empty();
  }
  if (running) {
    net::post(acceptor.get_executor(), close);
  } else {
    close();
  }
}

std::vector<std::shared_ptr<Connection>> HttpServer::Impl::liveSessions() {
  std::vector<std::shared_ptr<Connection>> out;
  std::lock_guard lock(mu);
  for (auto& [key, weak] : sessions) {
    if (auto s = weak.lock()) out.push_back(std::move(s));
  }
  return out;
}

HttpServer::HttpServer(std::string address, RouteTable routes, HttpLimits limits,
                       std::shared_ptr<webconfig::Watcher> web)
    : address_(std::move(address)),
      impl_(std::make_shared<Impl>(address_, std::move(routes), limits, std::move(web))) {}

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

bool HttpServer::Tls() const { return impl_->web && impl_->web->Tls(); }

std::uint16_t HttpServer::Port() const {
  std::lock_guard lock(impl_->mu);
  return impl_->port;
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
    net::post(impl_->acceptor.get_executor(), [impl = impl_] { impl->doAccept(); });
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
