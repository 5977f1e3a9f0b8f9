/*
 * Exercises HttpServer over real loopback sockets: routing, redirects, bad input, time limits,
 * shutdown and listening. A typical test fills a RouteTable and hands it to Running, which listens
 * and then serves on a thread of its own. The test talks to the port through Fetch, which opens a
 * fresh connection per request, or through RawClient, which keeps one connection under the test's
 * control. Handlers run outside the test's thread, so what they see comes back through promises,
 * atomics or the response. State that handlers capture by reference is declared before Running,
 * whose destructor closes the server first.
 */
#include "server/http_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <future>
#include <thread>

#include "raw_client.h"
#include "running_server.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::Fetch;
using testing::RawClient;
using testing::Running;
using Clock = std::chrono::steady_clock;

// The name is captured by value because the handler outlives this call. The body names route,
// method and path, so one string comparison shows which route matched and what it was given, such
// as "root GET /nowhere".
Handler echo(std::string name) {
  return [name](const HttpRequest& r, HttpResponse& w) {
    w.setHeader("Content-Type", "text/plain");
    w.setHeader("X-Route", name);
    w.body = name + " " + r.method + " " + r.path;
  };
}

// The "/" route catches whatever the two exact paths do not, so with this table a request with a
// clean path always finds a handler.
RouteTable echoRoutes() {
  RouteTable routes;
  routes.Handle("/healthz", echo("healthz"));
  routes.Handle("/metrics", echo("metrics"));
  routes.Handle("/", echo("root"));
  return routes;
}

TEST(HttpServer, EveryRouteAnswersEveryMethod) {
  Running srv(echoRoutes());
  struct Case {
    const char* target;
    const char* route;
    // The path as the handler sees it: decoded and without the query, so "/metrics?x=1" arrives as
    // "/metrics".
    const char* path;
  };
  const Case cases[] = {
      {"/healthz", "healthz", "/healthz"},
      {"/metrics?x=1", "metrics", "/metrics"},
      {"/", "root", "/"},
      {"/healthz/", "root", "/healthz/"},  // exact paths only; the rest falls to "/"
      {"/nowhere", "root", "/nowhere"},
      {"/%6detrics", "metrics", "/metrics"},  // routes see the decoded path
  };
  for (const auto& c : cases) {
    for (std::string method : {"GET", "POST", "PUT", "DELETE"}) {
      auto reply = Fetch(srv.port(), method, c.target);
      ASSERT_TRUE(reply) << method << " " << c.target;
      EXPECT_EQ(reply->status, 200) << method << " " << c.target;
      EXPECT_EQ(reply->body, std::string(c.route) + " " + method + " " + c.path);
    }
    // The HEAD length is derived from this body. For "/healthz" the GET body "healthz GET
    // /healthz" has 20 bytes, so HEAD must announce 21.
    auto get = Fetch(srv.port(), "GET", c.target);
    auto head = Fetch(srv.port(), "HEAD", c.target);
    ASSERT_TRUE(head && get) << c.target;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("X-Route"), c.route);
    EXPECT_EQ(head->header("Content-Type"), "text/plain");
    // HEAD runs the handler as GET would and sends the length, not the body
    // (the echoed method is one letter longer).
    EXPECT_EQ(head->header("Content-Length"), std::to_string(get->body.size() + 1));
    EXPECT_TRUE(head->body.empty());
  }
}

// For HEAD the client parses no body, so stray bytes would stay unread in its buffer or the
// socket. They show only when a second response is read from the same connection, which Fetch
// never does.
TEST(HttpServer, HeadSendsNoBodyBytesOnAKeptAliveConnection) {
  Running srv(echoRoutes());
  RawClient c(srv.port());
  auto head = c.roundTrip("HEAD", "/healthz");
  ASSERT_TRUE(head);
  // A body sent after the HEAD answer would be read as the next response.
  auto get = c.roundTrip("GET", "/metrics");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "metrics GET /metrics");
}

TEST(HttpServer, UnroutedPathWithoutCatchAllIs404) {
  RouteTable routes;
  routes.Handle("/only", echo("only"));
  Running srv(std::move(routes));
  // With no "/" route the lookup ends without a match, and the answer is the same for both
  // methods.
  for (std::string method : {"GET", "POST"}) {
    auto reply = Fetch(srv.port(), method, "/other");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->body, "404 page not found\n");
    EXPECT_EQ(reply->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply->header("X-Content-Type-Options"), "nosniff");
  }
}

