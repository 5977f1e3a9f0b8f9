/*
 * Drives the exporter's Server through set-up, serving and stopping, with a fake in place of
 * crm_mon so that no cluster is needed. The fixture writes a configuration file, builds a Server
 * with command-line arguments, runs set-up, adds the collectors from it, and then runs the server
 * on a second thread until TearDown stops it. Tests send requests over loopback or call ServeHTTP
 * directly, which needs no socket. Many also check the log lines that Capture records, their order
 * and the kinds of their fields. The parsed flags and the signal actions belong to the whole
 * process, so they are put back after use. The last test watches real signals sent to the test
 * program itself.
 */
#include "server/server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "collector_kit/executor.h"
#include "collector_kit/pacemaker_collector.h"
#include "collectors/crm_mon/collector.h"
#include "config/flags.h"
#include "logger/capture.h"
#include "raw_client.h"
#include "server/signals.h"
#include "support/built_in_collectors.h"
#include "support/credentials.h"
#include "support/files.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using logger::Capture;
using logger::Kind;
using logger::Level;
using testing::Fetch;
using testing::RawClient;
using Clock = std::chrono::steady_clock;

using support::ReadFile;

// Answers like the status tool would, without a cluster: the sample status
// document for -Xr, a small page for -wr.
class FakeCrmMon : public kit::ToolExecutor {
 public:
  // Counts the run, wakes whoever waits for it, stays while held, and then answers according to
  // the first argument. The lock covers only the counting and the waiting, so runs do not hold
  // each other up while they build their answers.
  utils::Result<kit::ToolOutput> Execute(const kit::RunDeadline&,
                                             const kit::ToolCommand& command) override {
    const auto& args = command.args;
    {
      std::unique_lock lock(mu);
      // Counted before the wait, so that a test can learn of a run that is still held.
      ++entered;
      cv.notify_all();
      // The wait gives up the mutex, so other runs, waitEntered and release can proceed meanwhile.
      // After ten seconds the run goes on even if it was never released.
      cv.wait_for(lock, 10s, [this] { return !held; });
    }
    // Looked at after the hold, so a change made while a run is held still counts for it. The
    // error text ends up in the 503 page.
    if (fail) return {{}, utils::Error::New("crm_mon execution failed: exit status 102")};
    // Anything but -wr, no arguments included, gets the XML document.
    if (!args.empty() && args[0] == "-wr") return {{"<html><body>cluster</body></html>", {}, nullptr}, {}};
    return {{ReadFile(CORVANE_FIXTURES_DIR "/xml/sample-cluster.xml"), {}, nullptr}, {}};
  }
  // Atomic because tests set it while server threads may be reading it.
  std::atomic<bool> fail{false};

  // While held, runs wait (up to ten seconds) until released.
  void hold() {
    std::lock_guard lock(mu);
    held = true;
  }
  void release() {
    std::lock_guard lock(mu);
    held = false;
    // Runs and waitEntered share one condition variable, so all are woken and each checks its own
    // condition again.
    cv.notify_all();
  }
  // The count is never reset: n means runs since the fake was made, not since the last call. False
  // means that fewer had started within ten seconds.
  bool waitEntered(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return entered >= n; });
  }

 private:
  // Guards held and entered.
  std::mutex mu;
  std::condition_variable cv;
  bool held = false;
  int entered = 0;
};

// A directory for one test's configuration and log files. The log file
// stays: the logger keeps writing to it after the test.
std::filesystem::path scratch() {
  support::ScratchDir dir("corvane-server-test");
  dir.keep();
  return dir.dir();
}

