/*
 * Takes the exporter from its command line to its shutdown: SetUp turns flags and file into a
 * logger, routes and an HttpServer, Run binds and serves, and Stop ends the serving. The set-up
 * steps share CommonConfig and the parsed flags, so each relies on those before it. A metrics
 * request passes the middleware, the collector choice and the in-flight limit before anything is
 * gathered; the raw views share that limit and the tool runs. Signals are handled on a thread of
 * their own, and an exit request only closes ExitSignal: the server goes on until Stop is called.
 */
#include "server/server.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <future>

#include "collector_kit/pacemaker_collector.h"
#include "collectors/crm_mon/raw_views.h"
#include "config/duration.h"
#include "config/exporter_settings.h"
#include "config/flag_overrides.h"
#include "config/flags.h"
#include "config/load_config.h"
#include "config/size.h"
#include "exporter/build_info.h"
#include "exporter/exporter_registry.h"
#include "exporter/process_metrics.h"
#include "exposition/serve.h"
#include "logger/logger.h"
#include "ratelimit/ratelimit.h"
#include "server/favicon.h"
#include "server/healthz.h"
#include "server/landpage.h"
#include "server/path_clean.h"
#include "server/ratelimit_middleware.h"
#include "server/scrape_choice.h"
#include "server/systemd_sockets.h"
#include "server/web_access.h"
#include "utils/allocator.h"
#include "utils/clamp_int.h"
#include "utils/duration_text.h"

namespace corvane::server {

namespace {

// Called after every run of the status tool: an outsized answer must not
// leave the process that large for good.
void settleMemory() {
  if (auto trimmed = utils::SettleAfterScrape()) {
    // The shift by 20 turns bytes into MiB: 268435456 becomes 256.
    LOG_DEBUG("Returned free memory after an outsized scrape",
              {{"resident_mb_before", static_cast<int>(trimmed->before >> 20)},
               {"resident_mb_after", static_cast<int>(trimmed->after >> 20)}});
  }
}

// An answer made without the HTTP layer, as the response; empty header values
// leave the layer's defaults.
void setAnswer(HttpResponse& w, int status, std::string contentType, std::string contentEncoding, std::string body) {
  w.status = status;
  if (!contentType.empty()) w.setHeader("Content-Type", std::move(contentType));
  if (!contentEncoding.empty()) w.setHeader("Content-Encoding", std::move(contentEncoding));
  w.body = std::move(body);
}

// The address logged for the sockets systemd passes, which have none of their own until listened on.
constexpr std::string_view kSystemdSockets = "systemd sockets";

}  // namespace

void ExitSignal::Close() {
  // The flag changes under the mutex, so a waiter cannot test it, miss the notification and then
  // sleep. Nothing here sets it back, so later waits return at once.
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

bool ExitSignal::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

bool ExitSignal::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mu_);
  // True if closed, false if the deadline came first. The predicate covers spurious wake-ups and a
  // Close that came before the wait.
  return cv_.wait_until(lock, deadline, [this] { return closed_; });
}

// The parameter's type is written server::ExitSignal because the member of the same name hides the
// class inside this scope.
Server::Server(std::string name, std::string version, exporter::Config commonConfig,
               std::shared_ptr<exposition::Registry> reg, std::shared_ptr<server::ExitSignal> exitSignal)
    : Name(std::move(name)),
      Version(std::move(version)),
      CommonConfig(std::move(commonConfig)),
      ExitSignal(std::move(exitSignal)),
      promReg(std::move(reg)) {}

Server::~Server() {
  // The signal thread's actions use this object, so it has to be told to stop and joined while the
  // members still exist; a join without the Stop could wait for ever. The HTTP server goes next,
  // since its route handlers hold `this` too.
  if (signalStop_) signalStop_->Stop();
  if (signalTask_.joinable()) signalTask_.join();
  server.reset();
}