TEST(HttpServer, NonCanonicalPathsRedirectToTheCleanedPath) {
  // Atomic because the handler would count on a server thread while the test reads the value.
  std::atomic<int> calls{0};
  RouteTable routes;
  routes.Handle("/", [&](const HttpRequest&, HttpResponse& w) {
    calls++;
    w.body = "root";
  });
  Running srv(std::move(routes));
  struct Case {
    const char* target;
    const char* location;
  };
  // Only the path is cleaned. The query is carried over byte for byte, even an empty one
  // ("/metrics/..?" becomes "/?"), a trailing slash survives as a single one, and escapes such as
  // %20 stay encoded.
  const Case cases[] = {
      {"//metrics", "/metrics"},
      {"/a/./b", "/a/b"},
      {"/x/../metrics?name[]=a&b", "/metrics?name[]=a&b"},
      {"/metrics/..?", "/?"},
      {"/healthz//", "/healthz/"},
      {"/..", "/"},
      {"/a%20b//c", "/a%20b/c"},
  };
  for (const auto& c : cases) {
    for (std::string method : {"GET", "POST"}) {
      auto reply = Fetch(srv.port(), method, c.target);
      ASSERT_TRUE(reply) << c.target;
      EXPECT_EQ(reply->status, 301) << method << " " << c.target;
      EXPECT_EQ(reply->header("Location"), c.location) << method << " " << c.target;
    }
  }
  // The "/" handler would accept any of these paths, so a count of zero proves that the redirect
  // is answered without running a handler.
  EXPECT_EQ(calls.load(), 0);
}

TEST(HttpServer, HandlersSeeTheRequestAsSent) {
  // A promise takes one value only; a second request to this handler would make set_value throw,
  // so the test sends exactly one.
  std::promise<HttpRequest> seen;
  RouteTable routes;
  routes.Handle("/", [&](const HttpRequest& r, HttpResponse&) { seen.set_value(r); });
  Running srv(std::move(routes));
  RawClient c(srv.port());
  // Extra headers are pasted in as they are, so each needs its own line ending.
  ASSERT_TRUE(c.roundTrip("GET", "/a%20b?q=1", "Accept: text/plain\r\nUser-Agent: probe/1\r\n"));
  auto r = seen.get_future().get();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/a%20b?q=1");
  EXPECT_EQ(r.path, "/a b");
  // The lower-case name finds the "Accept" header: lookup ignores case.
  EXPECT_EQ(r.header("accept"), "text/plain");
  EXPECT_EQ(r.header("User-Agent"), "probe/1");
  // rfind from position 0 is a starts-with check. The client's port is picked by the kernel, so
  // only the address part can be known here.
  EXPECT_EQ(r.remoteAddr.rfind("127.0.0.1:", 0), 0u) << r.remoteAddr;
}