// The valid section names as the setup error lists them.
std::string sectionList() {
  std::string list;
  // The separator goes before each name but the first, so the list has no comma at either end.
  for (const auto& name : kit::sectionNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// googletest makes a new fixture for each test, so the fake tool, the directory and the server are
// never shared between tests. A test calls start for a running server, or makeServer when it must
// change something before set-up.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::registerBuiltInCollectors();
    dir_ = scratch();
  }
  // Run works on the Server by reference, so it is stopped and waited for before the Server is
  // destroyed. A future that is no longer valid means that the test has already collected the
  // result.
  void TearDown() override {
    if (running_.valid()) {
      if (srv_) srv_->Stop();
      running_.wait_for(10s);
    }
    srv_.reset();
    // The flags are global; without this, those of one test would still be set in the next.
    config::flags() = config::Flags{};
  }

  // A configuration file with these extra top-level lines, a free port and
  // the log in the scratch directory.
  std::string writeConfig(const std::string& extra = "", const std::string& logExtra = "") {
    // The same path is overwritten on each call within a test. The extra lines go before the log
    // section and must end with a newline; the log extras continue that section and so bring their
    // own indent, as in "  max_size: 10 XB".
    std::string path = (dir_ / "corvane.yaml").string();
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before any server reads it.
    std::ofstream(path) << "address: 127.0.0.1\nport: 0\n" << extra << "log:\n  log_path: " << (dir_ / "exporter.log").string()
                        << "\n" << logExtra;
    return path;
  }

  // Replaces the previous server, so references from an earlier call are dead afterwards, and a
  // server that is still running must be stopped first.
  Server& makeServer(std::vector<std::string> flags = {}) {
    srv_ = std::make_unique<Server>("corvane", "1.0.0", exporter::Config{}, std::make_shared<exposition::Registry>(),
                                    std::make_shared<server::ExitSignal>());
    // The program name comes first, as in argv; the flags follow it.
    srv_->args = {"corvane"};
    // Set before set-up, so that the runs prepared there already go to the fake.
    srv_->toolExecutor = crmMon_;
    for (auto& f : flags) srv_->args.push_back(std::move(f));
    return *srv_;
  }

  // Set-up as the entry does it: the server's, then the collectors from it.
  static utils::Error setUpWithCollectors(Server& s) {
    if (auto err = s.SetUp()) return err;
    return kit::SetUpCollectors(s.collectorSetUp());
  }

  // Set-up with the given flags, then serving on a free port.
  Server& start(std::vector<std::string> flags) {
    // Listening happens here and not on the new thread, so that port() is known and connections
    // are accepted by the kernel before Run gets going. A failure throws, which ends the test with
    // the error's text.
    auto& s = makeServer(std::move(flags));
    auto err = setUpWithCollectors(s);
    if (err) throw std::runtime_error(err.text());
    if (auto listenErr = s.server->Listen()) throw std::runtime_error(listenErr.text());
    running_ = std::async(std::launch::async, [&s] { return s.Run(); });
    return s;
  }

  std::uint16_t port() const { return srv_->server->Port(); }

  std::shared_ptr<FakeCrmMon> crmMon_ = std::make_shared<FakeCrmMon>();
  std::filesystem::path dir_;
  std::unique_ptr<Server> srv_;
  // Run's result. Taking it with get, or assigning an empty future, tells TearDown that nothing is
  // left to stop.
  std::future<utils::Error> running_;
};

TEST_F(ServerTest, SetUpRunsTheFiveStepsInOrder) {
  Capture cap(Level::Trace);
  auto& s = makeServer({"-c", writeConfig()});
  // An Error is true when something failed, so false is success here and in the tests below.
  ASSERT_FALSE(s.SetUp());

  std::vector<std::string> steps;
  for (const auto& r : cap.find("Executing setup step")) steps.push_back(r.text("step"));
  EXPECT_EQ(steps, (std::vector<std::string>{"parse command line arguments", "load configuration", "setup logging",
                                             "setup HTTP server", "unpack exporter config"}));
  auto messages = cap.messages();
  // The index of the first such message, or the number of messages if there is none. A missing
  // message on the left of a comparison therefore fails it, but one on the right does not.
  auto at = [&](const std::string& m) { return std::find(messages.begin(), messages.end(), m) - messages.begin(); };
  EXPECT_LT(at("HTTP server configured successfully"), at("Server setup completed successfully"));
  EXPECT_EQ(messages.back(), "Server setup completed successfully");

  auto configured = cap.find("HTTP server configured successfully");
  ASSERT_EQ(configured.size(), 1u);
  EXPECT_EQ(configured[0].text("address"), "127.0.0.1:0");
  EXPECT_EQ(configured[0].text("name"), "corvane");
  // Without the rate limit flag nothing is logged about it, and handlers stays empty.
  EXPECT_TRUE(cap.find("Rate limiting enabled").empty());
  EXPECT_TRUE(s.handlers.empty());
  ASSERT_TRUE(s.server);
  EXPECT_EQ(s.server->Address(), "127.0.0.1:0");
}