utils::Error Server::SetUp() {
  struct Step {
    const char* name;
    utils::Error (Server::*op)();
  };
  // The order is a dependency chain: loading needs the parsed flags, logging and the HTTP server
  // need the loaded configuration, and the last step empties configFile_, so a step that reads the
  // file belongs before it.
  static constexpr Step steps[] = {
      {"parse command line arguments", &Server::parse},
      {"load configuration", &Server::loadConfig},
      {"setup logging", &Server::setupLog},
      {"setup HTTP server", &Server::setupHttpServer},
      {"unpack exporter config", &Server::setupExporterConfig},
  };
  for (const auto& step : steps) {
    LOG_DEBUG("Executing setup step", {{"step", step.name}});
    if (utils::Error err = (this->*step.op)()) {
      // Not a failure: the entry ends the process as the step decided.
      if (err.is(ErrProcessEnd())) return err;
      LOG_ERROR("Setup step failed", {{"step", step.name}, {"error", err}});
      // The member keeps the bare error; the caller gets it with the step's name in front, as in
      // "failed to load configuration".
      Error = err;
      return utils::Error::Wrap(std::string("failed to ") + step.name, err);
    }
  }
  LOG_INFO("Server setup completed successfully");
  return {};
}

utils::Error Server::parse() {
  std::vector<const char*> argv;
  // The pointers refer into `args`, which must stay unchanged until ParseFlags has returned.
  for (const auto& a : args) argv.push_back(a.c_str());
  // The parser therefore sees a program name even when no arguments were stored.
  if (argv.empty()) argv.push_back("corvane");
  // Each registered collector's row gives it its switch.
  const std::vector<config::CollectorFlag> switches = kit::CollectorFlags();
  config::ParseOutcome outcome = config::ParseFlags(static_cast<int>(argv.size()), argv.data(), switches);
  if (outcome.exitCode) {
    end_ = ProcessEnd{*outcome.exitCode, std::move(outcome.out), std::move(outcome.err)};
    return ErrProcessEnd();
  }
  // Published for the whole process: the later steps read config::flags() instead of taking the
  // flags as a parameter. An outcome that ends the process leaves the stored flags alone.
  config::flags() = std::move(outcome.flags);
  return {};
}

utils::Error Server::loadConfig() {
  // Applied in rising priority: the file's values first, then the flags over them. The file's
  // contents stay in configFile_ because setupExporterConfig reads them again.
  configFile_ = config::ReadConfigFile(config::flags().config);
  config::loadConfig(configFile_, CommonConfig);
  config::applyFlagOverrides(config::flags(), CommonConfig);
  return {};
}

utils::Error Server::setupLog() {
  const auto& logging = CommonConfig.Logging;
  auto size = config::ParseSize(logging.MaxSize);
  if (size.err) return utils::Error::Wrap("parsing log size failed", size.err);
  // Capped before the cast, since a size of 2^63 or more would not fit the signed type: 2^63
  // becomes INT64_MAX.
  auto bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(size.value, INT64_MAX));
  // The log file is closed only by the end of the process: the logger may
  // still write while the rest of the program is being torn down.
  auto* writer = logger::NewFileRotator(logging.LogPath, bytes, logging.MaxAge).release();
  // --log.level over log.level; the flag's names were checked by the parser.
  if (const auto& flagged = config::flags().logLevel) {
    logger::Init(writer, logger::FlagLevel(*flagged).value_or(logger::Level::Info));
  } else {
    logger::Init(writer, logging.Level);
  }
  return {};
}

// An empty Address with port 8080 gives ":8080", which listens on every interface.
std::string Server::listenAddress() const { return CommonConfig.Address + ":" + std::to_string(CommonConfig.Port); }

