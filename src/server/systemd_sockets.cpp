/*
 * Takes over listening sockets in two steps: the environment's values are turned into a count for
 * this process, then that many consecutive descriptors are owned, marked close-on-exec and checked
 * one by one. The first problem ends the work with an error that names it, so a caller gets either
 * the whole set or none.
 */
#include "server/systemd_sockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "utils/system_error.h"

namespace corvane::server {

namespace {

using utils::Error;

// A decimal without sign or blanks, as systemd writes it.
bool parseNumber(std::string_view text, long long& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops at the first character it cannot use, so "3x" reads as 3 and is turned down
  // only by the end check. It also accepts a minus sign, which is why "-1" needs the range check.
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

int socketOption(int fd, int option, int& value) {
  socklen_t length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? 0 : errno;
}

// Why `fd` cannot be listened on; empty when it can.
std::string unusable(int fd) {
  int type = 0;
  // This first query also tells whether the descriptor is a socket at all: getsockopt fails with
  // ENOTSOCK on a file or pipe.
  if (int err = socketOption(fd, SO_TYPE, type)) {
    return err == ENOTSOCK ? "not a socket" : utils::SystemErrorText(err);
  }
  if (type != SOCK_STREAM) return "not a stream socket";
  int domain = 0;
  if (int err = socketOption(fd, SO_DOMAIN, domain)) return utils::SystemErrorText(err);
  if (domain != AF_INET && domain != AF_INET6) return "not an IPv4 or IPv6 socket";
  int listening = 0;
  if (int err = socketOption(fd, SO_ACCEPTCONN, listening)) return utils::SystemErrorText(err);
  if (!listening) return "not listening";
  return {};
}

}  // namespace

utils::Result<int> PassedSocketCount(const char* listenPid, const char* listenFds, pid_t self) {
  if (listenPid == nullptr) return {0, Error::New("LISTEN_PID is not set: not started by a socket unit")};
  long long pid = 0;
  if (!parseNumber(listenPid, pid)) return {0, Error::New("LISTEN_PID is not a process id: " + std::string(listenPid))};
  // The environment is inherited, so a child can see values meant for its parent; the descriptors
  // count only when the pid matches.
  if (pid != self) {
    return {0, Error::New("LISTEN_PID is " + std::string(listenPid) + ", not this process (" + std::to_string(self) +
                          ")")};
  }
  if (listenFds == nullptr) return {0, Error::New("LISTEN_FDS is not set")};
  long long count = 0;
  // More than the descriptor numbers can hold is no count systemd writes.
  if (!parseNumber(listenFds, count) || count > 65536) {
    return {0, Error::New("LISTEN_FDS is not a count: " + std::string(listenFds))};
  }
  if (count == 0) return {0, Error::New("LISTEN_FDS is 0: no socket passed")};
  return {static_cast<int>(count), {}};
}

utils::Result<std::vector<utils::UniqueFd>> TakeListeningSockets(int first, int count) {
  std::vector<utils::UniqueFd> fds;
  // All are owned before the first is checked, so an early return below closes the ones not yet
  // reached as well.
  for (int i = 0; i < count; ++i) fds.emplace_back(first + i);
  for (utils::UniqueFd& fd : fds) {
    const int n = fd.get();
    const int flags = ::fcntl(n, F_GETFD);
    // The order matters: the flags must be read before FD_CLOEXEC is added to them, and errno is
    // taken right after the call that failed. The socket checks run only once both calls
    // succeeded.
    std::string why = flags < 0                                     ? utils::SystemErrorText(errno)
                      : ::fcntl(n, F_SETFD, flags | FD_CLOEXEC) < 0 ? utils::SystemErrorText(errno)
                                                                     : unusable(n);
    if (!why.empty()) {
      // A descriptor that is not open is none of ours to close.
      if (flags < 0) fd.release();
      return {{}, Error::New("descriptor " + std::to_string(n) + ": " + why)};
    }
  }
  return {std::move(fds), {}};
}

utils::Result<std::vector<utils::UniqueFd>> TakeSystemdSockets() {
  auto count = PassedSocketCount(std::getenv("LISTEN_PID"), std::getenv("LISTEN_FDS"), ::getpid());
  // The count and any error text, which holds copies of the values, are complete by now; the
  // pointers from getenv must not be used after this.
  for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) ::unsetenv(name);
  if (count.err) return {{}, count.err};
  return TakeListeningSockets(kFirstPassedFd, count.value);
}

}  // namespace corvane::server