TEST_F(ServerTest, FailingStepStopsSetUpWithItsChain) {
  struct Case {
    const char* name;
    std::string logExtra;
    std::vector<std::string> flags;
    const char* step;
    std::string text;
    // Last and with a default, so that cases without configuration lines can leave it out.
    std::string extra = "";  // top-level configuration lines
  };
  const std::string toolRuns = "failed to setup HTTP server: failed to setup the status tool runs: ";
  const Case cases[] = {
      {"bad log size", "  max_size: 10 XB\n", {}, "setup logging",
       "failed to setup logging: parsing log size failed: unhandled size name: xb"},
      {"zero bucket", "", {"--use_ratelimit", "--rate_limit_size", "0"}, "setup HTTP server",
       "failed to setup HTTP server: failed to setup rate limiting: rate limiter initialization failed: "
       "limit must be greater than zero"},
      {"zero interval", "", {"--use_ratelimit", "--rate_limit_interval", "0s"}, "setup HTTP server",
       "failed to setup HTTP server: failed to setup rate limiting: rate limiter initialization failed: invalid limit"},
      {"zero crm_mon_timeout", "", {}, "setup HTTP server", toolRuns + "crm_mon_timeout must be positive, got 0s",
       "crm_mon_timeout: 0s\n"},
      {"negative scrape_timeout_offset", "", {}, "setup HTTP server",
       toolRuns + "scrape_timeout_offset must not be negative, got -1s", "scrape_timeout_offset: -1s\n"},
      {"bad output limit", "", {}, "setup HTTP server",
       toolRuns + "parsing crm_mon_output_limit failed: unhandled size name: xb", "crm_mon_output_limit: 1 XB\n"},
      {"zero output limit", "", {}, "setup HTTP server", toolRuns + "crm_mon_output_limit must be positive",
       "crm_mon_output_limit: 0B\n"},
      {"zero max_requests", "", {}, "setup HTTP server", toolRuns + "max_requests must be positive, got 0",
       "max_requests: 0\n"},
      {"unknown section", "", {}, "setup HTTP server",
       toolRuns + "unknown section \"resource\" in exposed_sections (valid: " + sectionList() + ")",
       "exposed_sections: [nodes, resource]\n"},
      // A collector's own key or flag fails the start as its flat key does.
      {"zero collectors.crm_mon.timeout", "", {}, "setup HTTP server",
       toolRuns + "collectors.crm_mon.timeout must be positive, got 0s", "collectors:\n  crm_mon:\n    timeout: 0s\n"},
      {"bad output limit flag", "", {"--collector.crm_mon.output-limit=1 XB"}, "setup HTTP server",
       toolRuns + "invalid value \"1 XB\" for flag '--collector.crm_mon.output-limit': unhandled size name: xb"},
      {"missing web configuration", "", {"--web.config.file=/nonexistent/web.yml"}, "setup HTTP server",
       "failed to setup HTTP server: failed to setup web configuration: open /nonexistent/web.yml: no such file or "
       "directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Flags parsed for the case before would otherwise still be set for this one.
    config::flags() = config::Flags{};
    // A new capture for each case, so the counts below start from zero.
    Capture cap(Level::Trace);
    std::vector<std::string> flags{"-c", writeConfig(c.extra, c.logExtra)};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    auto& s = makeServer(flags);
    auto err = s.SetUp();
    EXPECT_EQ(err.text(), c.text);
    ASSERT_TRUE(s.Error);
    // The returned error is the stored one with the step in front. For the bad log size, s.Error
    // begins at "parsing log size failed" and the returned text puts "failed to setup logging: "
    // before it.
    EXPECT_EQ("failed to " + std::string(c.step) + ": " + s.Error.text(), c.text);
    // The stored error can still be found inside the returned one, so callers can look for a cause
    // without comparing text.
    EXPECT_TRUE(err.is(s.Error));

    auto failed = cap.find("Setup step failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, Level::Error);
    EXPECT_EQ(failed[0].text("step"), c.step);
    // The field keeps the error itself and not just its text.
    EXPECT_EQ(failed[0].field("error")->kind, Kind::Error);
    EXPECT_EQ(cap.messages().back(), "Setup step failed");
    EXPECT_TRUE(cap.find("Server setup completed successfully").empty());
    auto steps = cap.find("Executing setup step");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().text("step"), c.step);  // nothing after the failed step
  }
}

// Help, the man page and a refused command line end the process; set-up
// hands the ending to the entry and logs nothing of it.
TEST_F(ServerTest, TheCommandLineEndsTheProcessThroughTheEntry) {
  const std::vector<std::string> cases[] = {{"--help"}, {"--help-man"}, {"--nonsense"}, {"--rate_limit_size", "x"}};
  for (const auto& flags : cases) {
    SCOPED_TRACE(flags[0]);
    std::vector<const char*> argv{"corvane"};
    // The pointers lead into the strings of this case, which outlive the parse.
    for (const auto& f : flags) argv.push_back(f.c_str());
    const std::vector<config::CollectorFlag> switches = kit::CollectorFlags();
    // The expected ending comes from parsing the same command line directly, so the help text need
    // not be repeated here and may change freely.
    const config::ParseOutcome want = config::ParseFlags(static_cast<int>(argv.size()), argv.data(), switches);
    ASSERT_TRUE(want.exitCode);

    Capture cap(Level::Trace);
    auto& s = makeServer(flags);
    auto err = s.SetUp();
    EXPECT_TRUE(err.is(ErrProcessEnd())) << err.text();
    ASSERT_TRUE(s.processEnd());
    EXPECT_EQ(s.processEnd()->status, *want.exitCode);
    EXPECT_EQ(s.processEnd()->out, want.out);
    EXPECT_EQ(s.processEnd()->err, want.err);
    // Ending the process is not a failed step: no error is stored and, as the messages show, not
    // even a failure is logged.
    EXPECT_FALSE(s.Error);
    EXPECT_FALSE(s.server);
    EXPECT_EQ(cap.messages(), (std::vector<std::string>{"Executing setup step"}));
  }
  // The loop compares with the parser only; this pins down the actual status and text for one
  // refused flag.
  auto& s = makeServer({"--nonsense"});
  s.SetUp();
  EXPECT_EQ(s.processEnd()->status, 1);
  EXPECT_EQ(s.processEnd()->err, "corvane: error: unknown long flag '--nonsense', try --help\n");
}

// Removes the configuration file once it has been loaded: a later step that
// read it again would find nothing.
class RemoveOnceLoaded final : public logger::Sink {
 public:
  // Listens to the log for as long as it lives, so it must be made before set-up runs.
  explicit RemoveOnceLoaded(std::string path) : path_(std::move(path)) { logger::AddSink(*this); }
  ~RemoveOnceLoaded() { logger::RemoveSink(*this); }
  void log(const logger::RecordView& r) override {
    // The exact message is the trigger. If its wording changes, the file stays and the test's
    // check that it is gone fails.
    if (r.message == "Configuration loaded successfully") std::filesystem::remove(path_);
  }

 private:
  std::string path_;
};

TEST_F(ServerTest, SetUpReadsTheConfigurationFileOnce) {
  // A setting whose effect shows in the log, so the test can tell that the file's value arrived
  // and not a default.
  const std::string path = writeConfig("insecure: true\n");
  Capture cap(Level::Trace);
  RemoveOnceLoaded remove(path);
  auto& s = makeServer({"-c", path});
  ASSERT_FALSE(s.SetUp());
  ASSERT_FALSE(std::filesystem::exists(path));
  // The exporter settings come from the one reading.
  EXPECT_EQ(cap.find("Insecure mode enabled, this is not recommended for production use.").size(), 1u);
  EXPECT_TRUE(cap.find(path + " file not found").empty());
  EXPECT_TRUE(cap.find("Failed to unpack config, using default").empty());
}

TEST_F(ServerTest, SetUpBuildsNoCollectorTheEntryBuildsThemFromIt) {
  Capture cap(Level::Trace);
  auto& s = makeServer({"-c", writeConfig()});
  ASSERT_FALSE(s.SetUp());
  // This line is logged when the collectors are built, so none may appear until the next call.
  EXPECT_TRUE(cap.find("Enabled collectors").empty());

  ASSERT_FALSE(kit::SetUpCollectors(s.collectorSetUp()));
  EXPECT_EQ(cap.find("Enabled collectors").size(), 1u);
  // The collectors run their tool through the server's run home.
  HttpRequest in;
  // The request is built by hand and handled on this thread; nothing listens.
  in.method = "GET";
  in.path = "/metrics";
  HttpResponse w;
  s.ServeHTTP(in, w);
  EXPECT_EQ(w.status, 200);
  // The scrape is already over, so the run has been counted and this returns at once.
  EXPECT_TRUE(crmMon_->waitEntered(1));
  EXPECT_NE(w.body.find("pacemaker_scrape_collector_success{collector=\"crm_mon\"} 1"), std::string::npos) << w.body;
}

TEST_F(ServerTest, RateLimitedMetricsPathLeavesOtherRoutesAlone) {
  Capture cap(Level::Trace);
  // Two requests fit, and within the hour nothing noticeable comes back, so the third is refused
  // however slowly the test runs.
  start({"-c", writeConfig(), "--use_ratelimit", "--rate_limit_size", "2", "--rate_limit_interval", "1h"});
  auto messages = cap.messages();
  auto enabled = std::find(messages.begin(), messages.end(), "Rate limiting enabled");
  auto configured = std::find(messages.begin(), messages.end(), "HTTP server configured successfully");
  // Positions in the same list; if the first message were missing its iterator would be the end
  // and the comparison would fail.
  EXPECT_LT(enabled, configured);
  auto line = cap.find("Rate limiting enabled");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].field("interval")->kind, Kind::Duration);
  EXPECT_EQ(line[0].field("size")->kind, Kind::Int);
  EXPECT_EQ(line[0].text("size"), "2");

  for (int i = 0; i < 2; ++i) {
    auto ok = Fetch(port(), "GET", "/metrics");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
  }
  auto refused = Fetch(port(), "GET", "/metrics");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->header("Content-Type"), "application/json");
  EXPECT_NE(refused->body.find("\"message\":\"rate limit exceeded: rate limited\""), std::string::npos);
  // The bucket is empty by now, so these answers show that it counts for the metrics path alone.
  for (const char* path : {"/healthz", "/", "/favicon.ico", "/html", "/xml"}) {
    auto reply = Fetch(port(), "GET", path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 200) << path;
  }
}

