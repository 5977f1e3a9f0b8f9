// Server: the one central object of the process. The entry builds it, SetUp
// turns it into one ready to serve (command line, configuration file,
// logging, route table and HTTP server, exporter settings), the entry then
// builds the collectors from it, Run serves until the HTTP server is shut
// down, Stop shuts it down gracefully, and Exit tells the entry's main task
// to begin the shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "collector_kit/pacemaker_collector.h"
#include "collectors/crm_mon/raw_views.h"
#include "config/config_file.h"
#include "config/exporter_config.h"
#include "config/settings.h"
#include "exposition/registry.h"
#include "logger/filerotator.h"
#include "server/http.h"
#include "server/http_server.h"
#include "server/process_end.h"
#include "server/request.h"
#include "server/signals.h"
#include "server/slots.h"
#include "server/tool_requests.h"
#include "utils/error.h"
#include "webconfig/watcher.h"

namespace corvane::server {

// Tells the main task to stop. It carries no message: it is only ever closed,
// once, and waiters see the closing.
class ExitSignal {
 public:
  void Close();
  bool Closed() const;
  // True once closed; false if `deadline` passed first.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool closed_ = false;
};

class Server {
 public:
  Server(std::string name, std::string version, exporter::Config commonConfig,
         std::shared_ptr<exposition::Registry> promReg, std::shared_ptr<server::ExitSignal> exitSignal);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::string Name;
  std::string Version;
  exporter::Config CommonConfig;
  // The command line, program name first; read by the parse step.
  std::vector<std::string> args;
  // How the status tool runs; null: the real tool. Tests replace it before set-up.
  std::shared_ptr<kit::ToolExecutor> toolExecutor;
  // How many scrapes of the metrics path gather at once; tests replace it.
  std::shared_ptr<Slots> scrapeSlots = std::make_shared<Slots>(DefaultScrapeSlots());
  // The middleware chain of the metrics path, in order.
  std::vector<HandlerFunc> handlers;
  // The graceful-shutdown limit of Stop; tests shrink it.
  std::chrono::nanoseconds stopTimeout = std::chrono::seconds(30);
  std::shared_ptr<server::ExitSignal> ExitSignal;
  // The error of a failed setup step or of a failed run.
  utils::Error Error;
  // Made by set-up. The end of the Server ends it first, while everything
  // its running handlers use is still there.
  std::unique_ptr<HttpServer> server;

  // Runs the five setup steps in order and stops at the first failure. It
  // checks the collectors' settings but builds no collector: that is the
  // entry's, from collectorSetUp(), once set-up has succeeded. When the
  // command line ends the process it returns ErrProcessEnd(), logs nothing
  // more, and processEnd() says how.
  utils::Error SetUp();
  // Starts the signal task, announces the address, listens and serves until
  // the HTTP server is shut down (no error) or fails.
  utils::Error Run();
  // Graceful HTTP shutdown within stopTimeout, then a forced close.
  void Stop();
  // Closes ExitSignal the first time; later calls do nothing.
  void Exit();
  void PrintVersion();

  // What the collectors are built from: the configuration, the command
  // line's switches and the run home of the tool routes. Meant for after SetUp.
  kit::CollectorSetUp collectorSetUp() const;
  // The run home every collector and tool route runs its tools through;
  // null until set-up has built it.
  const std::shared_ptr<kit::SharedRuns>& sharedRuns() const { return toolRuns; }
  // Set when SetUp returned ErrProcessEnd().
  const std::optional<ProcessEnd>& processEnd() const { return end_; }

  // The metrics path: the middleware chain, then the exposition of promReg.
  void ServeHTTP(const HttpRequest& r, HttpResponse& w);
  // Appends middleware to the chain; meant for set-up, before serving.
  template <typename... Fs>
  void Use(Fs&&... fs) {
    (handlers.emplace_back(std::forward<Fs>(fs)), ...);
  }

  // "<Address>:<Port>".
  std::string listenAddress() const;
  // Where to listen: systemd's sockets with --web.systemd-socket (taken from
  // the environment, once), else every --web.listen-address, else
  // listenAddress(). Fails, saying why, when systemd passed none.
  utils::Result<ListenOn> listenOn();

 private:
  std::shared_ptr<exposition::Registry> promReg;
  // How many requests of the tool routes are in progress at once, and how
  // long each waits for the tool; set from the configuration by set-up.
  std::shared_ptr<Slots> inFlight = std::make_shared<Slots>(40);
  ToolLimits toolLimits;
  // Built by set-up.
  std::shared_ptr<kit::SharedRuns> toolRuns;
  // What the collectors' settings say, decoded and checked by set-up; the
  // collectors are built from it after set-up.
  std::shared_ptr<const kit::CollectorPlan> plan_;

  // The setup steps.
  utils::Error parse();
  utils::Error loadConfig();
  utils::Error setupLog();
  utils::Error setupHttpServer();
  utils::Error setupExporterConfig();
  utils::Error setupRateLimit();
  utils::Error setupToolRuns();
  // A route answering with one run of the status tool (/html, /xml).
  Handler rawViewRoute(collectors::crm_mon::ViewAnswer (*view)(kit::SharedRuns&, const utils::RequestContext&));
  void setupLandingPage(RouteTable& routes);
  // Reads and checks the web configuration file; null when none is named.
  utils::Result<std::shared_ptr<webconfig::Watcher>> setupWebConfig();
  void healthzHandler(const HttpRequest& r, HttpResponse& w);
  // The web configuration file: the flag's when given, else the configuration file's.
  std::string webConfigFile() const;
  // The configured metrics path, or "/metrics" if it cannot be routed.
  std::string metricsPath() const;

  // The configuration file, read once by "load configuration" and decoded
  // again by "unpack exporter config", which then lets it go.
  config::ConfigFile configFile_;
  config::Settings ExporterConfig;
  // The HTTP server's time limits.
  HttpLimits httpLimits;
  std::once_flag callback;
  std::optional<ProcessEnd> end_;
  std::thread signalTask_;
  std::unique_ptr<SignalStop> signalStop_;
};

}  // namespace corvane::server
