// The HTTP engine: an HTTP/1.1 server over TCP, or over TLS when the web
// configuration says so, with an exact-path route table, per-request read,
// write and idle time limits, and graceful shutdown.
//
// Connections are served by a small pool of I/O threads; every handler runs
// on a thread of its own, so a handler that blocks (a scrape runs a child
// process for up to 30 s) never holds up another request. A request path that
// is not in canonical form is redirected (301) to its cleaned form before any
// route sees it. HEAD requests run the handler like GET and are answered
// without the body. Policy stays outside: a wrapper handler (the web
// configuration's authentication and headers) sees every request first and
// every answer last, and a TLS source says which context connections are
// served with.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "server/http.h"
#include "utils/error.h"
#include "utils/unique_fd.h"

namespace corvane::server {

// A route handler: fills the response for the request. It may block.
using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

// Exact request paths, plus "/" as the catch-all for every path no other
// route matches. Every method is accepted on every route.
class RouteTable {
 public:
  // Registers (or replaces) the handler of `path`.
  void Handle(std::string path, Handler handler);
  // The handler for a request path; null if nothing matches and "/" is not registered.
  const Handler* Match(std::string_view path) const;

 private:
  std::vector<std::pair<std::string, Handler>> routes_;
};

// Answers a request, the engine's own redirects and 404s included.
using NextHandler = std::function<HttpResponse(const HttpRequest&)>;

// What is laid around the routes, as a handler wrapping them: it sees the
// request first and the answer last, and may answer without `next`.
struct HttpPolicy {
  // Runs on a handler thread for every request; null: the routes answer alone.
  std::function<HttpResponse(const HttpRequest&, const NextHandler& next)> wrap;
  // The TLS context a new connection is served with, asked at each accept;
  // null: plain HTTP.
  std::function<std::shared_ptr<boost::asio::ssl::context>()> tls;
};

struct HttpLimits {
  // Reading one whole request, from its first byte (or the accept, and a TLS
  // handshake with it) on.
  std::chrono::steady_clock::duration read = std::chrono::seconds(15);
  // From the end of the request headers to the end of the response.
  std::chrono::steady_clock::duration write = std::chrono::seconds(15);
  // A kept-alive connection waiting for its next request.
  std::chrono::steady_clock::duration idle = std::chrono::seconds(60);
  int ioThreads = 4;
  // Connections holding part of a request head or a TLS handshake at once;
  // while they are this many, a new connection is closed at accept, and one
  // that starts sending is closed. Idle connections are not counted: they
  // hold next to nothing and wait no longer than the read or idle limit.
  // 0: no limit.
  int maxConnections = 256;
};

// What Serve returns after Shutdown or Close: the normal end of serving.
const utils::Error& ErrServerClosed();
// What Shutdown returns when its deadline passes with requests still running.
const utils::Error& ErrShutdownDeadline();

// Where the server listens, one listener each: addresses to bind, and
// sockets listening already (systemd's), taken over as they are.
struct ListenOn {
  std::vector<std::string> addresses;
  std::vector<utils::UniqueFd> sockets;
};

class HttpServer {
 public:
  // `address` is "host:port"; an empty host listens on every interface, port 0
  // picks a free port. `policy`: none serves plain HTTP to everyone.
  HttpServer(std::string address, RouteTable routes, HttpLimits limits = {}, HttpPolicy policy = {});
  // Listens on all of `where`: a failure to bind one fails Listen, and
  // closes the others.
  HttpServer(ListenOn where, RouteTable routes, HttpLimits limits = {}, HttpPolicy policy = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The first address to bind; empty when there is none.
  const std::string& Address() const { return address_; }
  // Where each listener listens, in order, once listening (see Listener::Where).
  std::vector<std::string> ListeningOn() const;
  // Whether connections are served over TLS.
  bool Tls() const;

  // Binds and listens, e.g. "listen tcp 127.0.0.1:8080: bind: address already in use".
  utils::Error Listen();
  // The first listener's bound port, once listening.
  std::uint16_t Port() const;
  // Every listener's, in order.
  std::vector<std::uint16_t> Ports() const;
  // Serves until Shutdown or Close, then returns ErrServerClosed (listening
  // first if Listen was not called). Connections still in progress go on
  // being served after it returns, until Shutdown finishes or Close.
  utils::Error Serve();
  utils::Error ListenAndServe();

  // Stops accepting, closes idle connections and waits until every request in
  // progress has been answered, or until `deadline` (then ErrShutdownDeadline;
  // the remaining connections stay open until Close).
  utils::Error Shutdown(std::chrono::steady_clock::time_point deadline);
  // Closes the listener and every connection at once.
  void Close();

  struct Impl;

 private:
  std::string address_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane::server
