/*
 * Checks how the environment file of sbd is read, in two stages. The fixture tests hand the same
 * text to systemd's own parser and to parseEnvironmentFile, first from a table and then from
 * random files, and compare the outcomes; one more test pins the single intended difference, an
 * open quote. The SbdConfigValues tests need no systemd: they run parseSbdConfig on whole files
 * and compare the devices, times and defaults, or the error text, with fixed expectations.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "collectors/sbd/env_file.h"
#include "collectors/sbd/reader_config.h"
#include "collectors/sbd/systemd_env_file.h"
#include "support/files.h"

namespace corvane::collectors::sbd {
namespace {

using testing::SystemdEnvFile;

// Corvane's reading of `text` beside systemd's: the same variables, and a
// refusal exactly where systemd loads nothing.
void expectSystemdReading(const SystemdEnvFile& systemd, const support::ScratchDir& dir, const std::string& text) {
  // Each text overwrites the same scratch file "env", since systemd's side takes a path while
  // Corvane's side takes the text itself.
  const auto want = systemd.load(dir.write("env", text));
  const auto got = parseEnvironmentFile(text);
  // A negative rc is systemd's refusal. Only whether both refuse is compared, not why; the two
  // reasons are printed when they disagree.
  EXPECT_EQ(static_cast<bool>(got.err), want.rc < 0) << "systemd: " << want.rc << ", corvane: " << got.err.text();
  if (!got.err) {
    EXPECT_EQ(got.value, want.vars);
  }
}

class SystemdEnvironmentFile : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests below may use systemd_
  // without a null check.
  void SetUp() override {
    std::string why;
    systemd_ = SystemdEnvFile::get(why);
    if (!systemd_) GTEST_SKIP() << "systemd's parser is not here: " << why;
  }
  const SystemdEnvFile* systemd_ = nullptr;
  support::ScratchDir dir_;
};

TEST_F(SystemdEnvironmentFile, ReadsAsSystemdDoes) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because the last row holds a NUL byte: its explicit
    // length of 10 keeps the "y" and line end after the NUL, where a C string would stop at 7.
    std::string text;
  };
  // The rows carry no expected values: systemd's answer at run time is the expectation. A new row
  // therefore needs only a name and a text, but must not leave a quote open, which the two parsers
  // treat differently.
  const Case cases[] = {
      {"a comment after a value is part of it", "SBD_DEVICE=/dev/loop0 # LUN\n"},
      {"a quoted value followed by a comment", "SBD_DEVICE=\"/dev/a;/dev/b\" # the disks\n"},
      {"export makes another key", "export SBD_DEVICE=/dev/sdb1\nSBD_PACEMAKER=yes\n"},
      {"a time with a unit", "SBD_WATCHDOG_TIMEOUT=5s\n"},
      {"a stray line and a key that is no name", "SBD_DEVICE /dev/sdb1\n1X=2\nA-B=3\n=x\nSBD_OPTS=-W\n"},
      {"comments of both kinds, blank lines", "# SBD_DEVICE=/dev/old\n\n  ; SBD_OPTS=x\n\t\nSBD_PACEMAKER=yes\n"},
      {"a comment continued by a backslash", "# old \\\nSBD_DEVICE=/dev/hidden\nSBD_PACEMAKER=yes\n"},
      {"a # inside a word", "SBD_DEVICE=/dev/disk#1\n"},
      {"blanks around key, sign and value", "  SBD_DEVICE \t=  /dev/a  b \t\n"},
      {"quoted pieces joined, blanks between dropped", "A='x y'  \"z\"  w  \nB=\"a\"'b'\n"},
      {"a quote inside a word is a character", "A=it's\nB=a\"b\"c\n"},
      {"escapes in double quotes", "A=\"\\$x \\`y\\` \\\" \\\\ \\n \\q\"\n"},
      {"no escapes in single quotes", "A='\\n\\'\n"},
      {"escapes outside quotes", "A=a\\ \\#b\\\\  \nB=\\\"\n"},
      {"continued lines", "A=one\\\ntwo\nB=\"x\\\ny\"\nC='p\nq'\n"},
      {"CRLF line ends", "SBD_DEVICE=/dev/sdb1\r\nSBD_WATCHDOG_TIMEOUT=15\r\n"},
      {"a backslash before CRLF", "A=a\\\r\nB=2\r\n"},
      {"a CR inside double quotes after a backslash", "A=\"x\\\ry\"\n"},
      {"the later assignment wins", "SBD_DEVICE=/dev/a\nSBD_DEVICE=/dev/b\n"},
      {"empty values", "A=\nB=  \nC=\"\"\n"},
      {"no line end at the end", "A=1\nB=x  "},
      {"a backslash ends the file", "A=x\\"},
      {"a key ends the file", "A=1\nexport"},
      {"empty file", ""},
      {"UTF-8 in a value", "SBD_DEVICE=/dev/disk/by-id/caf\xc3\xa9\n"},
      {"invalid UTF-8 in a value", "A=1\nSBD_DEVICE=/dev/\xff\n"},
      {"invalid UTF-8 in a skipped key", "SBD_DEVICE=/dev/a\n\xff=1\n"},
      {"invalid UTF-8 in a line without '='", "STRAY\xff\nA=1\n"},
      {"invalid UTF-8 in a comment", "# \xff\nA=1\n"},
      {"a noncharacter", "A=\xef\xbf\xbe\n"},
      {"another noncharacter", "A=\xef\xb7\x90\n"},
      {"an overlong form", "A=\xc0\xaf\n"},
      {"a NUL byte", std::string("A=1\n# x\0y\n", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectSystemdReading(*systemd_, dir_, c.text);
  }
}

// Files of lines made at random of the characters that matter to the
// parser: whatever the table above missed.
TEST_F(SystemdEnvironmentFile, ReadsMixedUpFilesAsSystemdDoes) {
  // Besides plain names, the keys include ones that turn the line into something else: a comment
  // sign, a trailing backslash that escapes what follows, and no key at all.
  const std::vector<std::string> keys{"SBD_DEVICE", "A", "1X", "export A", " A ", "#A", ";", "A\\", ""};
  const std::vector<std::string> pieces{" ", "\t", "#", ";", "\"", "'", "\\", "$", "`", "=", "/dev/a", "x",
                                        "\xc3\xa9", "\n", "\r", "\r\n"};
  // The seed is fixed, so with the same standard library every run makes the same files and a
  // failure can be repeated.
  std::mt19937 random(40);
  const auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::uniform_int_distribution<int> count(0, 6);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // A draw of 0 to 6 halved gives 0 to 3, and the loop counts down through zero, so a file has
    // one to four rounds of key and pieces. A round lacks its "=" or its line end in two of seven
    // draws, which runs it into the next one.
    for (int line = count(random) / 2; line >= 0; --line) {
      text += pick(keys) + (count(random) < 5 ? "=" : "");
      for (int n = count(random); n > 0; --n) text += pick(pieces);
      text += count(random) < 5 ? "\n" : "";
    }
    // An open quote is refused on purpose (below): such a file gets its closing quotes.
    for (int closing = 0; closing < 4; ++closing) {
      const std::string err = parseEnvironmentFile(text).err.text();
      if (err.find("unterminated") == std::string::npos) break;
      text += err.find("double") != std::string::npos ? "\"" : "'";
    }
    SCOPED_TRACE(::testing::PrintToString(text));
    expectSystemdReading(*systemd_, dir_, text);
    // EXPECT failures do not end the test by themselves; stopping here leaves one failing file in
    // the output instead of possibly thousands.
    if (HasFailure()) break;
  }
}

// systemd closes an open quote at the end of the file, so every line after
// it becomes part of one value. Corvane refuses such a file instead.
TEST_F(SystemdEnvironmentFile, AnOpenQuoteIsRefusedWhereSystemdTakesTheRestOfTheFile) {
  const std::string text = "SBD_DEVICE=\"/dev/sdb1\nSBD_WATCHDOG_TIMEOUT=5\n";
  const auto systemd = systemd_->load(dir_.write("env", text));
  ASSERT_EQ(systemd.rc, 0);
  // The value runs on through both line ends, so the watchdog timeout is swallowed by the device
  // string and would go unnoticed.
  EXPECT_EQ(systemd.vars.at("SBD_DEVICE"), "/dev/sdb1\nSBD_WATCHDOG_TIMEOUT=5\n");
  // The error names the line where the quote was opened, not the end of the file where its absence
  // shows.
  EXPECT_EQ(parseEnvironmentFile(text).err.text(), "line 1: unterminated double quote");
}

// What sbd makes of the variables systemd hands it.
TEST(SbdConfigValues, AsSbdReadsThem) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> devices;
    std::optional<std::int64_t> watchdog;
    // The members from here on default to what sbd uses when a variable is unset, so rows give
    // them only where the file changes them.
    std::string watchdogDevice = "/dev/watchdog";
    std::string delayStart = "no";
    std::string timeoutAction = "flush,reboot";
  };
  // Times are cut to whole seconds: 1500ms gives 1 and 2500000us gives 2. For the delay start, a
  // result of zero means no delay, so 500ms becomes "no" while 2m becomes "120".
  const Case cases[] = {
      {"defaults", "SBD_PACEMAKER=yes\n", {}, {}},
      {"a device string sbd cannot open is kept whole", "SBD_DEVICE=/dev/loop0 # LUN\n", {"/dev/loop0 # LUN"}, {}},
      {"a comment after quoted devices", "SBD_DEVICE=\"/dev/a;/dev/b\" # c\n", {"/dev/a", "/dev/b# c"}, {}},
      {"export: sbd gets no device", "export SBD_DEVICE=/dev/sdb1\n", {}, {}},
      {"blanks only: unset", "SBD_DEVICE=\"  \"\nSBD_WATCHDOG_DEV=' '\nSBD_TIMEOUT_ACTION=\" \"\n", {}, {}},
      {"blanks before a value dropped", "SBD_WATCHDOG_DEV=\" /dev/watchdog1\"\n", {}, {}, "/dev/watchdog1"},
      {"seconds", "SBD_WATCHDOG_TIMEOUT=5\n", {}, 5},
      {"seconds with a unit", "SBD_WATCHDOG_TIMEOUT=5s\n", {}, 5},
      {"blanks around the number", "SBD_WATCHDOG_TIMEOUT=\" 7 sec \"\n", {}, 7},
      {"milliseconds, rounded down", "SBD_WATCHDOG_TIMEOUT=1500ms\n", {}, 1},
      {"minutes", "SBD_WATCHDOG_TIMEOUT=2min\n", {}, 120},
      {"hours, upper case", "SBD_WATCHDOG_TIMEOUT=1H\n", {}, 3600},
      {"microseconds", "SBD_WATCHDOG_TIMEOUT=2500000us\n", {}, 2},
      {"a fraction's integer part", "SBD_WATCHDOG_TIMEOUT=1.9s\n", {}, 1},
      {"delay start: yes", "SBD_DELAY_START=yes\n", {}, {}, "/dev/watchdog", "yes"},
      {"delay start: on", "SBD_DELAY_START=On\n", {}, {}, "/dev/watchdog", "yes"},
      {"delay start: no", "SBD_DELAY_START=0\n", {}, {}, "/dev/watchdog", "no"},
      {"delay start: seconds", "SBD_DELAY_START=90\n", {}, {}, "/dev/watchdog", "90"},
      {"delay start: a time", "SBD_DELAY_START=2m\n", {}, {}, "/dev/watchdog", "120"},
      {"delay start: under a second", "SBD_DELAY_START=500ms\n", {}, {}, "/dev/watchdog", "no"},
      {"delay start: no time", "SBD_DELAY_START=maybe\n", {}, {}, "/dev/watchdog", "no"},
      {"watchdog and action", "SBD_WATCHDOG_DEV=/dev/null\nSBD_TIMEOUT_ACTION=noflush,off\n", {}, {}, "/dev/null",
       "no", "noflush,off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseSbdConfig(c.text);
    // An unexpected error ends the whole test here, so the rows after it are not run.
    ASSERT_FALSE(got.err) << got.err.text();
    EXPECT_EQ(got.value.devices, c.devices);
    EXPECT_EQ(got.value.watchdogTimeoutSeconds, c.watchdog);
    EXPECT_EQ(got.value.watchdogDevice, c.watchdogDevice);
    EXPECT_EQ(got.value.delayStart, c.delayStart);
    EXPECT_EQ(got.value.timeoutAction, c.timeoutAction);
  }
}

TEST(SbdConfigValues, RefusesWhatSystemdLoadsNothingOfAndTimesSbdCannotRead) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"A=1\nSBD_DEVICE=/dev/\xff\n", "line 2: invalid UTF-8 in an assignment (systemd loads none of such a file)"},
      {std::string("A=1\n\nB=\0\n", 9), "line 3: a NUL byte (systemd loads none of such a file)"},
      {"SBD_WATCHDOG_TIMEOUT=5x\n", "SBD_WATCHDOG_TIMEOUT is not a number of seconds: \"5x\""},
      {"SBD_WATCHDOG_TIMEOUT=.\n", "SBD_WATCHDOG_TIMEOUT is not a number of seconds: \".\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseSbdConfig(c.text).err.text(), c.error);
  }
}

}  // namespace
}  // namespace corvane::collectors::sbd
