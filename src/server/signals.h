// HandleSignals: the process's reaction to SIGINT and SIGTERM. While it
// waits, those two signals no longer end the process; the first one to
// arrive is logged and acted upon, after which their previous handling is
// restored (so a second one has its usual effect again).
#pragma once

#include <functional>
#include <mutex>

namespace corvane::server {

// Lets the owner of a waiting HandleSignals make it return without acting,
// for a process that ends without a signal. One-shot.
class SignalStop {
 public:
  void Stop();

 private:
  friend void HandleSignals(const std::function<void()>& exit, SignalStop& stop);
  std::mutex mu_;
  int wakeFd_ = -1;
  bool stopped_ = false;
};

// Waits for SIGINT or SIGTERM, logs "service received signal: <name>" and
// calls `exit` once. Returns without calling it if `stop` is stopped first.
// One call at a time per process.
void HandleSignals(const std::function<void()>& exit, SignalStop& stop);

}  // namespace corvane::server
