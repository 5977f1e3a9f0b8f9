// A stand-in for the status tool runner: answers every run with a set
// result and records the arguments, installed as the active executor for
// the life of the guard.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "metrics/run/crm_mon_exec.h"

namespace corvane::metrics::testing {

class StandInExecutor : public CrmMonExecutor {
 public:
  // `errorText` is what the tool printed on standard error.
  explicit StandInExecutor(utils::Result<std::string> answer, std::string errorText = {})
      : answer_{{std::move(answer.value), std::move(errorText)}, std::move(answer.err)} {}

  utils::Result<ToolOutput> Execute(const RunDeadline&, const std::vector<std::string>& args) override {
    std::lock_guard lock(mu_);
    calls_.push_back(args);
    return answer_;
  }

  std::vector<std::vector<std::string>> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  utils::Result<ToolOutput> answer_;
  mutable std::mutex mu_;
  std::vector<std::vector<std::string>> calls_;
};

// Installs an executor for the scope and puts the previous one back.
class ActiveExecutorGuard {
 public:
  explicit ActiveExecutorGuard(std::shared_ptr<CrmMonExecutor> executor)
      : previous_(setActiveExecutor(std::move(executor))) {}
  ~ActiveExecutorGuard() { setActiveExecutor(previous_); }
  ActiveExecutorGuard(const ActiveExecutorGuard&) = delete;
  ActiveExecutorGuard& operator=(const ActiveExecutorGuard&) = delete;

 private:
  std::shared_ptr<CrmMonExecutor> previous_;
};

// The error the real runner returns for a failed run.
inline utils::Error runnerFailure(const std::string& cause) {
  return utils::Error::Wrap("crm_mon execution failed", utils::Error::New(cause));
}

}  // namespace corvane::metrics::testing
