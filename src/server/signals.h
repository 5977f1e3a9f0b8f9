// How the process reacts to signals.
//
// IgnoreStraySignals, first thing in main: SIGPIPE never ends the process
// (sockets and pipes report EPIPE instead), and SIGHUP and SIGUSR1 are
// dropped until the signal task acts on them. Both are done with a handler
// rather than SIG_IGN, so a child process (crm_mon) starts with the defaults.
//
// HandleSignals, the signal task: the first SIGINT or SIGTERM is logged and
// starts the shutdown; a later one is logged and otherwise ignored, so the
// shutdown under way finishes with its usual exit status. SIGHUP and SIGUSR1
// reopen the log file, for rotation tools that move it away.
#pragma once

#include <functional>
#include <mutex>

namespace corvane::server {

void IgnoreStraySignals();

// Lets the owner of a waiting HandleSignals make it return. One-shot.
class SignalStop {
 public:
  void Stop();

 private:
  friend struct SignalWatch;
  std::mutex mu_;
  int wakeFd_ = -1;
  bool stopped_ = false;
};

struct SignalActions {
  // The first SIGINT or SIGTERM.
  std::function<void()> exit;
  // Every SIGHUP or SIGUSR1.
  std::function<void()> reopenLog;
  // Once, when the handlers are in place (or watching failed): a signal
  // sent after this is never lost.
  std::function<void()> watching;
};

// Logs "service received signal: <name>" for each signal and acts as above,
// until `stop` is stopped; then the previous handling of the four signals is
// restored. One call at a time per process.
void HandleSignals(const SignalActions& actions, SignalStop& stop);

}  // namespace corvane::server
