#include "collector_kit/shared_runs.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "logger/logger.h"

namespace corvane::kit {

using Clock = std::chrono::steady_clock;

// One run of a command: its own limit and how long requests still wait for
// it decide when it is killed.
struct SharedRuns::ToolRun {
  ToolRun(ToolCommand c, Clock::time_point own) : command(std::move(c)), deadline(own), limit(own), wanted(own) {}

  // Under the run's call's lock (a SingleCall watcher): Deadline::min() once
  // nobody waits.
  void waitedUntil(Clock::time_point until) {
    std::lock_guard lock(mu);
    wanted = until == Clock::time_point::min() ? Clock::now() : until;
    deadline.set(std::min(limit, wanted));
  }
  // Shutdown brings the limit forward.
  void cutTo(Clock::time_point at) {
    std::lock_guard lock(mu);
    limit = std::min(limit, at);
    deadline.set(std::min(limit, wanted));
  }

  const ToolCommand command;
  RunDeadline deadline;

 private:
  std::mutex mu;
  Clock::time_point limit;
  Clock::time_point wanted;
};

namespace {

utils::Error failure(const ToolCommand& command, const char* cause) {
  return utils::Error::Wrap(command.name + " execution failed", utils::Error::New(cause));
}

}  // namespace

SharedRuns::SharedRuns(RunSettings settings, std::shared_ptr<ToolExecutor> executor)
    : settings_(std::move(settings)),
      executor_(executor ? std::move(executor) : std::make_shared<DefaultToolExecutor>(settings_)) {}

utils::Result<ToolOutput> SharedRuns::Run(const utils::RequestContext& ctx, const ToolCommand& command) {
  auto shared = RunShared(ctx, command);
  if (shared.err) return {{}, shared.err};
  // A copy of its own: other requests may be reading the same output.
  return {*shared.value, {}};
}

utils::Result<std::shared_ptr<const ToolOutput>> SharedRuns::RunShared(const utils::RequestContext& ctx,
                                                                      const ToolCommand& command) {
  auto failure = [&command](const char* cause) { return kit::failure(command, cause); };
  if (ctx.Cancelled()) return {{}, failure("context canceled")};
  if (ctx.Expired()) return {{}, failure("context deadline exceeded")};
  // Without sharing every request is a source of its own.
  Runs own;
  Runs* runs = &own;
  if (settings_.shareRuns) {
    std::lock_guard lock(mu_);
    runs = &byCommand_.try_emplace(commandKey(command.program, joinArgs(command.args))).first->second;
  }
  bool starts = false;
  auto request = runs->join(ctx.deadline, [&](const Runs::Call& call) {
    starts = true;
    start(command, call);
  });
  if (!starts && !request.refused()) {
    LOG_DEBUG("Waiting for the " + command.name + " run in progress", {{"args", joinArgs(command.args)}});
  }
  auto answer = request.wait(ctx.cancel);
  switch (answer.ending) {
    case single_call::Ending::kAnswered:
      // A run killed at this request's own deadline failed because the time
      // ran out: that is the reason to give, not the kill.
      if (answer.value->err && !ctx.Cancelled() && ctx.Expired()) return {nullptr, failure("context deadline exceeded")};
      return {std::move(answer.value->value), answer.value->err};
    case single_call::Ending::kRefused:
      return {nullptr, failure("an earlier run outlived a request's deadline and has not ended")};
    case single_call::Ending::kCancelled:
      return {nullptr, failure("context canceled")};
    case single_call::Ending::kLate:
      break;
  }
  return {nullptr, failure("context deadline exceeded")};
}

void SharedRuns::start(const ToolCommand& command, const Runs::Call& call) {
  std::shared_ptr<ToolRun> run;
  {
    std::lock_guard lock(mu_);
    // Joining a run in progress is still fine once shutdown has begun.
    if (shuttingDown_) {
      call.finish({nullptr, failure(command, "shutting down")});
      return;
    }
    run = std::make_shared<ToolRun>(command, Clock::now() + settings_.timeout);
    running_.insert(run);
  }
  call.watch([run](Clock::time_point until) { run->waitedUntil(until); });
  try {
    // A home held by a shared_ptr stays alive while its runs go.
    std::thread([this, keep = weak_from_this().lock(), run, call] {
      (void)keep;
      const auto started = Clock::now();
      auto result = executor_->Execute(run->deadline, run->command);
      std::shared_ptr<ToolOutput> output;
      if (!result.err) {
        output = std::make_shared<ToolOutput>(std::move(result.value));
        output->memo = std::make_shared<RunMemo>();
        output->started = started;
      }
      call.finish({std::move(output), std::move(result.err)});
      finished(run);
    }).detach();
  } catch (const std::system_error& e) {
    call.finish({nullptr, failure(command, e.what())});
    finished(run);
  }
}

void SharedRuns::finished(const std::shared_ptr<ToolRun>& run) {
  std::lock_guard lock(mu_);
  running_.erase(run);
  allDone_.notify_all();
}

SharedRuns::~SharedRuns() { KillAll(Clock::now() + std::chrono::seconds(10)); }

void SharedRuns::BeginShutdown(std::chrono::nanoseconds grace) {
  std::lock_guard lock(mu_);
  shuttingDown_ = true;
  const auto cap = Clock::now() + std::chrono::duration_cast<Clock::duration>(grace);
  for (const auto& run : running_) run->cutTo(cap);
}

bool SharedRuns::KillAll(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  shuttingDown_ = true;
  for (const auto& run : running_) run->cutTo(Clock::now());
  return allDone_.wait_until(lock, deadline, [this] { return running_.empty(); });
}

std::size_t SharedRuns::Running() const {
  std::lock_guard lock(mu_);
  return running_.size();
}

}  // namespace corvane::kit
