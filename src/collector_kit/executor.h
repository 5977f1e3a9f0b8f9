// Running a tool: the command (which program, with which arguments), the
// deadline a run must end by, and the executor that runs it. Collectors do
// not call an executor themselves: they go through the run home
// (shared_runs.h), which shares concurrent runs of one command and hands each
// run to its executor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "collector_kit/run_settings.h"
#include "collectors/crm_mon/tool_path.h"
#include "utils/error.h"
#include "utils/unique_fd.h"

namespace corvane::kit {

// One program with its arguments.
struct ToolCommand {
  // How errors and log lines name the tool ("crm_mon execution failed: ...").
  std::string name;
  std::string program;
  std::vector<std::string> args;
  // A failed run of the status tool is logged at error every time (its
  // long-standing line, which /xml and /html rely on); another tool's only
  // at debug, with what it said on standard error ending the error instead,
  // since its collector logs the failure once when it begins.
  bool logsEveryFailure = true;
};

// What the requests that shared one run make of its output, made once: the
// first to ask makes it, the others wait for it and get the same value. A
// large cluster's decoded document is megabytes; concurrent scrapes that
// joined one run hold one of it.
class RunMemo {
 public:
  template <typename T, typename Make>
  std::shared_ptr<const T> once(Make make) {
    std::lock_guard lock(mu_);
    auto& slot = made_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<const T>(make());
    return std::static_pointer_cast<const T>(slot);
  }

 private:
  std::mutex mu_;
  std::map<std::type_index, std::shared_ptr<const void>> made_;
};

// What a finished run printed: the whole standard output, and the start of
// standard error, where the tool gives its reason when it prints no status
// (a CIB it cannot read still ends with exit status 0).
struct ToolOutput {
  std::string text;
  std::string errorText;
  // Shared by every request given this run's output (set by the run home);
  // null for an output made elsewhere.
  std::shared_ptr<RunMemo> memo;
  // When the run started (set by the run home): what it printed is no older.
  std::chrono::steady_clock::time_point started{};
};

// make() once for all the requests that share `output`'s run; made anew
// when the output has no memo.
template <typename T, typename Make>
std::shared_ptr<const T> MadeOnce(const ToolOutput& output, Make make) {
  if (!output.memo) return std::make_shared<const T>(make());
  return output.memo->once<T>(make);
}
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

// Runs a command and returns what it printed; a run still going at the
// deadline is killed and fails.
class ToolExecutor {
 public:
  virtual ~ToolExecutor() = default;
  virtual utils::Result<ToolOutput> Execute(const RunDeadline& deadline, const ToolCommand& command) = 0;
};

// Starts the program directly (no shell, no search of PATH) with the
// process's environment plus LANG=C, empty standard input, standard output
// collected up to the output limit and the first kErrorTextLimit bytes of
// standard error kept. Fails on a start failure, a non-zero exit, a signal,
// the deadline, or output past the limit; output of a failed run is dropped
// (its standard error is logged with the failure).
class DefaultToolExecutor : public ToolExecutor {
 public:
  explicit DefaultToolExecutor(RunSettings settings = {});

  utils::Result<ToolOutput> Execute(const RunDeadline& deadline, const ToolCommand& command) override;

  const RunSettings& settings() const { return settings_; }

 private:
  RunSettings settings_;
};

// The arguments as logged: joined by single spaces.
std::string joinArgs(const std::vector<std::string>& args);

// What names one command among runs: the program and the joined arguments,
// apart, so no argument text can pass for a program.
std::string commandKey(const std::string& program, const std::string& argText);

}  // namespace corvane::kit
