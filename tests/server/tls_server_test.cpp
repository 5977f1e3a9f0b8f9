// The HTTP engine with a web configuration: TLS, client certificates, basic
// authentication and extra headers, against a real TLS client on loopback;
// and what must hold alike over plain HTTP and TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "../support/credentials.h"
#include "../support/test_pki.h"
#include "logger/capture.h"
#include "raw_client.h"
#include "running_server.h"
#include "server/http_server.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using logger::Capture;
using logger::Level;
using testing::RawClient;
using testing::Reply;
using testing::Running;
using testing::TestPki;
using testing::TlsClientOptions;
using Clock = std::chrono::steady_clock;

using support::kAliceAuthorization;
using support::kSecretHash;
// The first pairs a known user with a wrong password, the second an unknown user with alice's
// password, so a test can check that both get the same refusal. The line end is part of the text
// because it is sent as a raw header line.
constexpr const char* kWrong = "Authorization: Basic YWxpY2U6d3Jvbmc=\r\n";        // alice:wrong
constexpr const char* kStranger = "Authorization: Basic ZXZlOnNlY3JldA==\r\n";     // eve:secret

// The body names the route, method and path, as in "metrics GET /metrics", so a reply shows which
// handler ran. The counter is held as a bare pointer and must outlive the server; it is atomic
// because handlers run on the server's threads. Null means no counting.
Handler countingEcho(std::string name, std::atomic<int>* calls = nullptr) {
  return [name, calls](const HttpRequest& r, HttpResponse& w) {
    if (calls) ++*calls;
    w.setHeader("Content-Type", "text/plain");
    w.body = name + " " + r.method + " " + r.path;
  };
}

// Two routes and no catch-all, so that unrouted paths get the server's 404.
RouteTable routes(std::atomic<int>* calls = nullptr) {
  RouteTable table;
  table.Handle("/metrics", countingEcho("metrics", calls));
  table.Handle("/healthz", countingEcho("healthz", calls));
  return table;
}

// The certificates are made once for the whole suite, since making them runs openssl several
// times. Web configurations are written into the same directory, next to the certificate files
// that they name without a path.
class TlsServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new TestPki();
    pki_->issue("server", "IP:127.0.0.1", 2);
    pki_->issue("renewed", "IP:127.0.0.1", 3);
    // These three client certificates differ in one property at a time: "stranger" has the same
    // alternative name as "client" but another signer, and "outsider" has the same signer but
    // another name. A policy that turns away just one of them therefore shows which check it
    // makes.
    pki_->issue("client", "DNS:client.example", 10);
    pki_->issue("outsider", "DNS:outsider.example", 11);
    pki_->makeCa("otherca");
    pki_->issue("stranger", "DNS:client.example", 12, "otherca");
  }
  static void TearDownTestSuite() { delete pki_; }

  // A web configuration file of these lines, in a file of its own.
  static std::shared_ptr<webconfig::Watcher> web(const std::string& text) {
    // The counter gives web-0.yml, web-1.yml and so on, so a later call does not rewrite a file
    // that an earlier watcher was opened on.
    static std::atomic<int> n{0};
    const std::string path = pki_->write("web-" + std::to_string(n++) + ".yml", text);
    auto watcher = webconfig::Watcher::Open(path);
    // Throwing fails the test with the configuration's own error text, instead of starting a
    // server with an unusable watcher.
    if (watcher.err) throw std::runtime_error(watcher.err.text());
    return watcher.value;
  }

  // The extra text lands inside tls_server_config, so its lines need an indent of two spaces. Text
  // without an indent starts a new top-level section, which is how the basic authentication test
  // adds its users after this.
  static std::string tls(const std::string& extra = "") {
    return "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n" + extra;
  }

  // An empty name gives a client that checks the server against ca.crt but has no certificate of
  // its own to show; "client" adds client.crt and client.key.
  static TlsClientOptions trusting(const std::string& client = "") {
    TlsClientOptions o;
    o.caFile = pki_->path("ca.crt");
    if (!client.empty()) {
      o.certFile = pki_->path(client + ".crt");
      o.keyFile = pki_->path(client + ".key");
    }
    return o;
  }

  // One request on a fresh TLS connection; nothing if the connection or
  // the request is refused.
  static std::optional<Reply> fetch(std::uint16_t port, const TlsClientOptions& options, std::string_view target,
                                    std::string_view headers = {}) {
    // Both steps belong in the try: under TLS 1.3 the client can finish its side of the handshake
    // before the server rejects its certificate, so a refusal may show in the constructor or only
    // in the round trip.
    try {
      RawClient c(port, options);
      return c.roundTrip("GET", target, headers);
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
  }

  static TestPki* pki_;
};