TEST(HttpServer, BadRequestsAndFailingHandlers) {
  RouteTable routes;
  routes.Handle("/boom", [](const HttpRequest&, HttpResponse&) { throw std::runtime_error("kaput"); });
  routes.Handle("/", echo("root"));
  Running srv(std::move(routes));

  auto boom = Fetch(srv.port(), "GET", "/boom");
  ASSERT_TRUE(boom);
  EXPECT_EQ(boom->status, 500);

  // Three ways to be malformed: no valid request line, a percent escape without hex digits, and a
  // "*" target on a GET.
  for (std::string_view raw : {std::string_view("NONSENSE\r\n\r\n"), std::string_view("GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n"),
                               std::string_view("GET * HTTP/1.1\r\nHost: x\r\n\r\n")}) {
    // A connection per case, so that nothing left from one bad request can affect the next.
    RawClient c(srv.port());
    ASSERT_TRUE(c.send(raw));
    auto reply = c.read();
    ASSERT_TRUE(reply) << raw;
    EXPECT_EQ(reply->status, 400) << raw;
  }
  // The server goes on serving.
  auto ok = Fetch(srv.port(), "GET", "/");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST(HttpServer, PipelinedRequestsAreAnsweredInOrder) {
  Running srv(echoRoutes());
  RawClient c(srv.port());
  // All three requests go out in one send. The last asks for the connection to be closed, which is
  // what waitClosed sees at the end.
  ASSERT_TRUE(c.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"
                     "GET /last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  for (const char* want : {"healthz GET /healthz", "metrics GET /metrics", "root GET /last"}) {
    // One receive may deliver several responses; read keeps the surplus bytes for the next call.
    auto reply = c.read();
    ASSERT_TRUE(reply) << want;
    EXPECT_EQ(reply->body, want);
  }
  EXPECT_TRUE(c.waitClosed(10s));
}

// The limits below are short; the waits on the closing only stop a test
// whose connection is never closed.
TEST(HttpServer, ReadLimitCoversTheWholeRequest) {
  HttpLimits limits;
  limits.read = 400ms;
  Running srv(echoRoutes(), limits);

  {  // Half a request line, then silence.
    RawClient c(srv.port());
    auto start = Clock::now();
    ASSERT_TRUE(c.send("GET /metr"));
    EXPECT_TRUE(c.waitClosed(10s));
    // The bound lies below the 400 ms limit because the server may start counting at the
    // connection, shortly before start is taken.
    EXPECT_GE(Clock::now() - start, 300ms);
  }
  {  // Headers trickled a byte at a time: each read is quick, the request is
     // not. At this pace the whole request takes over 5 s, far past the limit.
    RawClient c(srv.port());
    // This makes 107 bytes, which at 50 ms each take about 5.3 s. With a 400 ms limit the loop
    // should end after roughly eight of them.
    std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(60, 'a') + "\r\n\r\n";
    std::size_t sent = 0;
    // The close is looked for before each byte because a send just after the peer has closed can
    // still succeed.
    while (sent < request.size() && !c.peerClosed() && c.send(std::string_view(&request[sent], 1))) {
      ++sent;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(sent, request.size()) << "the server waited for the whole request";
    EXPECT_TRUE(c.waitClosed(10s));
  }
}

TEST(HttpServer, KeptAliveConnectionServesTheNextRequestAfterAPause) {
  Running srv(echoRoutes());
  RawClient c(srv.port());
  ASSERT_TRUE(c.roundTrip("GET", "/healthz"));
  std::this_thread::sleep_for(100ms);
  auto second = c.roundTrip("GET", "/metrics");  // within the idle limit: same connection
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "metrics GET /metrics");
}

TEST(HttpServer, IdleKeepAliveConnectionsAreClosed) {
  HttpLimits limits;
  limits.idle = 600ms;  // the read limit stays at 15 s: the idle one must close it
  Running srv(echoRoutes(), limits);
  RawClient c(srv.port());
  ASSERT_TRUE(c.roundTrip("GET", "/healthz"));
  auto start = Clock::now();
  EXPECT_TRUE(c.waitClosed(10s));
  // The idle time may begin when the response is written, a little before start is taken, hence
  // 500 ms and not 600.
  EXPECT_GE(Clock::now() - start, 500ms);
}

TEST(HttpServer, ResponseAfterTheWriteLimitIsNotSent) {
  HttpLimits limits;
  // The handler sleeps 500 ms, so its body is ready 300 ms after this limit has passed.
  limits.write = 200ms;
  RouteTable routes;
  routes.Handle("/slow", [](const HttpRequest&, HttpResponse& w) {
    std::this_thread::sleep_for(500ms);
    w.body = "late";
  });
  routes.Handle("/", echo("root"));
  Running srv(std::move(routes), limits);
  RawClient c(srv.port());
  ASSERT_TRUE(c.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  // No byte of a response arrives, so read returns nothing. The request after it, on a new
  // connection, shows that only this connection was given up.
  EXPECT_FALSE(c.read());
  auto ok = Fetch(srv.port(), "GET", "/");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST(HttpServer, SlowHandlerDoesNotBlockOthers) {
  std::promise<void> release;
  // Shared, because six handler calls wait on the same release at once; a plain future can be
  // waited for by one owner only.
  auto released = release.get_future().share();
  RouteTable routes;
  routes.Handle("/slow", [released](const HttpRequest&, HttpResponse& w) {
    // The cap lets the handlers finish by themselves if a failed assertion returns before the
    // release.
    released.wait_for(10s);
    w.body = "slow";
  });
  routes.Handle("/", echo("root"));
  HttpLimits limits;
  limits.ioThreads = 1;  // even one I/O thread must not be held by a handler
  Running srv(std::move(routes), limits);

  // Futures from std::async wait for their task when destroyed. They are declared after srv, so on
  // an early return the fetches end before the server goes.
  std::vector<std::future<std::optional<testing::Reply>>> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(std::async(std::launch::async, [&] { return Fetch(srv.port(), "GET", "/slow"); }));
  }
  for (int i = 0; i < 3; ++i) {
    auto fast = Fetch(srv.port(), "GET", "/fast");
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->body, "root GET /fast");
  }
  // The slow requests are still pending, which proves that the fast ones were answered during them
  // and not after them.
  for (auto& f : slow) EXPECT_EQ(f.wait_for(0ms), std::future_status::timeout);
  release.set_value();
  for (auto& f : slow) {
    auto reply = f.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "slow");
  }
}

// A graceful shutdown with a request in progress: tls_server_test.cpp, over
// plain HTTP and TLS alike.

