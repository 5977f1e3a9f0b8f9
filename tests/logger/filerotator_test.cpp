/*
 * Drives a rotator against real files and checks what the live file and its numbered copies hold
 * afterwards. Write decides on rotation before it adds the line: when the live file is too large
 * or too old, it becomes number 1, higher numbers move up by one, and the line starts a new live
 * file. The error Write returns converts to false on success, which is why successful calls sit in
 * ASSERT_FALSE.
 */
#include "logger/filerotator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/files.h"

namespace corvane::logger {
namespace {

namespace fs = std::filesystem;

class FileRotatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("corvane-rot");
    dir_ = scratch_->dir().string();
    base_ = scratch_->path("exporter.log");
  }
  void TearDown() override { scratch_.reset(); }

  // The temporary stream is closed at the end of the statement, so the content is in the file
  // before a rotator looks at it.
  static void put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string get(const std::string& path) { return support::ReadFile(path); }
  std::string n(int i) const { return base_ + "." + std::to_string(i); }

  std::optional<support::ScratchDir> scratch_;
  std::string dir_;
  std::string base_;
};

// 9999999 bytes are still under the limit, so the nine bytes of the first line are appended and
// give 10000008. Only then is the file over the limit, and the second write moves it away.
TEST_F(FileRotatorTest, LineThatCrossesTheLimitStaysAndTheNextRotates) {
  put(base_, std::string(9999999, 'x'));
  auto r = NewFileRotator(base_, 10000000, std::chrono::hours(168));
  ASSERT_FALSE(r->Write("line one\n"));
  EXPECT_EQ(fs::file_size(base_), 10000008u);
  EXPECT_FALSE(fs::exists(n(1)));
  ASSERT_FALSE(r->Write("line two\n"));
  EXPECT_EQ(get(base_), "line two\n");
  EXPECT_EQ(fs::file_size(n(1)), 10000008u);
}

TEST_F(FileRotatorTest, RotationShiftsNumberedFiles) {
  struct Case {
    std::string name;
    std::vector<int> present;
    std::map<int, std::string> want;  // number -> content after rotation (0 = live)
    std::vector<int> absent;
  };
  std::vector<Case> cases = {
      {"all present", {1, 2, 3, 4}, {{0, "new\n"}, {1, "live"}, {2, "1"}, {3, "2"}, {4, "3"}}, {5}},
      {"only three", {3}, {{0, "new\n"}, {1, "live"}, {4, "3"}}, {2, 3, 5}},
      {"none", {}, {{0, "new\n"}, {1, "live"}}, {2, 3, 4}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    put(base_, "live");
    // Each file holds its own number as text, so its content shows where it came from. With 1 to 4
    // present, the old 4 is dropped and 3 takes its place. Gaps are not closed: 3 alone moves to
    // 4.
    for (int i : c.present) put(n(i), std::to_string(i));
    auto r = NewFileRotator(base_, 1, std::chrono::hours(1));
    ASSERT_FALSE(r->Write("new\n")) << c.name;
    for (const auto& [i, content] : c.want) EXPECT_EQ(get(i == 0 ? base_ : n(i)), content) << c.name << " " << i;
    for (int i : c.absent) EXPECT_FALSE(fs::exists(n(i))) << c.name << " " << i;
  }
}

TEST_F(FileRotatorTest, OldFileRotatesOnFirstLine) {
  put(base_, "old\n");
  // The write in put sets a fresh modification time, so the times are moved two hours back after
  // it. Four bytes are far from the size limit, which leaves age as the reason to rotate.
  struct utimbuf times {
    .actime = time(nullptr) - 7200, .modtime = time(nullptr) - 7200
  };
  ASSERT_EQ(utime(base_.c_str(), &times), 0);
  auto r = NewFileRotator(base_, 10000000, std::chrono::hours(1));
  ASSERT_FALSE(r->Write("fresh\n"));
  EXPECT_EQ(get(base_), "fresh\n");
  EXPECT_EQ(get(n(1)), "old\n");
}

// The first write finds no file to move, so three writes leave two numbered copies, the newest at
// 1.
TEST_F(FileRotatorTest, ZeroMaxAgeRotatesEveryWriteAfterTheFirst) {
  auto r = NewFileRotator(base_, 10000000, std::chrono::nanoseconds(0));
  ASSERT_FALSE(r->Write("a\n"));
  ASSERT_FALSE(r->Write("b\n"));
  ASSERT_FALSE(r->Write("c\n"));
  EXPECT_EQ(get(base_), "c\n");
  EXPECT_EQ(get(n(1)), "b\n");
  EXPECT_EQ(get(n(2)), "a\n");
}

TEST_F(FileRotatorTest, MissingDirectoryIsCreatedAtSetupAndFileOnFirstLine) {
  std::string nested = dir_ + "/a/b/exporter.log";
  auto r = NewFileRotator(nested, 100, std::chrono::hours(1));
  EXPECT_TRUE(fs::is_directory(dir_ + "/a/b"));
  EXPECT_EQ(fs::status(dir_ + "/a/b").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_FALSE(fs::exists(nested));
  ASSERT_FALSE(r->Write("x\n"));
  EXPECT_EQ(get(nested), "x\n");
}

TEST_F(FileRotatorTest, RecoversAfterAFailedRotation) {
  auto r = NewFileRotator(base_, 1, std::chrono::hours(1));
  ASSERT_FALSE(r->Write("first\n"));
  // A directory where number 4 should go makes the delete fail.
  fs::create_directories(n(4) + "/blocker");
  put(n(1), "1");
  put(n(2), "2");
  put(n(3), "3");
  // The failed call leaves the live file in place and does not store its line: after the next
  // rotation number 1 holds the first line alone, and the second is in neither file.
  utils::Error e = r->Write("second\n");
  ASSERT_TRUE(e);
  EXPECT_NE(e.text().find(n(4)), std::string::npos);
  fs::remove_all(n(4));
  ASSERT_FALSE(r->Write("third\n"));
  EXPECT_EQ(get(base_), "third\n");
  EXPECT_EQ(get(n(1)), "first\n");
}

// A rotation tool renames the file and asks for a reopen (SIGHUP): until
// then lines follow the open file, afterwards they start a new one.
TEST_F(FileRotatorTest, ReopenFollowsAFileMovedAway) {
  auto r = NewFileRotator(base_, 1000, std::chrono::hours(1));
  ASSERT_FALSE(r->Write("a\n"));
  fs::rename(base_, dir_ + "/moved");
  ASSERT_FALSE(r->Write("b\n"));
  r->Reopen();
  ASSERT_FALSE(r->Write("c\n"));
  EXPECT_EQ(get(dir_ + "/moved"), "a\nb\n");
  EXPECT_EQ(get(base_), "c\n");
}

TEST_F(FileRotatorTest, DeviceIsWrittenButNeverRotated) {
  // /dev/full is older than the age limit and fails every write; it must
  // report the failure and stay where it is.
  auto r = NewFileRotator("/dev/full", 1, std::chrono::nanoseconds(0));
  for (int i = 0; i < 2; ++i) {
    utils::Error e = r->Write("x\n");
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find("/dev/full"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_FALSE(fs::exists("/dev/full.1"));
}

}  // namespace
}  // namespace corvane::logger
