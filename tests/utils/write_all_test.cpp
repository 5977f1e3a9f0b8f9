/*
 * Checks WriteAll and UniqueFd on real pipes: that long data arrives whole, that failures come
 * back as errno values, and that a descriptor has one owner and is closed once.
 */
#include "utils/write_all.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "utils/unique_fd.h"

namespace corvane::utils {
namespace {

// More than a pipe holds at once, so the writes come back short and the
// rest must follow.
TEST(WriteAll, WritesEverythingThroughShortWrites) {
  Pipe p;
  ASSERT_EQ(p.open(), 0);
  const std::string data(1 << 20, 'x');
  std::string got;
  // The reader must already run while WriteAll works, or the writer would block forever on a full
  // pipe.
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(p.read.get(), buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_EQ(WriteAll(p.write.get(), data), 0);
  // Closing the write end gives the reader its end of file; without it, join would never return.
  p.write.reset();
  reader.join();
  EXPECT_EQ(got, data);
}

TEST(WriteAll, ReportsTheFailingWrite) {
  Pipe p;
  ASSERT_EQ(p.open(), 0);
  p.read.reset();
  // By default SIGPIPE would end the test process before write could return EPIPE.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteAll(p.write.get(), "x"), EPIPE);
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(WriteAll(-1, "x"), EBADF);
  // Empty data needs no write, so even a bad descriptor goes unnoticed.
  EXPECT_EQ(WriteAll(-1, ""), 0);
}

TEST(UniqueFd, ClosesOnceAndReportsTheClose) {
  Pipe p;
  ASSERT_EQ(p.open(), 0);
  const int fd = p.read.get();
  UniqueFd moved = std::move(p.read);
  EXPECT_FALSE(p.read);
  EXPECT_EQ(moved.get(), fd);
  EXPECT_EQ(moved.close(), 0);
  EXPECT_FALSE(moved);
  EXPECT_EQ(moved.close(), 0);  // nothing left to close
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";

  UniqueFd bogus(1 << 20);
  EXPECT_EQ(bogus.close(), EBADF);
  EXPECT_FALSE(bogus);
}

}  // namespace
}  // namespace corvane::utils
