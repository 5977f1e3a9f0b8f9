#include "entry.h"

#include <memory>
#include <thread>

#include "collector_kit/pacemaker_collector.h"
#include "collector_kit/shared_runs.h"
#include "collectors/built_in.h"
#include "exposition/registry.h"
#include "logger/logger.h"
#include "utils/clamp_int.h"
#include "utils/descriptor_limit.h"
#include "utils/system_error.h"

namespace corvane {

using Clock = std::chrono::steady_clock;
using utils::Error;

utils::Error setupServer(server::Server& srv) {
  LOG_INFO("Starting server setup", {{"name", srv.Name}, {"version", srv.Version}});
  srv.PrintVersion();
  Error err = srv.SetUp();
  if (err.is(server::ErrProcessEnd())) return err;
  if (!err) {
    err = kit::SetUpCollectors(srv.collectorSetUp());
    if (err) err = Error::Wrap("failed to setup collectors", err);
  }
  if (err) {
    LOG_ERROR("Server setup failed", {{"error", err}});
    return err;
  }
  LOG_INFO("Server setup completed successfully");
  return {};
}

void raiseDescriptorLimit() {
  auto lim = utils::RaiseDescriptorLimit();
  if (lim.err != 0) {
    LOG_WARN("Failed to raise the open file limit",
             {{"error", utils::SystemError("setrlimit", lim.err)}, {"limit", utils::ClampToInt(lim.soft)}});
    return;
  }
  LOG_DEBUG("Open file limit", {{"limit", utils::ClampToInt(lim.soft)}, {"was", utils::ClampToInt(lim.before)}});
}

void runServerWithErrorHandling(server::Server& srv, ServingResult& results) {
  try {
    LOG_INFO("Starting server", {{"server", srv.Name}});
    Error err = srv.Run();
    if (!err) {
      results.set({});
      srv.Exit();
      return;
    }
    LOG_ERROR("Server run failed", {{"error", err}});
    srv.Error = err;
    results.set(err);
  } catch (const std::exception& e) {
    LOG_ERROR("Server panicked", {{"panic", e.what()}});
    results.set(Error::New(std::string("server panic: ") + e.what()));
  } catch (...) {
    LOG_ERROR("Server panicked", {{"panic", "unknown failure"}});
    results.set(Error::New("server panic: unknown failure"));
  }
}

namespace {

// Serves with the set-up server until an exit signal or a serving failure,
// then shuts down.
utils::Error serve(const std::shared_ptr<server::Server>& srv, const std::shared_ptr<server::ExitSignal>& exitSignal) {
  auto results = std::make_shared<ServingResult>();
  std::thread([srv, results] { runServerWithErrorHandling(*srv, *results); }).detach();
  // However serving ends, no status tool run outlives the process: each
  // child still running is killed and reaped before Run returns.
  struct KillRunsAtExit {
    std::shared_ptr<kit::SharedRuns> runs;
    ~KillRunsAtExit() {
      if (runs && !runs->KillAll(Clock::now() + kKillRunsWait)) LOG_WARN("A crm_mon run outlived shutdown");
    }
  } killRunsAtExit{srv->sharedRuns()};
  // Nor does a collector's own task (the alert socket's listener), which
  // leaves no socket file behind.
  struct StopCollectorsAtExit {
    ~StopCollectorsAtExit() { kit::StopCollectors(); }
  } stopCollectorsAtExit;

  for (;;) {
    if (auto result = results->wait(Clock::now() + std::chrono::milliseconds(20))) {
      if (!*result) break;  // served to the end without a signal: nothing left to stop
      LOG_ERROR("Server failed unexpectedly", {{"error", *result}});
      srv->Exit();
      return Error::Wrap("server runtime error", *result);
    }
    if (exitSignal->WaitUntil(Clock::now() + std::chrono::milliseconds(20))) break;
  }

  LOG_INFO("Received exit signal, shutting down gracefully", {{"server", srv->Name}, {"version", srv->Version}});
  auto deadline = Clock::now() + kShutdownWait;
  // Requests in flight may finish with the runs they wait for, within a
  // grace that leaves them time to answer; none starts another.
  if (const auto& runs = srv->sharedRuns()) runs->BeginShutdown(kRunGrace);
  srv->Stop();
  auto result = results->wait(deadline);
  if (!result) {
    LOG_WARN("Server shutdown timeout");
    return Error::New("server shutdown timeout");
  }
  if (*result) {
    LOG_ERROR("Server stopped with error", {{"error", *result}});
    return *result;
  }
  LOG_INFO("Exporter server shutdown completed successfully");
  return {};
}

// A failure ends with status 1 and its text on standard error.
server::ProcessEnd endWith(const Error& err) {
  if (!err) return {};
  return {1, "", err.text() + "\n"};
}

}  // namespace

server::ProcessEnd Run(std::string name, std::string version, std::vector<std::string> args) {
  logger::InitDefaultLog();
  // The framework gets the built-in collectors' rows; each is built once,
  // from the configuration, after the server's set-up.
  kit::registerCollectors(collectors::builtInCollectors());
  if (version.empty()) version = "1.0.0";

  auto promReg = std::make_shared<exposition::Registry>();
  auto exitSignal = std::make_shared<server::ExitSignal>();
  // Shared with the serving task, which may outlive this function when the
  // shutdown wait runs out.
  auto srv = std::make_shared<server::Server>(name, version, exporter::Config{}, promReg, exitSignal);
  srv->args = std::move(args);

  if (Error err = setupServer(*srv)) {
    if (err.is(server::ErrProcessEnd())) return *srv->processEnd();
    return endWith(Error::Wrap("server setup failed", err));
  }
  raiseDescriptorLimit();
  return endWith(serve(srv, exitSignal));
}

}  // namespace corvane