// Password "secret": alice logs in with support::kAliceAuthorization.
constexpr const char* kWebUsers = "basic_auth_users:\n  alice: $2b$04$F/6cdF4vH9qUWgf1j9J05e5usU6eHG/46eL8Xa.yB7TdfckH.BM2i\n";

TEST_F(ServerTest, WebConfigFileFromTheFlagOrTheConfiguration) {
  const std::string users = (dir_ / "users.yml").string();
  std::ofstream(users) << kWebUsers;
  const std::string headers = (dir_ / "headers.yml").string();
  std::ofstream(headers) << "http_server_config:\n  headers:\n    X-Frame-Options: deny\n";
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    int status;
    // A header that is not sent reads as an empty string, so "" means that there is none.
    const char* frameOptions;
  };
  // The first file demands a login, so even /healthz gives 401. The second has headers but no
  // users, so a 200 with "deny" shows that it replaced the first and was not merged with it.
  const Case cases[] = {
      {"the configuration's file", {}, 401, ""},
      {"the flag's file wins", {"--web.config.file", headers}, 200, "deny"},
      {"the flag given empty: none", {"--web.config.file="}, 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::flags() = config::Flags{};
    // The configuration names the users file in all cases; only the flag differs.
    std::vector<std::string> flags{"-c", writeConfig("web_config_file: " + users + "\n")};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    start(flags);
    auto reply = Fetch(port(), "GET", "/healthz");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->header("X-Frame-Options"), c.frameOptions);
    srv_->Stop();
    running_.wait_for(10s);
    // The old server must have stopped before start replaces it, and the empty future keeps
    // TearDown from handling the finished run again.
    running_ = {};
  }
}

