#include "collector_kit/shared_runs.h"

#include <system_error>
#include <thread>

#include "logger/logger.h"

namespace corvane::kit {

using Clock = std::chrono::steady_clock;

struct SharedRuns::ToolRun {
  ToolRun(ToolCommand c, std::string k, Clock::time_point at)
      : command(std::move(c)), key(std::move(k)), deadline(at) {}

  const ToolCommand command;
  const std::string key;
  RunDeadline deadline;

  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  utils::Error err;
  // Given to every request that waited; the last to take it takes the run's
  // own reference, so the run does not keep the text alive after it.
  std::shared_ptr<ToolOutput> output;
  // The deadlines of the requests still waiting.
  std::multiset<Clock::time_point> waiting;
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
  std::string key = commandKey(command.program, joinArgs(command.args));
  std::shared_ptr<ToolRun> run;
  bool start = false;
  {
    std::lock_guard lock(mu_);
    const bool share = settings_.shareRuns;
    if (share) {
      if (auto it = joinable_.find(key); it != joinable_.end()) run = it->second;
    }
    // Joining a run in progress is still fine once shutdown has begun.
    if (!run && shuttingDown_) return {{}, failure("shutting down")};
    if (!run) {
      run = std::make_shared<ToolRun>(command, key, ctx.deadline);
      running_.insert(run);
      if (share) joinable_[key] = run;
      start = true;
    }
    std::lock_guard runLock(run->mu);
    run->waiting.insert(ctx.deadline);
    if (ctx.deadline > run->deadline.get()) run->deadline.set(ctx.deadline);
  }
  if (start) {
    try {
      // A home held by a shared_ptr stays alive while its runs go.
      std::thread([this, keep = weak_from_this().lock(), run] {
        (void)keep;
        auto result = executor_->Execute(run->deadline, run->command);
        std::shared_ptr<ToolOutput> output;
        if (!result.err) {
          output = std::make_shared<ToolOutput>(std::move(result.value));
          output->memo = std::make_shared<RunMemo>();
        }
        {
          std::lock_guard lock(run->mu);
          run->err = std::move(result.err);
          run->output = std::move(output);
        }
        finished(run);
      }).detach();
    } catch (const std::system_error& e) {
      {
        std::lock_guard lock(run->mu);
        run->err = failure(e.what());
      }
      finished(run);
    }
  } else {
    LOG_DEBUG("Waiting for the " + command.name + " run in progress", {{"args", joinArgs(command.args)}});
  }

  auto wake = utils::CancelSignal::OnCancel(ctx.cancel, [run] {
    std::lock_guard lock(run->mu);
    run->cv.notify_all();
  });
  // A run killed at this request's own deadline failed because the time ran
  // out: that is the reason to give, not the kill.
  // Under run->mu, once the run is done.
  auto ownResult = [&]() -> utils::Result<std::shared_ptr<const ToolOutput>> {
    run->waiting.erase(run->waiting.find(ctx.deadline));
    if (run->err) {
      if (!ctx.Cancelled() && ctx.Expired()) return {nullptr, failure("context deadline exceeded")};
      return {nullptr, run->err};
    }
    if (run->waiting.empty()) return {std::move(run->output), {}};
    return {run->output, {}};
  };
  {
    std::unique_lock lock(run->mu);
    run->cv.wait_until(lock, ctx.deadline, [&] { return run->done || ctx.Cancelled(); });
    if (run->done) return ownResult();
  }

  // This request leaves; the run goes on only for those that still have time.
  std::lock_guard lock(mu_);
  std::lock_guard runLock(run->mu);
  if (run->done) return ownResult();
  run->waiting.erase(run->waiting.find(ctx.deadline));
  if (run->waiting.empty()) {
    run->deadline.set(Clock::now());
    if (auto it = joinable_.find(key); it != joinable_.end() && it->second == run) joinable_.erase(it);
  } else {
    run->deadline.set(*run->waiting.rbegin());
  }
  return {nullptr, failure(ctx.Cancelled() ? "context canceled" : "context deadline exceeded")};
}

void SharedRuns::finished(const std::shared_ptr<ToolRun>& run) {
  std::lock_guard lock(mu_);
  if (auto it = joinable_.find(run->key); it != joinable_.end() && it->second == run) joinable_.erase(it);
  running_.erase(run);
  allDone_.notify_all();
  std::lock_guard runLock(run->mu);
  run->done = true;
  run->cv.notify_all();
}

SharedRuns::~SharedRuns() { KillAll(Clock::now() + std::chrono::seconds(10)); }

void SharedRuns::BeginShutdown(std::chrono::nanoseconds grace) {
  std::lock_guard lock(mu_);
  shuttingDown_ = true;
  const auto cap = Clock::now() + std::chrono::duration_cast<Clock::duration>(grace);
  for (const auto& run : running_) {
    if (run->deadline.get() > cap) run->deadline.set(cap);
  }
}

bool SharedRuns::KillAll(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  shuttingDown_ = true;
  joinable_.clear();
  for (const auto& run : running_) run->deadline.set(Clock::now());
  return allDone_.wait_until(lock, deadline, [this] { return running_.empty(); });
}

std::size_t SharedRuns::Running() const {
  std::lock_guard lock(mu_);
  return running_.size();
}

}  // namespace corvane::kit
