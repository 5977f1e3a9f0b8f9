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

// Only async-signal-safe work here: one byte into the self-pipe.
void onSignal(int signo) {
  int saved = errno;
  int fd = signalWriteFd.load();
  if (fd >= 0) {
    unsigned char b = static_cast<unsigned char>(signo);
    [[maybe_unused]] auto n = ::write(fd, &b, 1);
  }
  errno = saved;
}

constexpr unsigned char kWake = 0;

}  // namespace

void SignalStop::Stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  if (wakeFd_ >= 0) {
    [[maybe_unused]] auto n = ::write(wakeFd_, &kWake, 1);
  }
}

void HandleSignals(const std::function<void()>& exit, SignalStop& stop) {
  utils::Pipe wake;
  if (int err = wake.open()) {
    LOG_ERROR("Failed to watch for signals", {{"error", utils::SystemError("pipe", err, utils::FirstLetter::AsWritten)}});
    return;
  }
  ::fcntl(wake.write.get(), F_SETFL, O_NONBLOCK);
  {
    std::lock_guard lock(stop.mu_);
    if (stop.stopped_) return;
    stop.wakeFd_ = wake.write.get();
  }
  signalWriteFd.store(wake.write.get());

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction previousInt {}, previousTerm {};
  ::sigaction(SIGINT, &action, &previousInt);
  ::sigaction(SIGTERM, &action, &previousTerm);

  unsigned char received = kWake;
  for (;;) {
    ssize_t n = ::read(wake.read.get(), &received, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    received = kWake;
    break;
  }

  if (received != kWake) {
    LOG_INFO("service received signal: " + utils::SignalText(received));
    exit();
  }

  ::sigaction(SIGINT, &previousInt, nullptr);
  ::sigaction(SIGTERM, &previousTerm, nullptr);
  signalWriteFd.store(-1);
  std::lock_guard lock(stop.mu_);
  stop.wakeFd_ = -1;
}

}  // namespace corvane::server
