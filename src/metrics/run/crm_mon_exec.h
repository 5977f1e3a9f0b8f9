// Running the cluster status tool. Every caller goes through crmMonExec,
// which bounds a run by a 30-second deadline and hands it to the active
// executor; the default executor starts the real program as a child process.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "utils/error.h"

namespace corvane::metrics {

// The path of the status tool.
extern const char* const crmMonCommand;
// How long one run of the tool may take (30 s unless a test build says otherwise).
extern const std::chrono::seconds crmMonTimeout;

// Runs the status tool with `args` and returns what it printed on standard
// output; a run still going at `deadline` is killed and fails.
class CrmMonExecutor {
 public:
  virtual ~CrmMonExecutor() = default;
  virtual utils::Result<std::string> Execute(std::chrono::steady_clock::time_point deadline,
                                             const std::vector<std::string>& args) = 0;
};

// Starts the program directly (no shell, no search of PATH) with the
// process's environment plus LANG=C, empty standard input, standard output
// collected and standard error discarded. Fails on a start failure, a
// non-zero exit, a signal, or the deadline; output of a failed run is dropped.
class DefaultCrmMonExecutor : public CrmMonExecutor {
 public:
  DefaultCrmMonExecutor();
  // Another program and an own time limit, counted from the start of each
  // run; the earlier of it and the caller's deadline applies.
  DefaultCrmMonExecutor(std::string program, std::chrono::nanoseconds timeLimit);

  utils::Result<std::string> Execute(std::chrono::steady_clock::time_point deadline,
                                     const std::vector<std::string>& args) override;

  const std::string& program() const { return program_; }
  std::chrono::nanoseconds timeLimit() const { return timeLimit_; }

 private:
  std::string program_;
  std::chrono::nanoseconds timeLimit_;
};

// The executor every run goes through; a DefaultCrmMonExecutor unless replaced.
std::shared_ptr<CrmMonExecutor> activeExecutor();
// Replaces the active executor for all callers and returns the previous one.
std::shared_ptr<CrmMonExecutor> setActiveExecutor(std::shared_ptr<CrmMonExecutor> executor);

// Runs the tool through the active executor with a deadline crmMonTimeout
// from now, and returns its output and error unchanged.
utils::Result<std::string> crmMonExec(const std::vector<std::string>& args);

}  // namespace corvane::metrics
