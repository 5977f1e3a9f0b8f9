// Running the cluster status tool. Every caller goes through crmMonExec with
// its request's context; the run itself is shared between requests that ask
// for the same arguments at the same time (shared_runs.h) and handed to the
// active executor, which by default starts the real program as a child
// process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/error.h"
#include "utils/request_context.h"
#include "utils/unique_fd.h"

namespace corvane::metrics {

// The path of the status tool.
extern const char* const crmMonCommand;
// The default time limit of one request's wait for the tool.
inline constexpr std::chrono::seconds kDefaultCrmMonTimeout{30};
// The default bound of the tool's output.
inline constexpr std::uint64_t kDefaultCrmMonOutputLimit = std::uint64_t{128} << 20;

// How tool runs behave; set once by the server's set-up, read by every run.
struct RunSettings {
  // Output beyond this many bytes ends the run as failed.
  std::uint64_t outputLimit = kDefaultCrmMonOutputLimit;
  // The text the limit was written as, for the error naming it.
  std::string outputLimitText = "128MiB";
  // Requests for the same arguments at the same time wait for one run.
  bool shareRuns = true;
};
void setRunSettings(RunSettings settings);
RunSettings runSettings();

// What a finished run printed: the whole standard output, and the start of
// standard error, where the tool gives its reason when it prints no status
// (a CIB it cannot read still ends with exit status 0).
struct ToolOutput {
  std::string text;
  std::string errorText;
};
// How much of standard error a run keeps; the rest is read and dropped.
inline constexpr std::size_t kErrorTextLimit = 4096;

// When a run must end. It may move while the run goes (a request joins with
// more time, or the last one waiting leaves); the descriptor becomes readable
// whenever it moves, so a run blocked in poll(2) notices at once.
class RunDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RunDeadline(Clock::time_point at);
  Clock::time_point get() const { return Clock::time_point(Clock::duration(at_.load())); }
  void set(Clock::time_point at);
  int wakeFd() const { return wake_.get(); }
  // Clears the wake-up once the new deadline has been read.
  void drain() const;

 private:
  std::atomic<Clock::rep> at_;
  utils::UniqueFd wake_;
};

// Runs the status tool with `args` and returns what it printed; a run still
// going at the deadline is killed and fails.
class CrmMonExecutor {
 public:
  virtual ~CrmMonExecutor() = default;
  virtual utils::Result<ToolOutput> Execute(const RunDeadline& deadline, const std::vector<std::string>& args) = 0;
};

// Starts the program directly (no shell, no search of PATH) with the
// process's environment plus LANG=C, empty standard input, standard output
// collected up to the output limit and the first kErrorTextLimit bytes of
// standard error kept. Fails on a start failure, a non-zero exit, a signal,
// the deadline, or output past the limit; output of a failed run is dropped
// (its standard error is logged with the failure).
class DefaultCrmMonExecutor : public CrmMonExecutor {
 public:
  DefaultCrmMonExecutor();
  explicit DefaultCrmMonExecutor(std::string program);

  utils::Result<ToolOutput> Execute(const RunDeadline& deadline, const std::vector<std::string>& args) override;

  const std::string& program() const { return program_; }

 private:
  std::string program_;
};

// The arguments as logged: joined by single spaces.
std::string joinArgs(const std::vector<std::string>& args);

// The executor every run goes through; a DefaultCrmMonExecutor unless replaced.
std::shared_ptr<CrmMonExecutor> activeExecutor();
// Replaces the active executor for all callers and returns the previous one.
std::shared_ptr<CrmMonExecutor> setActiveExecutor(std::shared_ptr<CrmMonExecutor> executor);

// The tool's output for `args`, waited for until the request's deadline or
// until the request is given up; "crm_mon execution failed: ..." otherwise.
utils::Result<ToolOutput> crmMonExec(const utils::RequestContext& ctx, const std::vector<std::string>& args);

}  // namespace corvane::metrics
