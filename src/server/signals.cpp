/*
 * Turns signals into bytes in a pipe, so that they are acted on in an ordinary thread, where
 * locking and logging are allowed. The handler writes the signal's number and Stop writes zero;
 * HandleSignals blocks on the read end and calls the matching action for each byte until it reads
 * zero. The handler finds the write end through a process-wide atomic, Stop through a field
 * guarded by its mutex.
 */
#include "server/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "logger/logger.h"
#include "utils/system_error.h"
#include "utils/unique_fd.h"

namespace corvane::server {

namespace {

std::atomic<int> signalWriteFd{-1};

// Only async-signal-safe work here: one byte into the self-pipe, or nothing
// while no signal task listens.
void onSignal(int signo) {
  // The write may change errno, which the interrupted code may be about to read.
  int saved = errno;
  int fd = signalWriteFd.load();
  if (fd >= 0) {
    unsigned char b = static_cast<unsigned char>(signo);
    [[maybe_unused]] auto n = ::write(fd, &b, 1);
  }
  errno = saved;
}

void ignore(int) {}

void install(int signo, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signo, &action, previous);
}

// No signal has the number 0, so this byte cannot be mistaken for one.
constexpr unsigned char kWake = 0;
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1};

}  // namespace

void IgnoreStraySignals() {
  install(SIGPIPE, ignore, nullptr);
  install(SIGHUP, onSignal, nullptr);
  install(SIGUSR1, onSignal, nullptr);
}

void SignalStop::Stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  if (wakeFd_ >= 0) {
    [[maybe_unused]] auto n = ::write(wakeFd_, &kWake, 1);
  }
}

// The self-pipe and the handlers of one HandleSignals call.
struct SignalWatch {
  explicit SignalWatch(SignalStop& s) : stop(s) {}
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  SignalStop& stop;
  utils::Pipe wake;
  struct sigaction previous[std::size(kWatched)] {};
  bool installed = false;

  // False when stopped already, or without a pipe.
  bool begin() {
    if (int err = wake.open()) {
      LOG_ERROR("Failed to watch for signals",
                {{"error", utils::SystemError("pipe", err, utils::FirstLetter::AsWritten)}});
      return false;
    }
    ::fcntl(wake.write.get(), F_SETFL, O_NONBLOCK);
    {
      // One lock covers the check and the publishing: an earlier Stop is seen here, a later one
      // finds the descriptor to write to.
      std::lock_guard lock(stop.mu_);
      if (stop.stopped_) return false;
      stop.wakeFd_ = wake.write.get();
    }
    signalWriteFd.store(wake.write.get());
    for (std::size_t i = 0; i < std::size(kWatched); ++i) install(kWatched[i], onSignal, &previous[i]);
    installed = true;
    return true;
  }

  // The next signal, or kWake once stopped.
  unsigned char next() {
    unsigned char received = kWake;
    for (;;) {
      ssize_t n = ::read(wake.read.get(), &received, 1);
      if (n == 1) return received;
      if (n < 0 && errno == EINTR) continue;
      // End of file or any other error ends the loop as a stop would.
      return kWake;
    }
  }

  // The handlers go back first, then both copies of the descriptor are withdrawn. The pipe is a
  // member, so it closes only after this body.
  ~SignalWatch() {
    if (installed) {
      for (std::size_t i = 0; i < std::size(kWatched); ++i) ::sigaction(kWatched[i], &previous[i], nullptr);
      signalWriteFd.store(-1);
    }
    std::lock_guard lock(stop.mu_);
    stop.wakeFd_ = -1;
  }
};

void HandleSignals(const SignalActions& actions, SignalStop& stop) {
  SignalWatch watch{stop};
  const bool begun = watch.begin();
  // Called even when begin failed, before the return, so nobody waiting for it hangs.
  if (actions.watching) actions.watching();
  if (!begun) return;
  bool exiting = false;
  for (unsigned char received; (received = watch.next()) != kWake;) {
    LOG_INFO("service received signal: " + utils::SignalText(received));
    if (received == SIGHUP || received == SIGUSR1) {
      if (actions.reopenLog) actions.reopenLog();
    } else if (!exiting) {
      exiting = true;
      if (actions.exit) actions.exit();
    } else {
      LOG_INFO("Shutdown already in progress, signal ignored");
    }
  }
}

}  // namespace corvane::server