// A refused request never reaches the rate limiter, so it cannot use up the
// scrapes of the right user.
TEST_F(ServerTest, AuthenticationComesBeforeTheRateLimiter) {
  const std::string users = (dir_ / "users.yml").string();
  std::ofstream(users) << kWebUsers;
  // With room for a single request in the hour, one refused login that reached the limiter would
  // turn alice's first scrape into a 429.
  start({"-c", writeConfig(), "--web.config.file", users, "--use_ratelimit", "--rate_limit_size", "1",
         "--rate_limit_interval", "1h"});
  for (int i = 0; i < 3; ++i) {
    auto refused = Fetch(port(), "GET", "/metrics");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
  }
  auto first = Fetch(port(), "GET", "/metrics", support::kAliceAuthorization);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  // The second request with the right password is limited, which proves that the limiter was
  // active all along.
  auto limited = Fetch(port(), "GET", "/metrics", support::kAliceAuthorization);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, 429);
}

TEST_F(ServerTest, RouteTableAnswersEveryMethod) {
  start({"-c", writeConfig()});
  struct Case {
    const char* path;
    int status;
    const char* contentType;
    // Looked for anywhere in the body. An empty part always matches, so the icon is checked by its
    // size further down.
    const char* bodyPart;
  };
  const Case cases[] = {
      {"/healthz", 200, "application/json", "\"message\":\"corvane is running normally.\""},
      {"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8; escaping=underscores",
       "pacemaker_scrape_collector_success{collector=\"crm_mon\"} 1"},
      {"/html", 200, "text/html; charset=utf-8", "<body>cluster</body>"},
      {"/xml", 200, "text/xml; charset=utf-8", "<crm_mon"},
      {"/", 200, "text/html; charset=UTF-8", "<title>corvane</title>"},
      {"/favicon.ico", 200, "image/x-icon", ""},
      {"/nowhere", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"/healthz/", 404, "text/plain; charset=utf-8", "404 page not found"},
  };
  for (const auto& c : cases) {
    for (std::string method : {"GET", "POST", "HEAD"}) {
      auto reply = Fetch(port(), method, c.path);
      ASSERT_TRUE(reply) << method << " " << c.path;
      EXPECT_EQ(reply->status, c.status) << method << " " << c.path;
      EXPECT_EQ(reply->header("Content-Type"), c.contentType) << method << " " << c.path;
      // HEAD must have the status and content type of GET, but no body.
      if (method == "HEAD") {
        EXPECT_TRUE(reply->body.empty()) << c.path;
      } else {
        EXPECT_NE(reply->body.find(c.bodyPart), std::string::npos) << method << " " << c.path << "\n" << reply->body;
      }
    }
  }
  auto icon = Fetch(port(), "GET", "/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->body.size(), 4286u);

  auto gz = Fetch(port(), "GET", "/metrics", "Accept-Encoding: gzip\r\n");
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->header("Content-Encoding"), "gzip");
  // The two bytes that begin any gzip stream: the body really is compressed, not merely labelled
  // so.
  EXPECT_EQ(gz->body.substr(0, 2), "\x1f\x8b");

  // The client does not follow redirects, so the 301 itself can be examined.
  auto redirect = Fetch(port(), "GET", "//metrics?x=1");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 301);
  EXPECT_EQ(redirect->header("Location"), "/metrics?x=1");
}

