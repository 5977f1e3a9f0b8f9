// Stand-ins for the tool runner: an executor that answers every run with a
// set result and records the arguments, and the real runner pointed at
// another program; each goes into a run home of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "collector_kit/executor.h"
#include "collector_kit/shared_runs.h"

namespace corvane::collectors::crm_mon::testing {

class StandInExecutor : public kit::ToolExecutor {
 public:
  // `errorText` is what the tool printed on standard error.
  explicit StandInExecutor(utils::Result<std::string> answer, std::string errorText = {})
      : answer_{{std::move(answer.value), std::move(errorText), nullptr}, std::move(answer.err)} {}

  utils::Result<ToolOutput> Execute(const kit::RunDeadline&, const ToolCommand& command) override {
    std::lock_guard lock(mu_);
    calls_.push_back(command.args);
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

// The real runner, starting `program` whatever program the run asks for.
class OtherProgram : public kit::ToolExecutor {
 public:
  explicit OtherProgram(std::string program, kit::RunSettings settings = {})
      : program_(std::move(program)), real_(std::move(settings)) {}

  utils::Result<ToolOutput> Execute(const kit::RunDeadline& deadline, const ToolCommand& command) override {
    ToolCommand swapped = command;
    swapped.program = program_;
    return real_.Execute(deadline, swapped);
  }

 private:
  std::string program_;
  kit::DefaultToolExecutor real_;
};

// A run home with the default settings that hands every run to `executor`.
inline std::shared_ptr<SharedRuns> runsWith(std::shared_ptr<kit::ToolExecutor> executor,
                                           kit::RunSettings settings = {}) {
  return std::make_shared<SharedRuns>(std::move(settings), std::move(executor));
}

// The error the real runner returns for a failed run.
inline utils::Error runnerFailure(const std::string& cause) {
  return utils::Error::Wrap("crm_mon execution failed", utils::Error::New(cause));
}

}  // namespace corvane::collectors::crm_mon::testing
