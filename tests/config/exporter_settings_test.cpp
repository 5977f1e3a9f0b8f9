/*
 * Tests how the exporter's settings are read from a YAML file and then combined with the scrape
 * URI flag. Each case writes its file into a scratch directory, runs the code under a log capture
 * where messages matter, and compares both the settings and what was logged. Unpack is tested on
 * its own first; the applyExporterConfig cases then cover the steps built on it, in which the flag
 * replaces the file's value before the URI is checked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "config/exporter_settings.h"
#include "config/unpack.h"
#include "logger/capture.h"
#include "support/files.h"

namespace corvane::config {
namespace {

using logger::Capture;
using logger::Level;

// The settings are compared in failing cases too: a bad `insecure` leaves the scrape_uri before it
// decoded, while a syntax error leaves both untouched. The `port` case shows that unknown keys are
// ignored.
TEST(Unpack, DecodesTheSettingsInPlace) {
  const struct {
    const char* name;
    const char* yaml;
    Settings want;
    const char* error;  // the whole text, or a part of it after "~"
  } cases[] = {
      {"both keys", "scrape_uri: https://h:8443/x\ninsecure: true\nport: 1\n", {"https://h:8443/x", true}, ""},
      {"YAML 1.1 boolean", "insecure: yes\n", {"", true}, ""},
      {"absent keys keep values", "log:\n  level: info\n", {"", false}, ""},
      {"empty file", "", {"", false}, "EOF"},
      {"only comments", "# scrape_uri: http://h/\n", {"", false}, "EOF"},
      {"quoted boolean", "scrape_uri: http://h/\ninsecure: \"true\"\n", {"http://h/", false},
       "~line 2: cannot decode \"true\" into insecure (a boolean)"},
      {"syntax error", "scrape_uri: http://h/\ninsecure: [\n", {"", false}, "~yaml-cpp: error at line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir dir("corvane-config");
    Settings got;
    const utils::Error err = exporter::Unpack(dir.write("c.yaml", c.yaml), got);
    EXPECT_EQ(got.ScrapeUri, c.want.ScrapeUri);
    EXPECT_EQ(got.Insecure, c.want.Insecure);
    const std::string_view error = c.error;
    // A partial match serves for messages of which the case fixes just a part, such as a yaml-cpp
    // syntax error.
    if (error.starts_with("~")) {
      EXPECT_NE(err.text().find(error.substr(1)), std::string::npos) << err.text();
    } else {
      EXPECT_EQ(err.text(), error);
    }
  }
}

TEST(Unpack, MissingFileIsLoggedAndNotAnError) {
  support::ScratchDir dir("corvane-config");
  const std::string path = dir.path("absent.yaml");
  // Starts from values that differ from the defaults, so that a reset to defaults would show.
  Settings got{"http://kept/", true};
  // Captures from Trace up, as the second expected record is at Debug level.
  Capture cap(Level::Trace);

  EXPECT_FALSE(exporter::Unpack(path, got));

  EXPECT_EQ(got.ScrapeUri, "http://kept/");
  const auto records = cap.records();
  // An ASSERT, because the lines below index the records and must not run on a shorter list.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, Level::Error);
  EXPECT_EQ(records[0].message, path + " file not found");
  EXPECT_EQ(records[1].level, Level::Debug);
  EXPECT_EQ(records[1].message, "Use default config");
}

TEST(Unpack, UnreadableFileIsReturned) {
  support::ScratchDir dir("corvane-config");
  Settings got;
  Capture cap(Level::Trace);

  // A directory opens but cannot be read. That error is returned without being logged, whereas the
  // failed open further down is both logged and returned.
  const std::string directory = dir.path("");
  EXPECT_EQ(exporter::Unpack(directory, got).text(), "read " + directory + ": is a directory");
  EXPECT_TRUE(cap.records().empty());

  // A socket can be found but not opened, whoever runs the test.
  const std::string socketPath = dir.path("c.sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly shorter, so that at least one zero byte of the cleared address remains to end the
  // path.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // Binding is what creates the socket file at that path; opening it as a file then fails with
  // ENXIO, the "no such device or address" expected below.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const utils::Error err = exporter::Unpack(socketPath, got);
  ::close(fd);
  EXPECT_EQ(err.text(), "open " + socketPath + ": no such device or address");
  const auto records = cap.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Level::Error);
  EXPECT_EQ(records[0].message, "Failed to open config file: " + err.text());
}

// The messages are listed in the order they are logged, which fixes the order of the steps: read
// the file, apply the flag, check the URI. "malformed flag reset" passes through all three.
TEST(ApplyExporterConfig, ScrapeUriFlagAndStartUpChecks) {
  const struct {
    const char* name;
    const char* yaml;  // nullptr: no file
    const char* flag;  // nullptr: flag not given
    Settings want;
    std::vector<std::string> messages;
  } cases[] = {
      {"file value kept without the flag", "scrape_uri: http://file:9/\n", nullptr, {"http://file:9/", false}, {}},
      {"flag replaces the file value", "scrape_uri: http://file:9/\n", "https://flag/", {"https://flag/", false},
       {"Overriding scrape URL with command-line parameter"}},
      {"empty flag clears it", "scrape_uri: http://file:9/\n", "", {"", false},
       {"Overriding scrape URL with command-line parameter"}},
      {"unsupported scheme reset", "scrape_uri: ftp://file/\n", nullptr, {"", false},
       {"Invalid scrape uri: unsupported scheme: ftp", "Use default scrape uri: "}},
      {"malformed flag reset", "", "not a uri", {"", false},
       {"Failed to unpack config, using default", "Overriding scrape URL with command-line parameter",
        "Invalid scrape uri: invalid URI format: parse \"not a uri\": invalid URI for request",
        "Use default scrape uri: "}},
      {"insecure warned", "insecure: true\n", nullptr, {"", true},
       {"Insecure mode enabled, this is not recommended for production use."}},
      {"empty file", "", nullptr, {"", false}, {"Failed to unpack config, using default"}},
      {"no file", nullptr, "http://flag/", {"http://flag/", false},
       {"", "Use default config", "Overriding scrape URL with command-line parameter"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir dir("corvane-config");
    const std::string path = c.yaml ? dir.write("c.yaml", c.yaml) : dir.path("absent.yaml");
    Settings got;
    Capture cap(Level::Trace);

    // Whether the flag was given is passed separately, since an empty flag clears the file's value
    // while an absent one keeps it.
    applyExporterConfig(path, got, c.flag ? c.flag : "", c.flag != nullptr);

    EXPECT_EQ(got.ScrapeUri, c.want.ScrapeUri);
    EXPECT_EQ(got.Insecure, c.want.Insecure);
    std::vector<std::string> want = c.messages;
    // The path is known only at run time, so the table holds an empty first message in its place.
    if (!c.yaml) want[0] = path + " file not found";
    // Compares the entire list, so an unexpected extra message fails as well.
    EXPECT_EQ(cap.messages(), want);
  }
}

// The first call logs three warnings, as "/path" has no scheme and `insecure` is on. The second
// adds two records, for the empty file and for the flag.
TEST(ApplyExporterConfig, LogLevelsAndFields) {
  support::ScratchDir dir("corvane-config");
  Settings first;
  Settings second;
  Capture cap(Level::Trace);
  applyExporterConfig(dir.write("c.yaml", "insecure: true\nscrape_uri: /path\n"), first, "", false);
  applyExporterConfig(dir.write("empty.yaml", ""), second, "http://h/", true);

  const auto records = cap.records();
  ASSERT_EQ(records.size(), 5u);
  for (int i : {0, 1, 2}) EXPECT_EQ(records[i].level, Level::Warn) << records[i].message;
  EXPECT_EQ(records[0].message, "Invalid scrape uri: unsupported scheme: ");
  EXPECT_EQ(records[3].message, "Failed to unpack config, using default");
  EXPECT_EQ(records[3].level, Level::Warn);
  ASSERT_TRUE(records[3].has("error"));
  // The error is logged as a field of its own kind, not flattened into a text.
  EXPECT_EQ(records[3].field("error")->kind, logger::Kind::Error);
  EXPECT_EQ(records[3].text("error"), "EOF");
  EXPECT_EQ(records[4].level, Level::Info);
}

}  // namespace
}  // namespace corvane::config