TEST(HttpServer, ShutdownPastItsDeadlineThenClose) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  RouteTable routes;
  routes.Handle("/", [&, released](const HttpRequest&, HttpResponse& w) {
    entered.set_value();
    released.wait_for(10s);
    w.body = "too late";
  });
  Running srv(std::move(routes));
  RawClient c(srv.port());
  ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Shutdown must find the handler already running; otherwise there would be no request in
  // progress to run into the deadline.
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);

  auto err = srv.server().Shutdown(Clock::now() + 200ms);
  EXPECT_TRUE(err.is(ErrShutdownDeadline()));
  srv.server().Close();
  EXPECT_FALSE(c.read());  // closed without an answer
  // Comes after the read, so the handler is still held when the connection closes. It then returns
  // at once instead of sitting out its ten seconds.
  release.set_value();
}

TEST(HttpServer, ListenFailuresAreReadable) {
  Running first(echoRoutes());
  std::string taken = "127.0.0.1:" + std::to_string(first.port());
  // The first server still holds this port, so the bind fails and ListenAndServe returns instead
  // of blocking.
  HttpServer second(taken, echoRoutes());
  auto err = second.ListenAndServe();
  EXPECT_EQ(err.text(), "listen tcp " + taken + ": bind: address already in use");

  struct Case {
    const char* address;
    const char* text;
  };
  const Case cases[] = {
      {"127.0.0.1:-1", "listen tcp: address -1: invalid port"},
      {"127.0.0.1:70000", "listen tcp: address 70000: invalid port"},
      {"127.0.0.1", "listen tcp: address 127.0.0.1: missing port in address"},
  };
  for (const auto& c : cases) {
    HttpServer s(c.address, echoRoutes());
    EXPECT_EQ(s.Listen().text(), c.text) << c.address;
  }
}

// A loopback socket bound and listening, as systemd passes one.
utils::UniqueFd listeningSocket() {
  utils::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays zero, so the kernel picks a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 8) != 0) {
    throw std::runtime_error("no loopback socket");
  }
  return fd;
}

TEST(HttpServer, EveryAddressAndPassedSocketAnswers) {
  ListenOn where{{"127.0.0.1:0", "127.0.0.1:0"}, {}};
  where.sockets.push_back(listeningSocket());
  Running srv(echoRoutes(), std::move(where));
  const std::vector<std::uint16_t> ports = srv.server().Ports();
  // The two addresses come first and the passed socket last, which is why ports[2] belongs to it
  // below.
  ASSERT_EQ(ports.size(), 3u);
  for (std::uint16_t port : ports) {
    auto reply = Fetch(port, "GET", "/healthz");
    ASSERT_TRUE(reply) << port;
    EXPECT_EQ(reply->body, "healthz GET /healthz");
  }
  const std::vector<std::string> names = srv.server().ListeningOn();
  // Addresses are reported as configured, still with port 0, but the passed socket by what it is
  // really bound to.
  EXPECT_EQ(names, (std::vector<std::string>{"127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:" + std::to_string(ports[2])}));
}

TEST(HttpServer, OneAddressThatFailsFailsThemAll) {
  HttpServer s(ListenOn{{"127.0.0.1:0", "127.0.0.1:70000"}, {}}, echoRoutes());
  EXPECT_EQ(s.Listen().text(), "listen tcp: address 70000: invalid port");
  // The first address alone would have worked; no port may remain from it once the second has
  // failed.
  EXPECT_TRUE(s.Ports().empty());
  HttpServer none(ListenOn{}, echoRoutes());
  EXPECT_EQ(none.Listen().text(), "listen: no address to listen on");
}

TEST(HttpServer, EmptyHostListensOnEveryInterface) {
  // Port 0 with no host. Loopback is one of the interfaces, so the client's usual address reaches
  // it.
  Running srv(echoRoutes(), {}, ":0");
  auto reply = Fetch(srv.port(), "GET", "/healthz");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

}  // namespace
}  // namespace corvane::server

namespace corvane::server {
namespace {

TEST(HttpServer, HandlersSeeWhenTheWriteLimitCutsThemOff) {
  std::promise<Clock::time_point> answerBy;
  RouteTable routes;
  routes.Handle("/", [&](const HttpRequest& r, HttpResponse&) { answerBy.set_value(r.answerBy); });
  HttpLimits limits;
  limits.write = 7s;
  Running srv(std::move(routes), limits);
  auto before = Clock::now();
  ASSERT_TRUE(Fetch(srv.port(), "GET", "/"));
  auto got = answerBy.get_future().get();
  // The limit starts somewhere between before and the reply, so the deadline can only be checked
  // as a range: a request that starts 10 ms after before gives before + 7.01 s.
  EXPECT_GE(got, before + 7s);
  EXPECT_LE(got, Clock::now() + 7s);
}

}  // namespace
}  // namespace corvane::server
