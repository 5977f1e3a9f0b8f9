/*
 * Checks how loadConfig lays a YAML file over an exporter::Config and what it logs while doing so.
 * The table test writes each text to a scratch directory, loads it, and compares the whole
 * configuration and the single log record with what the case expects. The other loading test uses
 * paths that cannot be read as a configuration file and checks that the values already present
 * survive. In both, the log capture is created before the load, so that the records land in it.
 */
#include "config/load_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "utils/read_file.h"
#include "logger/capture.h"
#include "support/files.h"

namespace corvane::config {
namespace {

using namespace std::chrono_literals;
using logger::Capture;
using logger::Kind;
using logger::Level;

// Compares field by field so a failure names the setting. A field added to Config must be added
// here, or the cases below cannot see it change. For ExposedSections, unset and an empty list are
// different values.
void expectSameConfig(const exporter::Config& got, const exporter::Config& want) {
  EXPECT_EQ(got.Logging.Level, want.Logging.Level);
  EXPECT_EQ(got.Logging.LogPath, want.Logging.LogPath);
  EXPECT_EQ(got.Logging.MaxSize, want.Logging.MaxSize);
  EXPECT_EQ(got.Logging.MaxAge, want.Logging.MaxAge);
  EXPECT_EQ(got.Address, want.Address);
  EXPECT_EQ(got.Port, want.Port);
  EXPECT_EQ(got.MetricsPath, want.MetricsPath);
  EXPECT_EQ(got.CrmMonTimeout, want.CrmMonTimeout);
  EXPECT_EQ(got.ScrapeTimeoutOffset, want.ScrapeTimeoutOffset);
  EXPECT_EQ(got.CrmMonOutputLimit, want.CrmMonOutputLimit);
  EXPECT_EQ(got.ShareToolRuns, want.ShareToolRuns);
  EXPECT_EQ(got.MaxRequests, want.MaxRequests);
  EXPECT_EQ(got.ExposedSections, want.ExposedSections);
}

// Spells the defaults out because the table test starts both its result and its expectation from a
// default Config, so a changed default would go unnoticed there.
TEST(LoadConfig, BuiltInDefaults) {
  const exporter::Config c;
  EXPECT_EQ(c.Logging.Level, "debug");
  EXPECT_EQ(c.Logging.LogPath, "/var/log/exporter.log");
  EXPECT_EQ(c.Logging.MaxSize, "10MB");
  // Seven days: 7 * 24 * 3600 seconds.
  EXPECT_EQ(c.Logging.MaxAge, 604800s);
  EXPECT_EQ(c.Address, "127.0.0.1");
  EXPECT_EQ(c.Port, 8080);
  EXPECT_EQ(c.MetricsPath, "/metrics");
  EXPECT_EQ(c.CrmMonTimeout, 30s);
  EXPECT_EQ(c.ScrapeTimeoutOffset, 500ms);
  EXPECT_EQ(c.CrmMonOutputLimit, "128MiB");
  EXPECT_TRUE(c.ShareToolRuns);
  EXPECT_EQ(c.MaxRequests, 40);
  EXPECT_FALSE(c.ExposedSections);  // every section
}

constexpr const char* kLoaded = "Configuration loaded successfully";
// Despite its wording, this message also appears when part of the file was applied: keys that
// decode are kept, and only the failing ones stay at their defaults.
constexpr const char* kParseFailed = "Failed to parse config file, using default configuration";

// A syntax error discards the whole file, even the valid lines before it, whereas a value of the
// wrong type costs only its own key. Quoting matters: 1800000000000 without quotes is nanoseconds,
// so 1800 s or 30 minutes, but the same digits in quotes are a duration text without a unit and
// fail. Several type errors are joined with "; " in decoding order, which puts log before port
// even when the file has them the other way round.
TEST(LoadConfig, FileValuesReplaceOnlyTheKeysTheyName) {
  const struct {
    const char* name;
    const char* yaml;
    // Applied to a default Config, so a case states only what the file should change.
    void (*want)(exporter::Config&);
    const char* message;
    const char* errorPart;  // in the logged error, for failures
  } cases[] = {
      {"port and level", "port: 9100\nlog:\n  level: info\n",
       [](exporter::Config& c) { c.Port = 9100; c.Logging.Level = "info"; }, kLoaded, nullptr},
      {"every key",
       "log:\n  level: warn\n  log_path: /tmp/e.log\n  max_size: 1 MiB\n  max_age: 1h\n"
       "address: 0.0.0.0\nport: 9000\nmetricsPath: /stats\n",
       [](exporter::Config& c) {
         // Filled by position: level, path, size, age. The first three are texts, so reordering
         // those fields in the struct would still compile and mix them up. The size stays as
         // written and is not turned into bytes here.
         c.Logging = {"warn", "/tmp/e.log", "1 MiB", 1h};
         c.Address = "0.0.0.0";
         c.Port = 9000;
         c.MetricsPath = "/stats";
       },
       kLoaded, nullptr},
      {"max_age as text", "log:\n  max_age: 30m\n", [](exporter::Config& c) { c.Logging.MaxAge = 30min; }, kLoaded,
       nullptr},
      {"max_age as nanoseconds", "log:\n  max_age: 1800000000000\n",
       [](exporter::Config& c) { c.Logging.MaxAge = 30min; }, kLoaded, nullptr},
      {"a number for a text key", "log:\n  max_size: 1024\nmetricsPath: 7\n",
       [](exporter::Config& c) { c.Logging.MaxSize = "1024"; c.MetricsPath = "7"; }, kLoaded, nullptr},
      {"quoted text", "address: \"::1\"\n", [](exporter::Config& c) { c.Address = "::1"; }, kLoaded, nullptr},
      {"unknown keys", "scrape_uri: http://h/\ninsecure: true\nextra: [1, 2]\nlog:\n  other: 1\n  level: info\n",
       [](exporter::Config& c) { c.Logging.Level = "info"; }, kLoaded, nullptr},
      {"null values keep defaults", "port:\nlog:\naddress: ~\n", [](exporter::Config&) {}, kLoaded, nullptr},
      {"empty file", "", [](exporter::Config&) {}, kLoaded, nullptr},
      {"only comments", "# nothing here\n", [](exporter::Config&) {}, kLoaded, nullptr},
      {"only the first document", "port: 1\n---\nport: 2\n", [](exporter::Config& c) { c.Port = 1; }, kLoaded,
       nullptr},
      {"syntax error", "address: 0.0.0.0\nport: 9100\nlog: [\n", [](exporter::Config&) {}, kParseFailed,
       "yaml-cpp: error at line"},
      {"text for port", "port: abc\naddress: 0.0.0.0\nmetricsPath: /stats\n",
       [](exporter::Config& c) { c.Address = "0.0.0.0"; c.MetricsPath = "/stats"; }, kParseFailed,
       "line 1: cannot decode \"abc\" into port (an integer)"},
      {"quoted number for port", "port: \"9100\"\n", [](exporter::Config&) {}, kParseFailed, "into port"},
      {"port out of range", "port: 99999999999\n", [](exporter::Config&) {}, kParseFailed, "into port"},
      {"bad max_age", "log:\n  max_age: 5x\n  level: info\n", [](exporter::Config& c) { c.Logging.Level = "info"; },
       kParseFailed, "line 2: max_age: time: invalid duration \"5x\""},
      {"quoted nanoseconds", "log:\n  max_age: \"1800000000000\"\n", [](exporter::Config&) {}, kParseFailed,
       "max_age: time: invalid duration"},
      {"mapping for a text key", "address:\n  a: 1\nport: 1\n", [](exporter::Config& c) { c.Port = 1; },
       kParseFailed, "cannot decode a mapping into address (a text)"},
      {"text for log", "log: verbose\nport: 1\n", [](exporter::Config& c) { c.Port = 1; }, kParseFailed,
       "into log (a mapping)"},
      {"two ill-typed keys", "port: x\nlog:\n  max_age: y\n", [](exporter::Config&) {}, kParseFailed,
       "; line 1: cannot decode \"x\" into port"},
      {"a list at the top", "- port\n", [](exporter::Config&) {}, kParseFailed, "(a mapping)"},
      {"the status tool keys",
       "crm_mon_timeout: 5s\nscrape_timeout_offset: 250ms\ncrm_mon_output_limit: 1GiB\nshare_tool_runs: false\n"
       "max_requests: 8\nexposed_sections: [nodes, bans]\n",
       [](exporter::Config& c) {
         // These six values all differ from the defaults, so a key that was silently ignored would
         // show up.
         c.CrmMonTimeout = 5s;
         c.ScrapeTimeoutOffset = 250ms;
         c.CrmMonOutputLimit = "1GiB";
         c.ShareToolRuns = false;
         c.MaxRequests = 8;
         c.ExposedSections = std::vector<std::string>{"nodes", "bans"};
       },
       kLoaded, nullptr},
      // An empty list is a choice too: the scrape then has only its meta-metrics.
      {"no section at all", "exposed_sections: []\n",
       [](exporter::Config& c) { c.ExposedSections = std::vector<std::string>{}; }, kLoaded, nullptr},
      {"bad crm_mon_timeout", "crm_mon_timeout: soon\n", [](exporter::Config&) {}, kParseFailed,
       "crm_mon_timeout: time: invalid duration \"soon\""},
      {"text for share_tool_runs", "share_tool_runs: sometimes\n", [](exporter::Config&) {}, kParseFailed,
       "into share_tool_runs (a boolean)"},
      {"text for max_requests", "max_requests: many\n", [](exporter::Config&) {}, kParseFailed,
       "into max_requests (an integer)"},
      {"one text for exposed_sections", "exposed_sections: nodes\n", [](exporter::Config&) {}, kParseFailed,
       "cannot decode \"nodes\" into exposed_sections (a list of texts)"},
      {"a mapping in exposed_sections", "exposed_sections:\n  - nodes\n  - a: 1\n", [](exporter::Config&) {},
       kParseFailed, "cannot decode a mapping into exposed_sections (a list of texts)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so no file is left over from the one before.
    support::ScratchDir dir("corvane-config");
    const std::string path = dir.write("corvane.yaml", c.yaml);
    exporter::Config got;
    // Captures from the lowest level up, so an extra debug or trace record would also break the
    // count below.
    Capture cap(Level::Trace);
    loadConfig(path, got);

    exporter::Config want;
    c.want(want);
    expectSameConfig(got, want);

    // Exactly one record per load. This has to be an assertion, because the next line reads the
    // first element.
    ASSERT_EQ(cap.records().size(), 1u);
    const logger::CapturedRecord r = cap.records()[0];
    EXPECT_EQ(r.message, c.message);
    // errorPart doubles as the marker for failure: cases without it expect an Info record and skip
    // the error checks.
    EXPECT_EQ(r.level, c.errorPart ? Level::Warn : Level::Info);
    EXPECT_EQ(r.text("config_file"), path);
    if (c.errorPart) {
      // Asserted first, since the next line dereferences the field. The error must be logged as an
      // error value and not merely as text.
      ASSERT_TRUE(r.has("error"));
      EXPECT_EQ(r.field("error")->kind, Kind::Error);
      EXPECT_NE(r.text("error").find(c.errorPart), std::string::npos) << r.text("error");
    }
  }
}

// Six loads share one Config and one capture, so the records are checked afterwards in the order
// of the calls. A file that does not exist has its own message and no error field; the other five
// share a message and differ in the reason.
TEST(LoadConfig, MissingOrUnreadableFileKeepsDefaults) {
  support::ScratchDir dir("corvane-config");
  exporter::Config got;
  got.Port = 1;  // stands in for values already in place
  Capture cap(Level::Trace);

  const std::string missing = dir.path("absent.yaml");
  loadConfig(missing, got);
  // An empty name gives the path of the scratch directory itself.
  const std::string directory = dir.path("");
  loadConfig(directory, got);
  // Uses a regular file as if it were a directory. The system reports this differently from a
  // missing file, so it must not be logged as "not found".
  const std::string notADirectory = dir.write("file", "port: 2\n") + "/corvane.yaml";
  loadConfig(notADirectory, got);
  // Valid YAML one byte past the limit, so only its size refuses it.
  const std::string huge = dir.write("huge.yaml", "port: 2\n" + std::string(utils::kMaxFileSize - 7, '#'));
  // The port line is 8 bytes and the filler is the limit minus 7, which adds up to the limit plus
  // 1. The filler is made of '#', so YAML sees one long comment.
  loadConfig(huge, got);
  // Endless, and a pipe with no writer: neither may hold up start-up.
  loadConfig("/dev/zero", got);
  const std::string fifo = dir.path("fifo.yaml");
  // An ordinary open of a pipe for reading waits until a writer appears, so if loadConfig ever did
  // that, this test would hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  loadConfig(fifo, got);

  // 1 is neither the default 8080 nor the 2 written in the files, so this catches both a reset to
  // defaults and a file that was read after all.
  EXPECT_EQ(got.Port, 1);
  const auto records = cap.records();
  // Must hold before the records are picked by index: record n belongs to the n-th load, counting
  // from 0.
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].level, Level::Warn);
  EXPECT_EQ(records[0].message, "Config file not found, using default configuration");
  EXPECT_EQ(records[0].text("config_file"), missing);
  EXPECT_FALSE(records[0].has("error"));
  // The elements of this list must all have the same tuple type, which is why the plain literals
  // for /dev/zero are wrapped in std::string. The first word of each reason tells which step
  // refused the path: "open" or "read".
  for (const auto& [record, path, reason] : {std::tuple{records[1], directory, "read " + directory + ": is a directory"},
                                             std::tuple{records[2], notADirectory,
                                                        "open " + notADirectory + ": not a directory"},
                                             std::tuple{records[3], huge, "read " + huge + ": larger than 1 MiB"},
                                             std::tuple{records[4], std::string("/dev/zero"),
                                                        std::string("read /dev/zero: not a regular file")},
                                             std::tuple{records[5], fifo, "read " + fifo + ": not a regular file"}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(record.level, Level::Warn);
    EXPECT_EQ(record.message, "Failed to read config file, using default configuration");
    EXPECT_EQ(record.text("config_file"), path);
    EXPECT_EQ(record.text("error"), reason);
  }
}

}  // namespace
}  // namespace corvane::config