TEST_F(ServerTest, FailedStatusToolGives503PlainText) {
  start({"-c", writeConfig()});
  // Set after the start, so set-up and the collectors are built with a working tool.
  crmMon_->fail = true;
  for (const char* path : {"/html", "/xml"}) {
    auto reply = Fetch(port(), "GET", path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 503) << path;
    EXPECT_EQ(reply->header("Content-Type"), "text/plain; charset=utf-8") << path;
    EXPECT_EQ(reply->body, "Couldn't create crm_mon execution failed: exit status 102") << path;
  }
}

TEST_F(ServerTest, BeyondMaxRequestsTheToolRoutesAnswer503AtOnce) {
  start({"-c", writeConfig("max_requests: 1\n")});
  crmMon_->hold();
  auto first = std::async(std::launch::async, [&] { return Fetch(port(), "GET", "/xml"); });
  // The first request must be inside the tool before the others are sent, or one of them could
  // take the only place and be held instead.
  ASSERT_TRUE(crmMon_->waitEntered(1));
  const std::string refusal = "Limit of concurrent requests reached (1), try again later.";
  // One limit is shared by the three routes that run the tool: a held /xml keeps out /metrics and
  // /html too.
  for (const char* path : {"/metrics", "/xml", "/html"}) {
    SCOPED_TRACE(path);
    auto reply = Fetch(port(), "GET", path);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 503);
    EXPECT_NE(reply->body.find(refusal), std::string::npos) << reply->body;
  }
  EXPECT_EQ(Fetch(port(), "GET", "/healthz")->status, 200);  // other routes are not bounded
  crmMon_->release();
  auto answered = first.get();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(Fetch(port(), "GET", "/xml")->status, 200);  // the place is free again
}

TEST_F(ServerTest, MetricsPathFromTheConfiguration) {
  struct Case {
    // As written in the YAML file, so an empty path is a pair of quotes here and an empty string
    // in the log.
    std::string configured;
    std::string served;
    bool warned;
  };
  // A usable path starts with a slash, is already in its clean form and is not taken by another
  // route; a trailing slash is allowed. "/a//b" could never be served, since a request for it is
  // redirected to "/a/b". Refused values fall back to /metrics with a warning.
  const Case cases[] = {
      {"/stats", "/stats", false},
      {"/deep/stats/", "/deep/stats/", false},
      {"\"\"", "/metrics", true},
      {"stats", "/metrics", true},
      {"/a//b", "/metrics", true},
      {"/a/../stats", "/metrics", true},
      {"/healthz", "/metrics", true},
      {"/", "/metrics", true},
      {"/favicon.ico", "/metrics", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    config::flags() = config::Flags{};
    Capture cap(Level::Trace);
    start({"-c", writeConfig("metricsPath: " + c.configured + "\n")});

    auto warn = cap.find("Invalid metrics path, using default");
    ASSERT_EQ(warn.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(warn[0].level, Level::Warn);
      EXPECT_EQ(warn[0].text("metrics_path"), c.configured == "\"\"" ? "" : c.configured);
    }

    auto metrics = Fetch(port(), "GET", c.served);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_NE(metrics->body.find("pacemaker_scrape_collector_success"), std::string::npos);
    // When the path has moved, the default one must no longer answer.
    if (c.served != "/metrics") {
      auto old = Fetch(port(), "GET", "/metrics");
      ASSERT_TRUE(old);
      EXPECT_EQ(old->status, 404);
    }
    auto page = Fetch(port(), "GET", "/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("href=\"" + c.served + "\""), std::string::npos);
    // The landing page links to the metrics first and to the health check after it.
    EXPECT_LT(page->body.find("href=\"" + c.served + "\""), page->body.find("href=\"/healthz\""));

    srv_->Stop();
    // Waits for Run to return without an error and empties the future, so the server can be
    // destroyed on the next line.
    EXPECT_FALSE(running_.get());
    srv_.reset();
  }
}

