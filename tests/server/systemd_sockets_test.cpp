/*
 * Tests how a process takes over listening sockets passed by systemd. The first test feeds
 * environment values straight to the parser. The socket tests build real descriptors with small
 * helpers, put them at fixed numbers with placeAt, and check what TakeListeningSockets returns and
 * which descriptors stay open. The last test goes through the process environment itself.
 */
#include "server/systemd_sockets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace corvane::server {
namespace {

TEST(PassedSocketCount, OnlyWhatSystemdPassedToThisProcess) {
  const struct {
    const char* pid;
    const char* fds;
    int count;  // 0: refused with `text`
    const char* text;
  } cases[] = {
      {"42", "1", 1, ""},
      {"42", "3", 3, ""},
      {nullptr, "1", 0, "LISTEN_PID is not set: not started by a socket unit"},
      {"41", "1", 0, "LISTEN_PID is 41, not this process (42)"},
      {"42x", "1", 0, "LISTEN_PID is not a process id: 42x"},
      {"", "1", 0, "LISTEN_PID is not a process id: "},
      {"42", nullptr, 0, "LISTEN_FDS is not set"},
      {"42", "0", 0, "LISTEN_FDS is 0: no socket passed"},
      {"42", "-1", 0, "LISTEN_FDS is not a count: -1"},
      {"42", " 2", 0, "LISTEN_FDS is not a count:  2"},
      {"42", "99999999999999999999", 0, "LISTEN_FDS is not a count: 99999999999999999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pid ? c.pid : "(unset)") + " " + (c.fds ? c.fds : "(unset)"));
    // 42 stands in for the process's own id, so "41" is a well-formed id that belongs to another
    // process, while "42x" fails as a number.
    auto got = PassedSocketCount(c.pid, c.fds, 42);
    EXPECT_EQ(got.value, c.count);
    EXPECT_EQ(got.err.text(), c.text);
  }
}

// Moves `fd` to `at`, where the test places what systemd would pass.
void placeAt(int fd, int at) {
  // dup2 leaves close-on-exec off on the copy, so a test that finds the flag at `at` knows the
  // code under test set it.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, at), at);
  ::close(fd);
}

// The port stays 0, so the kernel picks a free one and several of these sockets can be bound at
// once.
int tcpSocket(int type, bool listening) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  if (listening && ::listen(fd, 4) != 0) return -1;
  return fd;
}

int unixListening() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // An abstract name, so nothing is left on disk.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = "corvane-passed-" + std::to_string(::getpid());
  name.copy(addr.sun_path + 1, sizeof addr.sun_path - 2);
  // The zero byte at sun_path[0] marks the name as abstract, and the length must end with the
  // name, or trailing zeros would count as part of it. For pid 42 the name has 17 characters,
  // giving the path offset + 1 + 17.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, 4) != 0) return -1;
  return fd;
}

int pipeEnd() {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::close(ends[1]);
  return ends[0];
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// Far above the numbers the kernel hands out first, so dup2 does not replace a descriptor in use.
constexpr int kFirst = 300;

TEST(TakeListeningSockets, TakesListeningTcpSocketsCloseOnExec) {
  placeAt(tcpSocket(SOCK_STREAM, true), kFirst);
  placeAt(tcpSocket(SOCK_STREAM, true), kFirst + 1);
  auto got = TakeListeningSockets(kFirst, 2);
  ASSERT_FALSE(got.err) << got.err.text();
  ASSERT_EQ(got.value.size(), 2u);
  for (const auto& fd : got.value) EXPECT_TRUE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC) << fd.get();
  // Destroying the returned owners must close the descriptors.
  got.value.clear();
  EXPECT_FALSE(isOpen(kFirst));
}

TEST(TakeListeningSockets, RefusesWhatCannotBeListenedOnAndClosesTheRest) {
  const struct {
    const char* kind;
    std::function<int()> make;  // -1: nothing open there
    const char* why;
  } cases[] = {
      {"udp", [] { return tcpSocket(SOCK_DGRAM, false); }, "not a stream socket"},
      {"bound only", [] { return tcpSocket(SOCK_STREAM, false); }, "not listening"},
      {"unix", unixListening, "not an IPv4 or IPv6 socket"},
      {"pipe", pipeEnd, "not a socket"},
      {"closed", [] { return -1; }, "bad file descriptor"},
  };
  // Descriptor 300 is good in each round and 301 is the bad one, so the error must name 301 and
  // the good socket must be closed too. The udp socket is not listening either; its expected text
  // shows that the type is checked first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    placeAt(tcpSocket(SOCK_STREAM, true), kFirst);
    if (const int fd = c.make(); fd >= 0) placeAt(fd, kFirst + 1);
    auto got = TakeListeningSockets(kFirst, 2);
    EXPECT_EQ(got.err.text(), "descriptor " + std::to_string(kFirst + 1) + ": " + c.why);
    EXPECT_FALSE(isOpen(kFirst));
    EXPECT_FALSE(isOpen(kFirst + 1));
  }
}

TEST(TakeSystemdSockets, UnsetsTheVariablesEvenWhenNothingUsableWasPassed) {
  const std::string self = std::to_string(::getpid());
  ::setenv("LISTEN_PID", self.c_str(), 1);
  ::setenv("LISTEN_FDS", "0", 1);
  ::setenv("LISTEN_FDNAMES", "web", 1);
  // LISTEN_PID matches this process, so the refusal comes from the count.
  EXPECT_EQ(TakeSystemdSockets().err.text(), "LISTEN_FDS is 0: no socket passed");
  for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) EXPECT_EQ(std::getenv(name), nullptr) << name;
  EXPECT_EQ(TakeSystemdSockets().err.text(), "LISTEN_PID is not set: not started by a socket unit");
}

}  // namespace
}  // namespace corvane::server
