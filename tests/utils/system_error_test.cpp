/*
 * Checks the texts made from errno values and signal numbers, and the rule for the first letter
 * that lets system messages follow a context such as "open /x: ".
 */
#include "utils/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace corvane::utils {
namespace {

TEST(SystemError, ReadsLikeTheProgramsOwnTexts) {
  // The first letter is lowered unless AsWritten is passed, as the next line does.
  EXPECT_EQ(SystemErrorText(ENOENT), "no such file or directory");
  EXPECT_EQ(SystemErrorText(ENOSPC, FirstLetter::AsWritten), "No space left on device");
  EXPECT_EQ(SystemError("open /x", EISDIR).text(), "open /x: is a directory");
  EXPECT_EQ(SystemError("write /dev/stdout", EPIPE, FirstLetter::AsWritten).text(), "write /dev/stdout: Broken pipe");
}

// A number that names no signal, here 1000, still gets a text that shows the number.
TEST(SystemError, SignalsByTheirDescription) {
  struct Case {
    int signo;
    const char* want;
  } cases[] = {
      {SIGINT, "interrupt"},
      {SIGTERM, "terminated"},
      {SIGKILL, "killed"},
      {1000, "signal 1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(SignalText(c.signo), c.want);
}

// Other libraries' texts get the same first letter; a word in capitals stays.
TEST(SystemError, LowerFirstLetterKeepsCapitalWords) {
  // One capital alone does not count as a capital word, so "X" is lowered, while "SSL" is kept.
  // Empty input comes back empty.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Address already in use", "address already in use"},
      {"end of stream", "end of stream"},
      {"SSL routines failed", "SSL routines failed"},
      {"X", "x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerFirstLetter(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace corvane::utils