TEST_F(ServerTest, MiddlewareRunsInOrderAndTheFirstRefusalStops) {
  std::vector<std::string> seen;
  std::mutex mu;
  auto& s = makeServer({"-c", writeConfig()});
  // Added before set-up, in the order in which they are to run.
  s.Use([&](Request&) {
        std::lock_guard lock(mu);
        seen.push_back("first");
      },
      [&](Request& r) {
        std::lock_guard lock(mu);
        seen.push_back("second");
        // Only this request's header decides, so the same server can refuse the first request and
        // serve the second.
        if (r.Request->header("X-Refuse") == "yes") r.Fail(403);
      },
      [&](Request&) {
        std::lock_guard lock(mu);
        seen.push_back("third");
      });
  ASSERT_FALSE(s.SetUp());

  HttpRequest in;
  in.method = "GET";
  in.path = "/metrics";
  in.headers = {{"X-Refuse", "yes"}};
  HttpResponse refused;
  {
    Capture cap(Level::Trace);
    s.ServeHTTP(in, refused);
  }
  // The third never ran: after a refusal the chain ends, and the metrics are not produced either.
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.find("\"message\":\"request failed with status 403\""), std::string::npos);

  seen.clear();
  // The refusing header is gone, so all three run. The Accept value asks for the protobuf format,
  // which the content type below confirms.
  in.headers = {{"Accept", "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding=delimited"}};
  HttpResponse served;
  s.ServeHTTP(in, served);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(served.status, 200);
  EXPECT_NE(served.header("Content-Type").find("application/vnd.google.protobuf"), std::string::npos);
}