TestPki* TlsServerTest::pki_ = nullptr;

// Everything but the Date header is the same over TLS as over plain HTTP.
TEST_F(TlsServerTest, AnswersAreTheSameAsOverPlainHttp) {
  Running plain(routes());
  Running secure(routes(), {}, "127.0.0.1:0", web(tls()));
  EXPECT_TRUE(secure.server().Tls());
  EXPECT_FALSE(plain.server().Tls());
  struct Case {
    const char* method;
    const char* target;
  };
  // The list mixes routed requests with ones the server answers itself, such as the 404 for
  // /nowhere and the redirect for //metrics, so both kinds of answer are compared.
  const Case cases[] = {
      {"GET", "/metrics?x=1"}, {"HEAD", "/healthz"}, {"POST", "/metrics"},
      {"GET", "//metrics"},    {"GET", "/nowhere"},  {"HEAD", "/a/../nowhere"},
  };
  RawClient over(secure.port(), trusting());
  EXPECT_EQ(over.alpn(), "http/1.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    auto expected = testing::Fetch(plain.port(), c.method, c.target);
    auto got = over.roundTrip(c.method, c.target);  // all on one kept-alive connection
    ASSERT_TRUE(expected && got);
    EXPECT_EQ(got->status, expected->status);
    EXPECT_EQ(got->body, expected->body);
    // The two requests are made one after the other and may fall in different seconds, so their
    // dates can differ.
    expected->headers.erase(boost::beast::http::field::date);
    got->headers.erase(boost::beast::http::field::date);
    // Lists of pairs, not maps, so that the order of the headers and any repeated ones must match
    // as well.
    std::vector<std::pair<std::string, std::string>> want, have;
    for (const auto& f : expected->headers) want.emplace_back(f.name_string(), f.value());
    for (const auto& f : got->headers) have.emplace_back(f.name_string(), f.value());
    EXPECT_EQ(have, want);
  }
}