// The result carries either addresses or sockets, never both. Addresses from the flags replace the
// configured one altogether; it is used only when the flags name none.
utils::Result<ListenOn> Server::listenOn() {
  const auto& flags = config::flags();
  if (!flags.systemdSocket) {
    return {{flags.listenAddresses.empty() ? std::vector{listenAddress()} : flags.listenAddresses, {}}, {}};
  }
  if (!flags.listenAddresses.empty()) {
    LOG_WARN("Listen addresses are ignored: listening on the sockets systemd passes",
             {{"addresses", flags.listenAddresses}});
  }
  auto sockets = TakeSystemdSockets();
  if (sockets.err) return {{}, utils::Error::Wrap("no socket from systemd", sockets.err)};
  return {{{}, std::move(sockets.value)}, {}};
}

// A path equal to one of the fixed routes would claim the same route twice, so it is turned down
// like a malformed one. "metrics", "/a//b" and "/html" all give "/metrics", while "/metrics/" is
// canonical and stays.
std::string Server::metricsPath() const {
  static constexpr const char* fixed[] = {"/healthz", "/html", "/xml", "/", "/favicon.ico"};
  const std::string& p = CommonConfig.MetricsPath;
  bool usable = !p.empty() && p.front() == '/' && IsCleanPath(p) &&
                std::none_of(std::begin(fixed), std::end(fixed), [&](const char* f) { return p == f; });
  return usable ? p : "/metrics";
}

// The route handlers capture `this` and look up toolRuns and inFlight only when a request comes,
// so they can be added before setupToolRuns makes those. All of it must be in place before the
// server starts serving.
utils::Error Server::setupHttpServer() {
  if (utils::Error err = exporter::RegisterPrometheus(*promReg)) {
    return utils::Error::Wrap("registering the exporter registry failed", err);
  }
  if (utils::Error err = promReg->Register(exporter::NewBuildInfoCollector(Version, exporter::buildRevision()))) {
    return utils::Error::Wrap("registering the build information failed", err);
  }
  // Asked ahead of setupToolRuns, so the set-up passed here does not carry the collector plan yet.
  auto process = kit::SourceEnabled("process", collectorSetUp());
  if (process.err) return process.err;
  if (process.value) {
    if (utils::Error err = promReg->Register(exporter::NewProcessCollector())) {
      return utils::Error::Wrap("registering the process metrics failed", err);
    }
  }

  std::string path = metricsPath();
  if (path != CommonConfig.MetricsPath) {
    LOG_WARN("Invalid metrics path, using default", {{"metrics_path", CommonConfig.MetricsPath}});
    // Written back because the landing page takes its link from CommonConfig, not from `path`.
    CommonConfig.MetricsPath = path;
  }

  RouteTable routes;
  routes.Handle("/healthz", [this](const HttpRequest& r, HttpResponse& w) { healthzHandler(r, w); });
  routes.Handle(path, [this](const HttpRequest& r, HttpResponse& w) { ServeHTTP(r, w); });
  routes.Handle("/html", rawViewRoute(collectors::crm_mon::HTMLView));
  routes.Handle("/xml", rawViewRoute(collectors::crm_mon::XMLView));

  if (utils::Error err = setupToolRuns()) return utils::Error::Wrap("failed to setup the status tool runs", err);
  if (utils::Error err = setupRateLimit()) return utils::Error::Wrap("failed to setup rate limiting", err);
  setupLandingPage(routes);
  // Opened before listenOn, so a bad web configuration ends set-up before any systemd socket is
  // taken.
  auto web = setupWebConfig();
  if (web.err) return utils::Error::Wrap("failed to setup web configuration", web.err);
  auto where = listenOn();
  if (where.err) return where.err;
  // Copied now because the next statement moves where.value away. With several addresses only the
  // first is logged here; Run logs each one.
  const std::string address =
      where.value.addresses.empty() ? std::string(kSystemdSockets) : where.value.addresses.front();

  // httpLimits must be final here; setupToolRuns has put the connection limit into it.
  server = std::make_unique<HttpServer>(std::move(where.value), std::move(routes), httpLimits,
                                        WebPolicy(std::move(web.value)));
  LOG_INFO("HTTP server configured successfully", {{"address", address}, {"name", Name}});
  return {};
}

