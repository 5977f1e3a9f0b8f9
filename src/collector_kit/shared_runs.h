// SharedRuns: the one home of "how a tool is run", built once at set-up with
// the run settings and the executor, and passed to every collector and route
// that runs a tool. A request asking for the same command (program and
// arguments) as a run in progress joins that run instead of starting
// another, so a slow cluster sees one crm_mon however many scrapers wait. A
// finished run's output goes to the requests that waited for it and nowhere
// else: nothing is cached.
//
// Each command is a SingleCall (single_call.h): each request waits until its
// own deadline or until it is given up, and once a run has outlived a
// request's deadline, requests for the command fail at once until it ends. A
// run lives at most the settings' timeout from its own start, however many
// requests join it, and is killed sooner once no request waits for it; the
// next request then starts a new run. Runs go on threads of their own, so a
// request that leaves never holds up the others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "collector_kit/executor.h"
#include "collector_kit/run_settings.h"
#include "collector_kit/single_call.h"
#include "utils/error.h"
#include "utils/request_context.h"

namespace corvane::kit {

class SharedRuns : public std::enable_shared_from_this<SharedRuns> {
 public:
  // Runs go to `executor`; null: a DefaultToolExecutor with `settings`.
  explicit SharedRuns(RunSettings settings = {}, std::shared_ptr<ToolExecutor> executor = nullptr);
  // Kills what still runs and waits for it. Runs of a home held by a
  // shared_ptr keep it alive, so then none is left by the time it goes.
  ~SharedRuns();
  SharedRuns(const SharedRuns&) = delete;
  SharedRuns& operator=(const SharedRuns&) = delete;

  // The output of a run of `command`: a run in progress of the same program
  // with the same arguments is joined (when sharing is on), otherwise a new
  // one starts. Fails, as "<name> execution failed: ...", without starting
  // anything once shutdown has begun or when the request is given up already.
  utils::Result<ToolOutput> Run(const utils::RequestContext& ctx, const ToolCommand& command);
  // The same, for a request that only reads the output: the requests that
  // joined one run share one copy of it.
  utils::Result<std::shared_ptr<const ToolOutput>> RunShared(const utils::RequestContext& ctx,
                                                            const ToolCommand& command);

  const RunSettings& settings() const { return settings_; }
  const std::shared_ptr<ToolExecutor>& executor() const { return executor_; }

  // No run starts from now on (those in progress may still be joined); they
  // get at most `grace` more.
  void BeginShutdown(std::chrono::nanoseconds grace);
  // Kills every run still going and waits until each child is reaped, or
  // until `deadline`; true if none is left.
  bool KillAll(std::chrono::steady_clock::time_point deadline);

  // Runs in progress, shared or not.
  std::size_t Running() const;

  struct ToolRun;

 private:
  using Runs = SingleCall<utils::Result<std::shared_ptr<ToolOutput>>>;
  void start(const ToolCommand& command, const Runs::Call& call);
  void finished(const std::shared_ptr<ToolRun>& run);

  const RunSettings settings_;
  const std::shared_ptr<ToolExecutor> executor_;
  mutable std::mutex mu_;
  std::condition_variable allDone_;
  bool shuttingDown_ = false;
  // The runs of each command, by its program and arguments, when shared.
  std::map<std::string, Runs> byCommand_;
  std::set<std::shared_ptr<ToolRun>> running_;
};

}  // namespace corvane::kit
