// SharedRuns: the one home of "a tool run that several requests may wait
// for". A request asking for the tool with the same arguments as a run in
// progress waits for that run instead of starting another, so a slow cluster
// sees one crm_mon however many scrapers wait. A finished run's output goes
// to the requests that waited for it and nowhere else: nothing is cached.
//
// Each request waits until its own deadline or until it is given up; the run
// goes on while at least one waiting request still has time, and is killed
// when none has. Runs go on threads of their own, so a request that leaves
// never holds up the others.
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

#include "metrics/run/crm_mon_exec.h"
#include "utils/error.h"
#include "utils/request_context.h"

namespace corvane::metrics {

class SharedRuns {
 public:
  // The output of a run for `args`: a run in progress with the same
  // arguments is joined (when sharing is on), otherwise a new one starts.
  // Fails without starting anything once shutdown has begun or when the
  // request is given up already.
  SharedRuns() = default;
  // Kills what still runs and waits for it, so no run thread outlives it.
  ~SharedRuns();
  SharedRuns(const SharedRuns&) = delete;
  SharedRuns& operator=(const SharedRuns&) = delete;

  utils::Result<ToolOutput> Run(const utils::RequestContext& ctx, const std::vector<std::string>& args);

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
  void finished(const std::shared_ptr<ToolRun>& run);

  mutable std::mutex mu_;
  std::condition_variable allDone_;
  bool shuttingDown_ = false;
  // Runs that a request may still join, by their arguments.
  std::map<std::string, std::shared_ptr<ToolRun>> joinable_;
  std::set<std::shared_ptr<ToolRun>> running_;
};

// The process's runs; never destroyed, since run threads may outlive main.
SharedRuns& sharedRuns();

}  // namespace corvane::metrics