utils::Error Server::setupToolRuns() {
  const auto& c = CommonConfig;
  if (c.ScrapeTimeoutOffset < std::chrono::nanoseconds::zero()) {
    return utils::Error::New("scrape_timeout_offset must not be negative, got " +
                             utils::FormatDuration(c.ScrapeTimeoutOffset));
  }
  if (utils::Error err = config::CheckNotTiny("scrape_timeout_offset", c.ScrapeTimeoutOffset)) return err;
  // The cast to std::size_t further down relies on this check: -1 would turn into an enormous
  // limit.
  if (c.MaxRequests <= 0) {
    return utils::Error::New("max_requests must be positive, got " + std::to_string(c.MaxRequests));
  }
  if (c.MaxConnections <= 0) {
    return utils::Error::New("max_connections must be positive, got " + std::to_string(c.MaxConnections));
  }
  httpLimits.maxConnections = c.MaxConnections;
  // The collectors' settings are decoded and checked now, as the other
  // settings are; crm_mon's also make the one run home, which the raw views
  // share. The entry builds the collectors from this plan after set-up.
  auto plan = kit::PlanCollectors(collectorSetUp());
  if (plan.err) return plan.err;
  // plan_ comes first because the shared runs and the tool timeout are both taken from it. From
  // here on collectorSetUp passes the finished plan along.
  plan_ = std::make_shared<const kit::CollectorPlan>(std::move(plan.value));
  toolRuns = std::make_shared<kit::SharedRuns>(plan_->runs, toolExecutor);
  toolLimits.crmMonTimeout = plan_->runs.timeout;
  toolLimits.scrapeTimeoutOffset = c.ScrapeTimeoutOffset;
  inFlight = std::make_shared<Slots>(static_cast<std::size_t>(c.MaxRequests));
  return {};
}

kit::CollectorSetUp Server::collectorSetUp() const {
  const auto& flags = config::flags();
  return {.config = CommonConfig,
          .runs = toolRuns,
          .executor = toolExecutor,
          .switches = flags.collectors,
          .options = flags.collectorOptions,
          .disableDefaults = flags.collectorsDisableDefaults,
          .plan = plan_};
}

Handler Server::rawViewRoute(collectors::crm_mon::ViewAnswer (*view)(kit::SharedRuns&, const utils::RequestContext&)) {
  return [this, view](const HttpRequest& r, HttpResponse& w) {
    // Does not queue: with the limit reached the request gets its 503 at once, and the tool is not
    // run for it. The ticket is held until the handler returns.
    auto ticket = inFlight->TryTake();
    if (!ticket) {
      w.status = 503;
      w.body = InFlightRefusal(inFlight->Limit()) + "\n";
      return;
    }
    auto answer = view(*toolRuns, toolContext(r, toolLimits, std::chrono::steady_clock::now()));
    // The body is most of what an outsized answer holds: looked at once it is gone.
    w.afterWrite = settleMemory;
    setAnswer(w, answer.status, std::move(answer.contentType), {}, std::move(answer.body));
  };
}

utils::Error Server::setupRateLimit() {
  const auto& flags = config::flags();
  // With the flag off no middleware is added, and the interval and size are not even checked.
  if (!flags.useRatelimit) return {};
  auto limiter = ratelimit::NewRateLimiter(flags.rateLimitInterval, flags.rateLimitSize);
  if (limiter.err) return utils::Error::Wrap("rate limiter initialization failed", limiter.err);
  Use(Ratelimit(limiter.value, flags.rateLimitInterval, flags.rateLimitSize));
  LOG_INFO("Rate limiting enabled",
           {{"interval", flags.rateLimitInterval},
            {"size", utils::ClampToInt(flags.rateLimitSize)}});
  return {};
}

std::string Server::webConfigFile() const {
  const auto& flags = config::flags();
  // Whether the flag was given decides, not whether it has a value: given as empty it still
  // overrides the file, and setupWebConfig then goes without a web configuration.
  return flags.webConfigFileGiven ? flags.webConfigFile : CommonConfig.WebConfigFile;
}