TEST_F(ServerTest, AScrapeWaitsForAFreeSlot) {
  auto& s = makeServer({"-c", writeConfig()});
  ASSERT_FALSE(setUpWithCollectors(s));
  // Replaced after set-up, so that a single holder is enough to make a scrape wait.
  s.scrapeSlots = std::make_shared<Slots>(1);
  HttpRequest in;
  in.method = "GET";
  in.path = "/metrics";
  HttpResponse w;
  // Declared after the request and the response but outside the block: the scrape uses both by
  // reference and goes on after the slot is given back.
  std::future<void> scrape;
  {
    // Keeps the only slot until the end of this block.
    auto held = s.scrapeSlots->Take();
    scrape = std::async(std::launch::async, [&] { s.ServeHTTP(in, w); });
    EXPECT_EQ(scrape.wait_for(200ms), std::future_status::timeout);
  }
  ASSERT_EQ(scrape.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(w.status, 200);
}

TEST_F(ServerTest, RunAndGracefulStop) {
  Capture cap(Level::Trace);
  start({"-c", writeConfig()});
  auto reply = Fetch(port(), "GET", "/healthz");
  ASSERT_TRUE(reply);

  srv_->Stop();
  ASSERT_EQ(running_.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(running_.get());

  auto starting = cap.find("Starting HTTP server");
  ASSERT_EQ(starting.size(), 1u);
  // The configured address, with port 0, and not the port that was really bound.
  EXPECT_EQ(starting[0].text("address"), "127.0.0.1:0");
  EXPECT_EQ(starting[0].text("version"), "1.0.0");
  auto messages = cap.messages();
  auto at = [&](const std::string& m) { return std::find(messages.begin(), messages.end(), m) - messages.begin(); };
  EXPECT_LT(at("Initiating server shutdown"), at("Shutting down server..."));
  EXPECT_LT(at("Shutting down server..."), at("Server gracefully stopped"));
  EXPECT_LT(at("Starting HTTP server"), at("HTTP server stopped"));
  // A message that was never logged would have the index messages.size(), so this checks that the
  // last one is there at all.
  EXPECT_LT(at("HTTP server stopped"), static_cast<long>(messages.size()));
}

TEST_F(ServerTest, StopForcesCloseAfterItsLimit) {
  Capture cap(Level::Trace);
  auto& s = makeServer({"-c", writeConfig()});
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Middleware stands in for a slow handler. The promise can be set only once, so the test sends a
  // single request.
  s.Use([&, released](Request&) {
    entered.set_value();
    released.wait_for(10s);  // held until Stop has given up on it
  });
  // Far shorter than the ten seconds for which the middleware may wait, so Stop has to give up on
  // the request. It is set by hand, before Run, which is why start is not used.
  s.stopTimeout = 200ms;
  ASSERT_FALSE(s.SetUp());
  ASSERT_FALSE(s.server->Listen());
  running_ = std::async(std::launch::async, [&s] { return s.Run(); });

  RawClient c(port());
  ASSERT_TRUE(c.send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Stop must find the request in progress; before that there would be nothing to wait for.
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
  s.Stop();
  EXPECT_FALSE(c.read());  // the connection is closed without an answer
  // Only after the answer has failed to come; now the middleware can return at once.
  release.set_value();

  auto warn = cap.find("Server shutdown timed out, forcing close");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_EQ(warn[0].level, Level::Warn);
  EXPECT_EQ(warn[0].text("timeout"), "200ms");
  EXPECT_EQ(warn[0].field("timeout")->kind, Kind::Text);
  EXPECT_TRUE(cap.find("Server gracefully stopped").empty());
}

TEST_F(ServerTest, RunReportsAListenFailure) {
  // Listening is enough to occupy the port; this server never serves.
  HttpServer holder("127.0.0.1:0", RouteTable{});
  ASSERT_FALSE(holder.Listen());
  std::string taken = std::to_string(holder.Port());

  Capture cap(Level::Trace);
  auto& s = makeServer({"-c", writeConfig()});
  ASSERT_FALSE(s.SetUp());
  // Set-up has made its server for port 0, so the port is changed and the server rebuilt for the
  // occupied one.
  s.CommonConfig.Port = holder.Port();
  s.server = std::make_unique<HttpServer>(s.listenAddress(), RouteTable{});
  // Called on this thread: the listen fails, so Run returns instead of serving.
  auto err = s.Run();
  EXPECT_EQ(err.text(), "server listen and serve failed: listen tcp 127.0.0.1:" + taken +
                            ": bind: address already in use");
  auto failed = cap.find("HTTP server failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].text("addr"), "127.0.0.1:" + taken);
  EXPECT_EQ(failed[0].text("server"), "corvane");
  EXPECT_EQ(failed[0].field("error")->kind, Kind::Error);
}

TEST_F(ServerTest, ExitClosesTheSignalOnce) {
  Capture cap(Level::Trace);
  auto& s = makeServer();
  std::vector<std::thread> callers;
  // Eight threads race for the exit; the signal must end up closed with a single log line. No
  // set-up is needed for that.
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { s.Exit(); });
  for (auto& t : callers) t.join();
  EXPECT_TRUE(s.ExitSignal->Closed());
  auto sent = cap.find("Sending exit signal");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].level, Level::Debug);
  EXPECT_EQ(sent[0].text("server"), "corvane");
}

// Stands in for the default action, which would end the test program, in
// case a signal arrives after a watch has restored what was there before.
void ignoreSignal(int) {}

// Polls for up to five seconds. The condition is evaluated once more at the end, so one that comes
// true during the last sleep still counts; it must therefore bear being called repeatedly.
bool waitFor(const std::function<bool()>& done) {
  auto deadline = Clock::now() + 5s;
  while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  return done();
}

TEST(HandleSignals, ExitOnTheFirstStopSignalReopenOnEveryHangup) {
  struct sigaction standIn {};
  standIn.sa_handler = ignoreSignal;
  // Installed before any watch begins, so that it is also what a watch restores when it ends.
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaction(signo, &standIn, nullptr);

  struct Case {
    int first;
    int second;
    const char* message;
  };
  // Both stop signals take the first place once, since the exit belongs to whichever arrives
  // first.
  for (const Case& c : {Case{SIGTERM, SIGINT, "service received signal: terminated"},
                        Case{SIGINT, SIGTERM, "service received signal: interrupt"}}) {
    SCOPED_TRACE(c.message);
    Capture cap(Level::Trace);
    std::atomic<int> exits{0}, reopens{0};
    SignalStop stop;
    std::promise<void> watching;
    auto watched = watching.get_future();
    std::thread watcher(
        [&] { HandleSignals({[&] { exits++; }, [&] { reopens++; }, [&] { watching.set_value(); }}, stop); });
    ASSERT_EQ(watched.wait_for(5s), std::future_status::ready);
    // Each signal below arrives once. A hangup after the exit still reopens;
    // a second stop signal is only logged.
    ::kill(::getpid(), c.first);
    // Waiting for the effect of each signal before sending the next keeps their order fixed and
    // the counts exact.
    ASSERT_TRUE(waitFor([&] { return exits == 1; }));
    ::kill(::getpid(), SIGHUP);
    ASSERT_TRUE(waitFor([&] { return reopens == 1; }));
    ::kill(::getpid(), SIGUSR1);
    ASSERT_TRUE(waitFor([&] { return reopens == 2; }));
    ::kill(::getpid(), c.second);
    // The second stop signal calls nothing, so the log line is the only sign that it has been
    // handled.
    ASSERT_TRUE(waitFor([&] { return !cap.find("Shutdown already in progress, signal ignored").empty(); }));
    // The watcher is joined before its counts are compared, so no callback can still be running.
    stop.Stop();
    watcher.join();
    EXPECT_EQ(exits.load(), 1);
    EXPECT_EQ(reopens.load(), 2);
    auto lines = cap.find(c.message);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].level, Level::Info);
    EXPECT_EQ(cap.find("service received signal: hangup").size(), 1u);
    EXPECT_EQ(cap.find("service received signal: user defined signal 1").size(), 1u);
  }

  // Stopped without a signal: returns and does nothing.
  SignalStop stop;
  std::atomic<int> calls{0};
  std::thread watcher([&] { HandleSignals({[&] { calls++; }, [&] { calls++; }, {}}, stop); });
  // Gives the watcher time to begin waiting, so that the stop reaches a watch that is already
  // under way.
  std::this_thread::sleep_for(50ms);
  stop.Stop();
  watcher.join();
  EXPECT_EQ(calls.load(), 0);

  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) signal(signo, SIG_DFL);
}

}  // namespace
}  // namespace corvane::server
