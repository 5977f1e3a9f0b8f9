/*
 * Fixes the exact text the formatters make from one record, in three forms: console text with
 * key=value pairs, a coloured short form and a bracketed line format. Tests build a Rec, turn it
 * into a RecordView stamped with one fixed time, and compare the result with a literal. The
 * console form sorts fields by key and quotes values where needed, while the line form keeps the
 * given order, adds no quotes and leaves out some kinds. Local time enters the output, so the
 * fixture sets the zone before each test.
 */
#include "logger/format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace corvane::logger {
namespace {

using std::chrono::system_clock;

// 2024-03-05T08:07:06.120Z
const system_clock::time_point kTime =
    system_clock::time_point(std::chrono::seconds(1709626026)) + std::chrono::milliseconds(120);

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied because a later setenv may invalidate the pointer from getenv.
    savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  // An unset TZ is kept apart from an empty one, since unset means the system's zone and empty
  // means UTC. The tzset call makes the C library take over the restored value.
  void TearDown() override {
    if (savedTz_) {
      setenv("TZ", savedTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> savedTz_;
};

// A record that owns its fields, so cases can be kept in tables.
struct Rec {
  Level level;
  std::string message;
  std::vector<Field> fields;
  const char* file = nullptr;
  int line = 0;

  // Stamps the fixed kTime so that output can be compared literally. Callers keep the Rec in a
  // variable or table while its view is in use.
  RecordView view() const {
    RecordView r;
    r.level = level;
    r.message = message;
    r.fields = fields;
    r.file = file;
    r.line = line;
    r.time = kTime;
    return r;
  }
};

Rec record(Level level, std::string_view msg, std::vector<Field> fields) {
  return Rec{level, std::string(msg), std::move(fields)};
}

TEST_F(FormatTest, ConsoleFormatSortsFieldsAndQuotesWhereNeeded) {
  utils::Error err = utils::Error::New("boom <x>");
  struct Case {
    std::string name;
    Rec r;
    bool withTime;
    std::string want;
  };
  Map stats{{"remote", 1}, {"member", 2}};
  List issues{"unclean", "pending"};
  std::vector<Case> cases = {
      {"plain", record(Level::Info, "Configuration loaded successfully", {{"config_file", "/etc/x.yaml"}}), false,
       "level=info msg=\"Configuration loaded successfully\" config_file=/etc/x.yaml\n"},
      {"warn is warning, keys sorted", record(Level::Warn, "Bad", {{"zeta", 1}, {"alpha", true}}), false,
       "level=warning msg=Bad alpha=true zeta=1\n"},
      {"empty message dropped", record(Level::Debug, "", {{"k", "v w"}}), false, "level=debug k=\"v w\"\n"},
      {"error by text, escapes", record(Level::Error, "Failed", {{"error", err}, {"q", "a\"b\\\n"}}), false,
       "level=error msg=Failed error=\"boom <x>\" q=\"a\\\"b\\\\\\n\"\n"},
      {"kinds", record(Level::Info, "K", {{"d", 1.5}, {"big", 1e6}, {"i64", std::int64_t{7}}, {"dur", std::chrono::seconds(90)}}),
       false, "level=info msg=K big=1e+06 d=1.5 dur=1m30s i64=7\n"},
      {"map and list", record(Level::Info, "M", {{"stats", stats}, {"issues", issues}}), false,
       "level=info msg=M issues=\"[unclean pending]\" stats=\"map[member:2 remote:1]\"\n"},
      {"start-up phase adds time", record(Level::Info, "collector.crm_mon", {}), true,
       "time=\"2024-03-05T08:07:06Z\" level=info msg=collector.crm_mon\n"},
      {"bare characters", record(Level::Info, "a-b.c_d/e@f^g+h", {}), false, "level=info msg=a-b.c_d/e@f^g+h\n"},
      {"negative zero keeps its sign", record(Level::Info, "Z", {{"v", -0.0}}), false, "level=info msg=Z v=-0\n"},
      // Characters pass; stray bytes and characters a terminal would not
      // show (C1 controls, soft hyphen, line and paragraph separators, BOM) are escaped.
      {"text that is not printable as it is",
       record(Level::Info, "U",
              {{"ok", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
               {"stray", "a\xff\xc3(\xe2\x82"},
               {"hidden", "\xc2\x85\xc2\xa0\xc2\xa1\xc2\xad\xe2\x80\xa8\xe2\x80\xa9\xef\xbb\xbf"}}),
       false,
       "level=info msg=U hidden=\"\\u0085\\u00a0\xc2\xa1\\u00ad\\u2028\\u2029\\ufeff\" "
       "ok=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\" stray=\"a\\xff\\xc3(\\xe2\\x82\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatConsole(c.r.view(), c.withTime), c.want) << c.name;
  }
}

// Level names are cut to four letters, and the last argument is shown as [0003] when the second is
// true. A short message is padded to 44 columns: 17 characters of collector.crm_mon plus 27
// spaces. The first message has 50 characters and gets no padding.
TEST_F(FormatTest, ColouredShortForm) {
  auto r = record(Level::Warn, "Config file not found, using default configuration", {{"config_file", "/x y"}});
  EXPECT_EQ(formatConsoleColored(r.view(), false, 0),
            "\x1b[33mWARN\x1b[0m Config file not found, using default configuration"
            " \x1b[33mconfig_file\x1b[0m=\"/x y\"\n");
  auto s = record(Level::Info, "collector.crm_mon", {});
  EXPECT_EQ(formatConsoleColored(s.view(), true, 3), "\x1b[36mINFO\x1b[0m[0003] collector.crm_mon" + std::string(27, ' ') + "\n");
  auto e = record(Level::Error, "x", {});
  EXPECT_EQ(formatConsoleColored(e.view(), false, 0).substr(0, 13), "\x1b[31mERRO\x1b[0m");
  auto d = record(Level::Debug, "x", {});
  EXPECT_EQ(formatConsoleColored(d.view(), false, 0).substr(0, 13), "\x1b[37mDEBU\x1b[0m");
}

// Fields keep the order they were given in. The Int64 value, the double, the map and the duration
// are dropped, even though the Int status is printed.
TEST_F(FormatTest, LineFormatPrintsOnlyTextIntBoolTimeAndError) {
  utils::Error err = utils::Error::New("rate limited");
  Map m{{"a", 1}};
  auto r = record(Level::Error, "Request failed",
                  {{"method", "GET"}, {"status", 429}, {"error", err}, {"duration_ms", std::int64_t{3}},
                   {"ok", false}, {"pct", 80.0}, {"m", m}, {"d", std::chrono::seconds(1)}});
  r.file = "src/server/request.cpp";
  r.line = 42;
  EXPECT_EQ(formatLine(r.view()),
            "[ERROR] 2024-03-05T08:07:06.12Z  [src/server/request.cpp:42]: method=GET status=429 error=rate limited "
            "ok=false  "
            "Request failed\n");
}

// Each printed field ends with a space and one more space stands before the message, so without
// fields two spaces follow the colon. Text such as %levelname% in a message is not expanded.
TEST_F(FormatTest, LineFormatEdgeForms) {
  auto r = record(Level::Warn, "%levelname% stays %extends%", {});
  r.file = "a.cpp";
  r.line = 1;
  EXPECT_EQ(formatLine(r.view()), "[WARNING] 2024-03-05T08:07:06.12Z  [a.cpp:1]:  %levelname% stays %extends%\n");

  auto noCaller = record(Level::Info, "m", {{"k", "v"}});
  EXPECT_EQ(formatLine(noCaller.view()), "[INFO] 2024-03-05T08:07:06.12Z  : k=v  m\n");

  Time parsed = Time::At(system_clock::time_point(std::chrono::seconds(1709626026)));
  // The second and third members add the m=+ suffix: 1500000001 ns print as 1.500000001. The value
  // from Time::At prints without it.
  Time clock{kTime, true, std::chrono::nanoseconds(1500000001)};
  auto t = record(Level::Warn, "T", {{"parsed_time", parsed}, {"current_time", clock}});
  EXPECT_EQ(formatLine(t.view()),
            "[WARNING] 2024-03-05T08:07:06.12Z  : parsed_time=2024-03-05 08:07:06 +0000 UTC "
            "current_time=2024-03-05 08:07:06.12 +0000 UTC m=+1.500000001  T\n");
}

// Text from outside never breaks a line, moves the terminal or runs on.
TEST_F(FormatTest, OutsideTextIsEscapedAndCut) {
  const std::string forged = "/x\n[ERROR] 2026-01-01T00:00:00Z  [src/forged.cpp:1]: forged=1  Injected line";
  struct Case {
    std::string value;
    std::string line;     // as formatLine prints it
    std::string console;  // as formatConsole prints it
  };
  // Line breaks, control bytes and overlong values are treated alike in both forms. Quotes and
  // backslashes are escaped only in the console form, where the value itself stands in quotes. Of
  // 5000 bytes 1024 are kept, so 3976 are reported as cut.
  const Case cases[] = {
      {forged, "/x\\n[ERROR] 2026-01-01T00:00:00Z  [src/forged.cpp:1]: forged=1  Injected line",
       "\"/x\\n[ERROR] 2026-01-01T00:00:00Z  [src/forged.cpp:1]: forged=1  Injected line\""},
      {"a\rb\x1b[31mc", "a\\rb\\x1b[31mc", "\"a\\rb\\x1b[31mc\""},
      {std::string("a\0b", 3), "a\\x00b", "\"a\\x00b\""},
      {"back\\slash \"quoted\"", "back\\slash \"quoted\"", "\"back\\\\slash \\\"quoted\\\"\""},
      {std::string(5000, 'h'), std::string(1024, 'h') + "...[3976 bytes cut]",
       "\"" + std::string(1024, 'h') + "...[3976 bytes cut]\""},
  };
  for (const Case& c : cases) {
    auto r = record(Level::Debug, "Request not authenticated", {{"path", c.value}});
    EXPECT_EQ(formatLine(r.view()), "[DEBUG] 2024-03-05T08:07:06.12Z  : path=" + c.line + "  Request not authenticated\n");
    EXPECT_EQ(formatConsole(r.view(), false), "level=debug msg=\"Request not authenticated\" path=" + c.console + "\n");
  }
}

TEST_F(FormatTest, LocalZoneOffsets) {
  // POSIX offsets count west of Greenwich as positive, so -5:30 lies east: 08:07:06 UTC becomes
  // 13:37:06.
  setenv("TZ", "XXX-5:30", 1);
  tzset();
  auto r = record(Level::Info, "m", {});
  EXPECT_EQ(formatLine(r.view()), "[INFO] 2024-03-05T13:37:06.12+05:30  :  m\n");
  EXPECT_EQ(formatConsole(r.view(), true), "time=\"2024-03-05T13:37:06+05:30\" level=info msg=m\n");
  Time parsed = Time::At(kTime);
  auto t = record(Level::Info, "m", {{"t", parsed}});
  EXPECT_EQ(valueText(t.fields.front().value), "2024-03-05 13:37:06.12 +0530 XXX");
}

}  // namespace
}  // namespace corvane::logger