utils::Result<std::shared_ptr<webconfig::Watcher>> Server::setupWebConfig() {
  const std::string path = webConfigFile();
  // No error and a null watcher: callers must test `err` and not take a missing value for a
  // failure.
  if (path.empty()) return {};
  auto watcher = webconfig::Watcher::Open(path);
  if (watcher.err) return watcher;
  const auto active = watcher.value->Current();
  LOG_INFO(watcher.value->Tls() ? "TLS is enabled" : "TLS is disabled",
           {{"web_config_file", path}, {"basic_auth", active->auth != nullptr}});
  return watcher;
}

// Needs the final metrics path in CommonConfig, so it runs after setupHttpServer has settled it.
// The page and the icon are made once; copies of a handler share them through the shared_ptr.
void Server::setupLandingPage(RouteTable& routes) {
  const std::vector<LandingPageLinks> links{{CommonConfig.MetricsPath, "Metrics"}, {"/healthz", "Health Check"}};
  auto landing = std::make_shared<LandingPageHandler>(NewLandingPage("", Name, links, Version));
  routes.Handle("/", [landing](const HttpRequest& r, HttpResponse& w) { w = landing->Serve(r); });
  auto icon = std::make_shared<favicon>();
  routes.Handle("/favicon.ico", [icon](const HttpRequest& r, HttpResponse& w) { w = icon->Serve(r); });
}

utils::Error Server::setupExporterConfig() {
  const auto& flags = config::flags();
  config::applyExporterConfig(configFile_, ExporterConfig, flags.scrapeUri, flags.scrapeUriGiven);
  // This was the last reader, so the contents are let go.
  configFile_ = {};
  return {};
}

void Server::healthzHandler(const HttpRequest& r, HttpResponse& w) { w = healthzResponse(r, Name, Version); }

void Server::ServeHTTP(const HttpRequest& r, HttpResponse& w) {
  Request req = createRequest(w, r, handlers);
  for (const auto& handler : req.handlers) {
    handler(req);
    // A middleware that sets Error has already written the answer through Fail, so nothing may be
    // added to it.
    if (req.Error) return;
  }
  const std::vector<std::string> enabled = kit::EnabledCollectors();
  // Checked before a ticket is taken, so a request with bad parameters does not use up an
  // in-flight place.
  ScrapeChoice choice = ChooseCollectors(r.target, enabled);
  if (!choice.refusal.empty()) {
    setAnswer(w, 400, "text/plain; charset=utf-8", {}, std::move(choice.refusal));
    return;
  }
  auto ticket = inFlight->TryTake();
  if (!ticket) {
    // Refused through Fail and so answered in JSON, unlike the plain text of a bad collector
    // choice.
    req.Error = utils::Error::New(InFlightRefusal(inFlight->Limit()));
    req.Fail(503);
    return;
  }
  exposition::HttpAnswer answer;
  {
    // Declared before ctx, whose callback refers to it, and so destroyed after it. The enclosing
    // block gives the slot back before the answer is handed over, so a slow client does not hold
    // it.
    Slots::Slot slot;
    utils::RequestContext ctx = toolContext(r, toolLimits, std::chrono::steady_clock::now());
    ctx.collectors = std::move(choice.collectors);
    // Returns false when the deadline passes before a slot is free. The deadline is captured as a
    // value, so the callback does not depend on ctx itself.
    ctx.beginHeavyWork = [this, &slot, deadline = ctx.deadline] {
      slot = scrapeSlots->TakeUntil(deadline);
      return static_cast<bool>(slot);
    };
    answer = exposition::Serve(*promReg, ctx, r.header("Accept"), r.header("Accept-Encoding"));
  }
  setAnswer(w, answer.status, std::move(answer.contentType), std::move(answer.contentEncoding), std::move(answer.body));
  // A body made while it is written holds the scrape's families until then.
  if (answer.more) {
    w.more = std::move(answer.more);
    w.afterWrite = settleMemory;
  } else {
    // Without `more` no families wait for the write, so settling need not be put off.
    settleMemory();
  }
}

