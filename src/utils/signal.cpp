/*
 * Waits for SIGINT or SIGTERM on a pipe: the handler writes the signal number as one byte, and
 * HandleSignals blocks reading it, then runs the exit callback in ordinary thread context.
 * SignalStop ends the same wait by writing a zero byte, which skips the callback. The earlier
 * signal actions are restored before the pipe is closed.
 */
#include "utils/signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "logger/logger.h"

namespace corvane::utils {

namespace {

std::atomic<int> signalWriteFd{-1};

// Only async-signal-safe work here: one byte into the self-pipe.
void onSignal(int signo) {
  // write may change errno, which the interrupted code could be about to read.
  int saved = errno;
  int fd = signalWriteFd.load();
  if (fd >= 0) {
    unsigned char b = static_cast<unsigned char>(signo);
    [[maybe_unused]] auto n = ::write(fd, &b, 1);
  }
  errno = saved;
}

// Signal numbers start at 1, so 0 cannot be mistaken for one.
constexpr unsigned char kWake = 0;

}  // namespace

std::string signalName(int signo) {
  switch (signo) {
    case SIGINT: return "interrupt";
    case SIGTERM: return "terminated";
    default: return "signal " + std::to_string(signo);
  }
}

void SignalStop::Stop() {
  std::lock_guard lock(mu_);
  // Remembered even when no pipe exists yet, so a Stop that comes before HandleSignals makes it
  // return without waiting.
  stopped_ = true;
  if (wakeFd_ >= 0) {
    [[maybe_unused]] auto n = ::write(wakeFd_, &kWake, 1);
  }
}

void HandleSignals(const std::function<void()>& exit, SignalStop* stop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    LOG_ERROR("Failed to watch for signals", {{"error", Error::New(std::string("pipe: ") + std::strerror(errno))}});
    return;
  }
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  if (stop) {
    std::lock_guard lock(stop->mu_);
    if (stop->stopped_) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    stop->wakeFd_ = fds[1];
  }
  // Stored before the handlers are installed, so that the first signal already finds the pipe.
  signalWriteFd.store(fds[1]);

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // System calls that support restarting resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  struct sigaction previousInt {}, previousTerm {};
  ::sigaction(SIGINT, &action, &previousInt);
  ::sigaction(SIGTERM, &action, &previousTerm);

  unsigned char received = kWake;
  for (;;) {
    ssize_t n = ::read(fds[0], &received, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    // A failed read or end of file ends the wait like a stop, without calling exit.
    received = kWake;
    break;
  }

  if (received != kWake) {
    LOG_INFO("service received signal: " + signalName(received));
    exit();
  }

  ::sigaction(SIGINT, &previousInt, nullptr);
  ::sigaction(SIGTERM, &previousTerm, nullptr);
  signalWriteFd.store(-1);
  if (stop) {
    std::lock_guard lock(stop->mu_);
    // Cleared under the lock before the pipe closes, so Stop cannot write to a closed or reused
    // descriptor.
    stop->wakeFd_ = -1;
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace corvane::utils