TEST_F(TlsServerTest, PlainHttpOnTheTlsPortGetsAReadableRefusal) {
  Running secure(routes(), {}, "127.0.0.1:0", web(tls()));
  // The same text is expected as a body even for HEAD, which a normal answer would leave without
  // one.
  for (const char* request : {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HEAD / HTTP/1.0\r\n\r\n"}) {
    RawClient c(secure.port());
    ASSERT_TRUE(c.send(request));
    auto reply = c.read();
    ASSERT_TRUE(reply) << request;
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->body, "Client sent an HTTP request to an HTTPS server.\n");
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(c.waitClosed(10s));
  }
  // The refusals must leave the listener working: a proper TLS client on the same port is still
  // served.
  auto ok = fetch(secure.port(), trusting(), "/metrics");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST_F(TlsServerTest, ProtocolVersions) {
  struct Case {
    const char* config;
    int clientMin;
    int clientMax;
    const char* version;  // nullptr: refused
  };
  // With no setting the server refuses 1.0 and 1.1 and accepts 1.2. A client range of 0 to 0 sets
  // no bounds, so it reaches 1.3 by default and is brought down to 1.2 by max_version: TLS12. In
  // the min_version row, a client held to 1.2 finds no version in common.
  const Case cases[] = {
      {"", TLS1_VERSION, TLS1_VERSION, nullptr},
      {"", TLS1_1_VERSION, TLS1_1_VERSION, nullptr},
      {"", TLS1_2_VERSION, TLS1_2_VERSION, "TLSv1.2"},
      {"", 0, 0, "TLSv1.3"},
      {"  min_version: TLS13\n", TLS1_2_VERSION, TLS1_2_VERSION, nullptr},
      {"  max_version: TLS12\n", 0, 0, "TLSv1.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.config) + " client " + std::to_string(c.clientMin) + "-" + std::to_string(c.clientMax));
    Running secure(routes(), {}, "127.0.0.1:0", web(tls(c.config)));
    TlsClientOptions options = trusting();
    options.minVersion = c.clientMin;
    options.maxVersion = c.clientMax;
    if (!c.version) {
      try {
        RawClient refused(secure.port(), options);
        ADD_FAILURE() << "handshake went through with " << refused.tlsVersion();
      } catch (const std::runtime_error& e) {
        // The reason is checked so that a failure of another kind, such as a rejected certificate
        // or a lost connection, does not pass for a version refusal.
        EXPECT_NE(std::string(e.what()).find("protocol version"), std::string::npos) << e.what();
      }
      continue;
    }
    RawClient client(secure.port(), options);
    EXPECT_EQ(client.tlsVersion(), c.version);
    auto reply = client.roundTrip("GET", "/metrics");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
}

TEST_F(TlsServerTest, ClientCertificatePolicies) {
  struct Case {
    std::string config;
    bool withoutCertificate;
    bool withOurs;       // signed by the configured CA
    bool withStranger;   // signed by another CA
    bool withOutsider;   // ours, with a name not allowed
  };
  const std::string ca = "  client_ca_file: ca.crt\n";
  // The first three policies do not check the signer, so even "stranger" is served wherever a
  // certificate is accepted. VerifyClientCertIfGiven allows none at all but refuses a bad one. The
  // last row sets no client_auth_type, yet the list of allowed names makes a certificate mandatory
  // and also turns away "outsider", whose signer is right.
  const Case cases[] = {
      {"  client_auth_type: NoClientCert\n", true, true, true, true},
      {"  client_auth_type: RequestClientCert\n", true, true, true, true},
      {"  client_auth_type: RequireAnyClientCert\n", false, true, true, true},
      {"  client_auth_type: VerifyClientCertIfGiven\n" + ca, true, true, false, true},
      {"  client_auth_type: RequireAndVerifyClientCert\n" + ca, false, true, false, true},
      {ca + "  client_allowed_sans: [client.example]\n", false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    Running secure(routes(), {}, "127.0.0.1:0", web(tls(c.config)));
    auto served = [&](const std::string& client) {
      auto reply = fetch(secure.port(), trusting(client), "/metrics");
      return reply && reply->status == 200;
    };
    EXPECT_EQ(served(""), c.withoutCertificate);
    EXPECT_EQ(served("client"), c.withOurs);
    EXPECT_EQ(served("stranger"), c.withStranger);
    EXPECT_EQ(served("outsider"), c.withOutsider);
  }
}

// Every path, also the server's own answers, needs the credentials; a refusal
// says nothing of what was wrong, and no handler runs for it.
TEST_F(TlsServerTest, BasicAuthenticationGuardsEveryPath) {
  // These are top-level sections, so the same text works after tls() and as a whole file by
  // itself. The extra header is there to show that refusals carry the configured headers too.
  const std::string users = std::string("basic_auth_users:\n  alice: ") + kSecretHash +
                            "\nhttp_server_config:\n  headers:\n    Strict-Transport-Security: max-age=60\n";
  std::atomic<int> calls{0};
  Running secure(routes(&calls), {}, "127.0.0.1:0", web(tls() + users));
  // A file with users and no TLS section: authentication over plain HTTP.
  Running plain(routes(&calls), {}, "127.0.0.1:0", web(users));
  EXPECT_FALSE(plain.server().Tls());
  struct Case {
    const char* target;
    int status;
  };
  // With the right credentials the last two still run no handler: the 404 and the redirect come
  // from the server itself.
  const Case cases[] = {{"/metrics", 200}, {"/healthz", 200}, {"/nowhere", 404}, {"//metrics", 301}};
  for (const auto& c : cases) {
    for (const char* credentials : {"", kWrong, kStranger, "Authorization: Bearer x\r\n", kAliceAuthorization}) {
      SCOPED_TRACE(std::string(c.target) + " " + credentials);
      // Comparing pointers is enough here, because the list holds the very pointer
      // kAliceAuthorization and not a copy of its text.
      const bool right = credentials == kAliceAuthorization;
      const int before = calls.load();
      auto overTls = fetch(secure.port(), trusting(), c.target, credentials);
      auto overPlain = testing::Fetch(plain.port(), "GET", c.target, credentials);
      for (const auto& reply : {overTls, overPlain}) {
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header("Strict-Transport-Security"), "max-age=60");
        if (right) {
          EXPECT_EQ(reply->status, c.status);
          continue;
        }
        EXPECT_EQ(reply->status, 401);
        EXPECT_EQ(reply->header("WWW-Authenticate"), "Basic");
        EXPECT_EQ(reply->body, "Unauthorized\n");
      }
      // Both servers share the counter, so one accepted request to each adds 2: /metrics with
      // alice's credentials goes up by 2, while /nowhere with them, or /metrics with kWrong, adds
      // 0.
      EXPECT_EQ(calls.load() - before, right && c.status == 200 ? 2 : 0);
    }
  }
}

TEST_F(TlsServerTest, AKeptAliveConnectionEndsWithCloseNotify) {
  Running secure(routes(), {}, "127.0.0.1:0", web(tls()));
  RawClient c(secure.port(), trusting());
  for (int i = 0; i < 5; ++i) {
    auto reply = c.roundTrip("GET", "/metrics");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "metrics GET /metrics");
  }
  auto last = c.roundTrip("GET", "/healthz", "Connection: close\r\n");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->header("Connection"), "close");
  // Wait for the end of the stream first, since the client can only tell afterwards whether a
  // close_notify came before it. Without one, a TLS peer cannot tell a finished stream from a
  // truncated one.
  EXPECT_TRUE(c.waitClosed(10s));
  EXPECT_TRUE(c.closeNotified());
}

TEST_F(TlsServerTest, AFailedHandshakeIsLoggedAtDebugAndServingGoesOn) {
  // Declared before the server so that it is destroyed after it, and still there for whatever the
  // server logs while stopping. The level must be Debug, as the expected record is logged at that
  // level.
  Capture cap(Level::Debug);
  Running secure(routes(), {}, "127.0.0.1:0", web(tls()));
  TlsClientOptions old = trusting();
  // The server's default lowest version is 1.2, so a client capped at 1.1 fails in the handshake,
  // before any request exists.
  old.maxVersion = TLS1_1_VERSION;
  EXPECT_THROW(RawClient(secure.port(), old), std::runtime_error);
  // The server notes it on its own thread; wait for the record (bounded).
  auto deadline = Clock::now() + 10s;
  while (cap.find("TLS handshake failed").empty() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  auto failed = cap.find("TLS handshake failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, Level::Debug);
  // A match at position 0 is a prefix test; the client's port after the colon is different on each
  // run.
  EXPECT_EQ(failed[0].text("remote_ip").rfind("127.0.0.1:", 0), 0u);
  EXPECT_FALSE(failed[0].text("error").empty());
  auto ok = fetch(secure.port(), trusting(), "/metrics");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

// The read limit runs from the accept, through the handshake.
TEST_F(TlsServerTest, ReadLimitCoversTheHandshake) {
  HttpLimits limits;
  limits.read = 300ms;
  Running secure(routes(), limits, "127.0.0.1:0", web(tls()));
  // One client sends nothing and the other stops after five bytes, so neither handshake can
  // complete. The length is given explicitly because the literal ends in a zero byte, at which a
  // view made from the plain literal would stop after four.
  for (std::string_view start : {std::string_view(), std::string_view("\x16\x03\x01\x02\x00", 5)}) {
    RawClient c(secure.port());
    ASSERT_TRUE(c.send(start));
    // The wait of 10s is far longer than the limit of 300ms, so it fails only if the limit does
    // not apply before the handshake is done.
    EXPECT_TRUE(c.waitClosed(10s)) << start.size() << " bytes sent";
  }
}

TEST_F(TlsServerTest, ARenewedCertificateServesTheNextConnection) {
  // This test overwrites server.key and server.crt, so it has a PKI of its own; in the shared one
  // the other tests would get the replaced certificate.
  TestPki own;
  own.issue("server", "IP:127.0.0.1", 2);
  own.issue("renewed", "IP:127.0.0.1", 3);
  const std::string path = own.write("web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n");
  auto watcher = webconfig::Watcher::Open(path);
  ASSERT_FALSE(watcher.err) << watcher.err.text();
  Running secure(routes(), {}, "127.0.0.1:0", watcher.value);
  TlsClientOptions options;
  options.caFile = own.path("ca.crt");

  RawClient before(secure.port(), options);
  EXPECT_EQ(before.serverSerial(), 2);
  // Between these two copies the key and the certificate on disk do not belong together, so no
  // connection is opened until both are in place. The serial number, 2 before and 3 after, tells
  // which certificate was served.
  own.copy("renewed.key", "server.key");
  own.copy("renewed.crt", "server.crt");
  RawClient after(secure.port(), options);
  EXPECT_EQ(after.serverSerial(), 3);
  // The connection made before goes on as it began.
  auto reply = before.roundTrip("GET", "/metrics");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

// The same graceful shutdown over either stream: idle connections close at
// once, a request in progress finishes and is answered with Connection: close,
// then nothing more is accepted.
TEST_F(TlsServerTest, ShutdownLetsARunningRequestFinishOverEitherStream) {
  for (const bool overTls : {false, true}) {
    SCOPED_TRACE(overTls ? "TLS" : "plain HTTP");
    std::promise<void> entered;
    std::promise<void> release;
    // The handler is stored in a copyable function object, and a plain future cannot be copied,
    // hence the shared one. The promises are declared before the server so that they outlive the
    // handler that uses them.
    auto released = release.get_future().share();
    RouteTable table = routes();
    // A promise can be set only once, so /slow must be requested once per server. The bounded wait
    // lets the handler end even if the test stops early and never releases it.
    table.Handle("/slow", [&, released](const HttpRequest&, HttpResponse& w) {
      entered.set_value();
      released.wait_for(10s);
      w.body = "finished";
    });
    Running srv(std::move(table), {}, "127.0.0.1:0", overTls ? web(tls()) : nullptr);
    auto connect = [&] {
      return overTls ? std::make_unique<RawClient>(srv.port(), trusting()) : std::make_unique<RawClient>(srv.port());
    };

    // A full round trip first, so that the server has this connection as an idle kept-alive one
    // and not as one still waiting for its first request.
    auto idle = connect();
    ASSERT_TRUE(idle->roundTrip("GET", "/healthz"));
    auto slow = std::async(std::launch::async, [&]() -> std::optional<Reply> {
      auto c = connect();
      return c->roundTrip("GET", "/slow");
    });
    // Shutdown must not start until the handler is running; otherwise the request might still be
    // on its way, and the test would not show that a running one is waited for.
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

    // Shutdown blocks until the request is done, and the request waits for this thread to release
    // it, so the call needs a thread of its own. Its deadline of 30s is longer than the handler's
    // 10s wait and should not be what ends it.
    auto shutdown = std::async(std::launch::async, [&] { return srv.server().Shutdown(Clock::now() + 30s); });
    EXPECT_EQ(shutdown.wait_for(200ms), std::future_status::timeout) << "it must wait for the request";
    EXPECT_TRUE(idle->waitClosed(10s)) << "idle connections close at once";
    release.set_value();
    auto err = shutdown.get();
    EXPECT_FALSE(err) << err.text();

    auto reply = slow.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "finished");
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(srv.joinServe().is(ErrServerClosed()));
    EXPECT_THROW(connect(), std::runtime_error);
  }
}

// A handler that waits up to `wait` for its client to go, and reports whether it went.
Handler waitForClientGone(std::chrono::milliseconds wait, std::promise<bool>& seen) {
  return [wait, &seen](const HttpRequest& r, HttpResponse& w) {
    // The mutex, condition and flag are shared with the callback, so they stay valid even if it
    // still runs on another thread as the handler returns.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto gone = std::make_shared<bool>(false);
    auto reg = utils::CancelSignal::OnCancel(r.clientGone, [state, gone] {
      std::lock_guard lock(state->first);
      *gone = true;
      state->second.notify_all();
    });
    // The lock is taken only after registering, so a callback that runs straight away can take it
    // too. The predicate then sees a flag set before the wait began, and no wake-up is lost.
    std::unique_lock lock(state->first);
    state->second.wait_for(lock, wait, [&] { return *gone; });
    seen.set_value(*gone);
    w.body = "answered";
  };
}

// However a client leaves while its request is served, over either stream,
// the handler learns it at once; a client still waiting is never taken for
// gone, even with bytes of its next request unread.
TEST_F(TlsServerTest, AClientThatGoesAwayCancelsItsRequestOverEitherStream) {
  struct Leaving {
    const char* name;
    bool tlsOnly;
    std::function<void(RawClient&)> before;  // what the client sends after its request, before it closes
  };
  const Leaving ways[] = {
      {"closes", false, [](RawClient&) {}},
      {"sends its next request, then closes", false,
       [](RawClient& c) { ASSERT_TRUE(c.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")); }},
      {"ends the TLS session, then closes", true, [](RawClient& c) { c.sendCloseNotify(); }},
  };
  for (const bool overTls : {false, true}) {
    for (const auto& way : ways) {
      if (way.tlsOnly && !overTls) continue;
      SCOPED_TRACE(std::string(overTls ? "TLS: " : "plain HTTP: ") + way.name);
      std::promise<bool> seen;
      RouteTable table = routes();
      table.Handle("/closes", waitForClientGone(10s, seen));
      Running srv(std::move(table), {}, "127.0.0.1:0", overTls ? web(tls()) : nullptr);
      auto start = Clock::now();
      {
        // The client lives only in this block; leaving it destroys the client and closes the
        // connection while the handler is still waiting.
        auto client = overTls ? std::make_unique<RawClient>(srv.port(), trusting())
                              : std::make_unique<RawClient>(srv.port());
        // A first answer read in full: nothing the server sent (TLS session
        // tickets included) is left unread, so the close is a clean one, not a reset.
        ASSERT_TRUE(client->roundTrip("GET", "/healthz"));
        ASSERT_TRUE(client->send("GET /closes HTTP/1.1\r\nHost: x\r\n\r\n"));
        way.before(*client);
      }
      auto gone = seen.get_future();
      ASSERT_EQ(gone.wait_for(10s), std::future_status::ready);
      EXPECT_TRUE(gone.get());
      // The handler gives up after 10s, so a time under 9s shows that the cancellation ended its
      // wait.
      EXPECT_LT(Clock::now() - start, 9s);
    }

    SCOPED_TRACE(overTls ? "TLS: waits" : "plain HTTP: waits");
    std::promise<bool> seen;
    RouteTable table = routes();
    // Here the client stays, so the handler's 300ms must run out and it must report false.
    table.Handle("/waits", waitForClientGone(300ms, seen));
    Running srv(std::move(table), {}, "127.0.0.1:0", overTls ? web(tls()) : nullptr);
    auto client = overTls ? std::make_unique<RawClient>(srv.port(), trusting()) : std::make_unique<RawClient>(srv.port());
    // Both requests go out in one send, so the second is already waiting while the first is
    // served. Those bytes must not be mistaken for the client leaving.
    ASSERT_TRUE(client->send("GET /waits HTTP/1.1\r\nHost: x\r\n\r\nGET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto reply = client->read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "answered");
    auto waited = seen.get_future();
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waited.get());
    auto next = client->read();  // the pipelined request is answered too
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 404);
  }
}

}  // namespace
}  // namespace corvane::server