utils::Error Server::Run() {
  // For a repeated Run: assigning to a std::thread that is still joinable would terminate the
  // process.
  if (signalTask_.joinable()) {
    signalStop_->Stop();
    signalTask_.join();
  }
  // The thread gets only a raw pointer to this, so it may be replaced only after the join above.
  signalStop_ = std::make_unique<SignalStop>();
  // Announced as listening only once a signal sent from then on is acted on.
  std::promise<void> watching;
  std::future<void> watched = watching.get_future();
  // In order: the exit request, the log reopening, and the notice that signals are being watched.
  // The last must be called exactly once, as a second set_value throws and Run waits until the
  // first.
  SignalActions actions{[this] { Exit(); },
                        [] {
                          logger::ReopenFile();
                          LOG_INFO("Log file reopened");
                        },
                        [&watching] { watching.set_value(); }};
  signalTask_ = std::thread([actions = std::move(actions), stop = signalStop_.get()] { HandleSignals(actions, *stop); });
  watched.wait();

  // Three cases: no server falls back to the configured address, a server without an address runs
  // on systemd's sockets, and otherwise its own address is shown.
  const std::string address = !server                   ? listenAddress()
                              : server->Address().empty() ? std::string(kSystemdSockets)
                                                          : server->Address();
  LOG_INFO("Starting HTTP server", {{"server", Name}, {"version", Version}, {"address", address}});
  // A missing server becomes an ordinary error, so it skips Serve and is logged and wrapped below
  // just like a failed bind.
  utils::Error err = server ? server->Listen() : utils::Error::New("HTTP server is not set up");
  // Announced only once every address is bound: a failed bind is never preceded by it.
  if (!err) {
    for (const std::string& where : server->ListeningOn()) {
      LOG_INFO("Listening on", {{"address", where}});
      std::printf("Listening and serving %s on [%s://%s]\n", Name.c_str(), server->Tls() ? "https" : "http",
                  where.c_str());
    }
    // Standard output is usually fully buffered when it is a pipe or a file, and Serve keeps this
    // thread busy; without the flush the lines could stay unseen until the process ends.
    std::fflush(stdout);
    err = server->Serve();
  }
  // A requested shutdown also comes back as an error, and is turned into success here so the
  // caller sees only real failures.
  if (err.is(ErrServerClosed())) {
    LOG_INFO("HTTP server stopped", {{"server", Name}});
    return {};
  }
  LOG_ERROR("HTTP server failed", {{"server", Name}, {"addr", address}, {"error", err}});
  return utils::Error::Wrap("server listen and serve failed", err);
}

// Works on the server that Run is serving on another thread. Shutdown gets an absolute deadline,
// stopTimeout from now; when it passes, Close ends what is left. Without a server only the log
// lines are written.
void Server::Stop() {
  LOG_INFO("Initiating server shutdown", {{"server", Name}});
  logger::LogOutput("Shutting down server...");
  if (!server) return;
  utils::Error err = server->Shutdown(std::chrono::steady_clock::now() + stopTimeout);
  if (!err) {
    LOG_INFO("Server gracefully stopped", {{"server", Name}});
  } else if (err.is(ErrShutdownDeadline())) {
    LOG_WARN("Server shutdown timed out, forcing close", {{"timeout", utils::FormatDuration(stopTimeout)}});
    server->Close();
  } else {
    LOG_ERROR("Server shutdown failed", {{"error", err}});
  }
}

void Server::Exit() {
  // Repeated signals and direct calls can both come here; only the first closes the signal, and a
  // call made meanwhile waits for it to finish.
  std::call_once(callback, [this] {
    LOG_DEBUG("Sending exit signal", {{"server", Name}});
    ExitSignal->Close();
  });
}

void Server::PrintVersion() { LOG_INFO("Server version information", {{"name", Name}, {"version", Version}}); }

}  // namespace corvane::server
