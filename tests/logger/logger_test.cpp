/*
 * Tests the logger as a whole: level filtering in the macros, level names, capturing, and output
 * to standard output and a rotated file. Init selects the level and the file, the LOG macros send
 * records on, and a Capture collects them for as long as it lives. This state is shared by the
 * process, so tests that pass a rotator call ResetForTesting before it goes out of scope.
 */
#include "logger/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "logger/capture.h"
#include "logger/filerotator.h"
#include "support/files.h"

namespace corvane::logger {
namespace {

TEST(LoggerTest, RecordsBelowLevelAreNotEvaluated) {
  Capture cap(Level::Info);
  std::atomic<int> evaluated{0};
  auto expensive = [&] {
    ++evaluated;
    return std::string("x");
  };
  // Arguments of a macro below the level must not run, whether they stand in the fields or in the
  // message, so the counter reaches 1 rather than 3.
  LOG_DEBUG("hidden", {{"k", expensive()}});
  LOG_DEBUG(expensive());
  LOG_INFO("shown", {{"k", expensive()}});
  EXPECT_EQ(evaluated.load(), 1);
  EXPECT_EQ(cap.messages(), std::vector<std::string>{"shown"});
}

TEST(LoggerTest, LevelParsing) {
  struct Case {
    std::string text;
    Level want;
    bool warns;
  };
  // The names debug, info and warn are accepted in upper or mixed case too. Other text, even
  // error, which is a level of its own, falls back to warn.
  std::vector<Case> cases = {
      {"debug", Level::Debug, false}, {"INFO", Level::Info, false},   {"Warn", Level::Warn, false},
      {"warning", Level::Warn, true}, {"error", Level::Warn, true},   {"", Level::Warn, true},
  };
  for (const auto& c : cases) {
    // Created before Init so that it also catches the warnings Init itself logs.
    Capture cap(Level::Trace);
    Init(nullptr, c.text);
    EXPECT_EQ(level(), c.want) << c.text;
    auto msgs = cap.messages();
    if (c.warns) {
      std::string lower = c.text;
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
      ASSERT_EQ(msgs.size(), 2u) << c.text;
      EXPECT_EQ(msgs[0], "unknown log level: " + lower + ", use default level: warn");
      EXPECT_EQ(msgs[1], "support level is [debug,info,warn]");
    } else {
      EXPECT_TRUE(msgs.empty()) << c.text;
    }
  }
}

TEST(LoggerTest, CaptureKeepsKindsAndText) {
  Capture cap;
  utils::Error err = utils::Error::New("bad");
  LOG_ERROR("Failed", {{"error", err}, {"n", 3}, {"duration_ms", std::int64_t{12}}, {"pct", 12.5}});
  auto recs = cap.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, Level::Error);
  EXPECT_EQ(recs[0].field("error")->kind, Kind::Error);
  EXPECT_EQ(recs[0].text("error"), "bad");
  EXPECT_EQ(recs[0].field("n")->kind, Kind::Int);
  EXPECT_EQ(recs[0].field("duration_ms")->kind, Kind::Int64);
  EXPECT_EQ(recs[0].text("pct"), "12.5");
}

// A capture is one more output: the phase's own keeps getting every record.
TEST(LoggerTest, CaptureAddsToTheOutputsInsteadOfReplacingThem) {
  support::ScratchDir dir("corvane-log");
  const std::string path = dir.path("exporter.log");
  auto rotator = NewFileRotator(path, 1LL << 40, std::chrono::hours(1));
  Init(rotator.get(), "info");
  {
    Capture outer(Level::Info);
    {
      Capture inner(Level::Info);
      LOG_INFO("Seen by all", {{"n", 1}});
      EXPECT_EQ(inner.messages(), std::vector<std::string>{"Seen by all"});
    }
    LOG_INFO("After the inner capture");
    EXPECT_EQ(outer.messages(), (std::vector<std::string>{"Seen by all", "After the inner capture"}));
  }
  LOG_INFO("After both");
  // Comes before the rotator is destroyed, because Init was given a plain pointer to it.
  ResetForTesting();
  const std::string file = support::ReadFile(path);
  for (const char* message : {"n=1  Seen by all\n", "  After the inner capture\n", "  After both\n"}) {
    EXPECT_NE(file.find(message), std::string::npos) << message << " in\n" << file;
  }
}

// Runs `body` with standard output redirected into a file and returns what
// was written there.
std::string captureStdout(const std::function<void()>& body) {
  char path[] = "/tmp/corvane-stdout-XXXXXX";
  int fd = mkstemp(path);
  // Text buffered earlier must reach the real output before the descriptor is switched.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  body();
  // Without this flush, text still buffered would come out after the switch back and miss the
  // file.
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fd);
  std::string written = support::ReadFile(path);
  unlink(path);
  return written;
}

TEST(LoggerTest, ConfiguredPhaseWritesWholeLinesFromManyThreadsToStdoutAndFile) {
  support::ScratchDir dir("corvane-log");
  std::string path = dir.path("sub/exporter.log");
  auto rotator = NewFileRotator(path, 1LL << 40, std::chrono::hours(1));
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::string out = captureStdout([&] {
    Init(rotator.get(), "debug");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        // The 200 equal letters belong to one thread, 'a' to thread 0 and 'h' to thread 7, so text
        // from two threads mixed in one line can be seen.
        std::string payload(200, static_cast<char>('a' + t));
        for (int i = 0; i < kPerThread; ++i) LOG_INFO("Concurrent line", {{"thread", t}, {"i", i}, {"payload", payload}});
      });
    }
    for (auto& th : threads) th.join();
    LogOutput("Shutting down server...");
    ResetForTesting();
  });
  setLevel(Level::Info);
  // Group 3 is the thread digit and group 4 the first payload letter, which must repeat 199 times.
  // The range a to h fits eight threads, so a larger kThreads needs a wider pattern.
  std::regex line(
      R"(\[INFO\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)  \[tests/logger/logger_test\.cpp:\d+\]: )"
      R"(thread=(\d) i=\d+ payload=([a-h])\4{199}  Concurrent line)");
  auto check = [&](const std::string& text, bool hasOutputPrefix) {
    std::istringstream in(text);
    std::string l;
    int count = 0;
    while (std::getline(in, l)) {
      if (l.find("Concurrent line") == std::string::npos) continue;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, line)) << l;
      EXPECT_EQ(m[3].str()[0] - '0', m[4].str()[0] - 'a');
      ++count;
    }
    EXPECT_EQ(count, kThreads * kPerThread);
    // On standard output the text of LogOutput is followed directly by the next [INFO] line; in
    // the file it ends a line.
    EXPECT_NE(text.find(hasOutputPrefix ? "Shutting down server...[INFO]" : "Shutting down server...\n"),
              std::string::npos);
  };
  check(out, true);
  check(support::ReadFile(path), false);
}

}  // namespace
}  // namespace corvane::logger
