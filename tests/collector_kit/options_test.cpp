// The collectors' own settings through the whole path: the configuration
// file's decoding, the command line's parser made from the built-in rows,
// and each row's options decoded by the framework and the row's decoder.
#include "collector_kit/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "collector_kit/pacemaker_collector.h"
#include "collectors/crm_mon/settings.h"
#include "collectors/drbd/settings.h"
#include "collectors/sbd/settings.h"
#include "config/flags.h"
#include "config/yaml_decode.h"
#include "logger/capture.h"
#include "support/built_in_collectors.h"

namespace corvane::kit {
namespace {

using namespace std::chrono_literals;

// The tests find the warning by this exact text and then read its fields old_key and setting.
constexpr const char* kOverridden = "Old configuration key overridden by a collector's own setting";

// Holds what decoding gave for each row, by row name, or the first error. After an error byRow may
// be incomplete, so the accessors are for outcomes whose err has been checked. They look up with
// operator[], which can insert, and are therefore not const.
struct OptionsOutcome {
  utils::Error err;
  std::map<std::string, CollectorOptions> byRow;

  // Throws when crm_mon's row has no run settings, so a decoder that leaves them out fails the
  // test and does not pass with defaults.
  const RunSettings& runs() { return byRow["crm_mon"].runs.value(); }
  std::string drbdsetup() { return std::any_cast<collectors::drbd::DrbdSettings>(byRow["drbd"].settings).program; }
  std::string sbdFile() { return std::any_cast<collectors::sbd::SbdSettings>(byRow["sbd"].settings).configFile; }
  // No value means that sections were not given; an empty list means they were given as empty. The
  // tests rely on the difference.
  std::optional<std::vector<std::string>> sections() {
    return std::any_cast<collectors::crm_mon::CrmMonOptions>(byRow["crm_mon"].settings).sections;
  }
};

// `yaml` as the configuration file and `args` as the command line, decoded
// for every built-in row as set-up decodes them.
OptionsOutcome decodeOptionsOf(const std::string& yaml, std::vector<std::string> args) {
  // The rows must be registered first: both the command line's parser and the lookups below are
  // made from collectorRows().
  support::registerBuiltInCollectors();
  OptionsOutcome out;
  exporter::Config config;
  // An error in the file itself ends here, before the command line is parsed and with byRow still
  // empty.
  if ((out.err = config::detail::decodeInto(YAML::Load(yaml), config))) return out;
  std::vector<config::CollectorFlag> rows;
  for (const auto& row : collectorRows()) rows.push_back({row.name, row.isDefaultEnabled, row.options});
  // The parser expects the program's name as argv[0]. It is inserted before the pointers are
  // taken, since changing args later could leave them dangling.
  args.insert(args.begin(), "corvane");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  auto parsed = config::ParseFlags(static_cast<int>(argv.size()), argv.data(), rows);
  // Parsing must succeed even for a value such as "soon": the parser passes it on as text, and
  // DecodeCollectorOptions is what refuses it.
  EXPECT_FALSE(parsed.exitCode) << parsed.err;
  // The names must be those of registered rows, because the result of the search is dereferenced
  // as it is.
  for (const std::string name : {"crm_mon", "corosync", "drbd", "sbd"}) {
    const CollectorRow& row = *std::find_if(collectorRows().begin(), collectorRows().end(),
                                            [&](const CollectorRow& r) { return r.name == name; });
    const auto mapping = config.Collectors.find(name);
    // A collector with no mapping in the file gets an empty node, which stands for nothing given.
    // The flat keys come in through config and the flags as a map of texts for this row, so the
    // three forms meet in this one call.
    out.err = DecodeCollectorOptions(name, row.options, row.decodeOptions, config,
                                     mapping == config.Collectors.end() ? YAML::Node() : mapping->second,
                                     parsed.flags.collectorOptions[name], out.byRow[name]);
    // Stops at the first row that fails, so the error belongs to that row and later rows are not
    // decoded.
    if (out.err) return out;
  }
  return out;
}

// Each setting's three forms give the same value: the flat key of before,
// the collector's own key and its flag.
TEST(CollectorOptionsTest, EveryFormGivesTheSameSettings) {
  // The flag is a list because one setting may take two arguments, as
  // "--collector.crm_mon.output-limit" followed by "1GiB"; the others here use one, including the
  // negated form that turns sharing off.
  struct Case {
    const char* name;
    const char* oldKey;
    const char* newKey;
    std::vector<std::string> flag;
    std::function<void(OptionsOutcome&)> check;
  } cases[] = {
      {"timeout", "crm_mon_timeout: 5s", "collectors: {crm_mon: {timeout: 5s}}", {"--collector.crm_mon.timeout=5s"},
       [](OptionsOutcome& o) { EXPECT_EQ(o.runs().timeout, 5s); }},
      {"output limit", "crm_mon_output_limit: 1GiB", "collectors: {crm_mon: {output_limit: 1GiB}}",
       {"--collector.crm_mon.output-limit", "1GiB"},
       [](OptionsOutcome& o) {
         // 1GiB is 1 << 30, or 1073741824 bytes. The text is kept as it was written, apart from
         // the number.
         EXPECT_EQ(o.runs().outputLimit, std::uint64_t{1} << 30);
         EXPECT_EQ(o.runs().outputLimitText, "1GiB");
       }},
      {"sharing", "share_tool_runs: false", "collectors: {crm_mon: {share_tool_runs: false}}",
       {"--no-collector.crm_mon.share-tool-runs"}, [](OptionsOutcome& o) { EXPECT_FALSE(o.runs().shareRuns); }},
      {"drbdsetup", "drbdsetup_path: /opt/drbdsetup", "collectors: {drbd: {drbdsetup_path: /opt/drbdsetup}}",
       {"--collector.drbd.drbdsetup-path=/opt/drbdsetup"},
       [](OptionsOutcome& o) { EXPECT_EQ(o.drbdsetup(), "/opt/drbdsetup"); }},
      {"sbd", "sbd_config_file: /etc/sysconfig/sbd", "collectors: {sbd: {config_file: /etc/sysconfig/sbd}}",
       {"--collector.sbd.config-file=/etc/sysconfig/sbd"},
       [](OptionsOutcome& o) { EXPECT_EQ(o.sbdFile(), "/etc/sysconfig/sbd"); }},
  };
  for (const auto& c : cases) {
    // The same check runs on each form in turn, with the file empty for the flag and no arguments
    // for the two keys.
    for (const auto& [form, yaml, args] : {std::tuple{"old key", c.oldKey, std::vector<std::string>{}},
                                           std::tuple{"new key", c.newKey, std::vector<std::string>{}},
                                           std::tuple{"flag", "", c.flag}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + form);
      logger::Capture cap(logger::Level::Warn);
      auto got = decodeOptionsOf(yaml, args);
      ASSERT_FALSE(got.err) << got.err.text();
      c.check(got);
      // One form on its own gives no warning, not even the flat key; a warning needs two forms for
      // the same setting.
      EXPECT_TRUE(cap.records().empty());
    }
  }

  // Nothing given: the defaults of before, and the limit's error names the flat key.
  auto none = decodeOptionsOf("", {});
  ASSERT_FALSE(none.err) << none.err.text();
  EXPECT_EQ(none.runs().timeout, 30s);
  // 128 << 20 is 134217728 bytes, the same default that a plain SharedRuns has.
  EXPECT_EQ(none.runs().outputLimit, std::uint64_t{128} << 20);
  EXPECT_EQ(none.runs().outputLimitName, "crm_mon_output_limit");
  EXPECT_TRUE(none.runs().shareRuns);
  EXPECT_EQ(none.drbdsetup(), "/usr/sbin/drbdsetup");
  EXPECT_EQ(none.sbdFile(), "/etc/default/sbd");
  EXPECT_FALSE(none.sections());
  // The name to use in errors follows the form that set the limit, so a message points to the key
  // the user wrote.
  EXPECT_EQ(decodeOptionsOf("collectors: {crm_mon: {output_limit: 1MB}}", {}).runs().outputLimitName,
            "collectors.crm_mon.output_limit");
}

// A flag beats the collector's key, which beats the flat key; a flat key
// written out next to a new form is warned of once, naming both.
TEST(CollectorOptionsTest, WhenFormsMeetTheDocumentedOneWins) {
  // The warning names the form that won: with all three given there is a single warning, and it
  // names the flag and not the collector's key.
  struct Case {
    const char* name;
    const char* yaml;
    std::vector<std::string> args;
    std::chrono::nanoseconds wantTimeout;
    const char* wantWarnedOf;  // null: no warning
  } cases[] = {
      {"old and new key", "crm_mon_timeout: 5s\ncollectors: {crm_mon: {timeout: 7s}}", {}, 7s,
       "collectors.crm_mon.timeout"},
      {"old key and flag", "crm_mon_timeout: 5s", {"--collector.crm_mon.timeout=9s"}, 9s,
       "--collector.crm_mon.timeout"},
      {"all three", "crm_mon_timeout: 5s\ncollectors: {crm_mon: {timeout: 7s}}", {"--collector.crm_mon.timeout=9s"},
       9s, "--collector.crm_mon.timeout"},
      {"new key and flag", "collectors: {crm_mon: {timeout: 7s}}", {"--collector.crm_mon.timeout=9s"}, 9s, nullptr},
      {"an old key at its default value counts", "crm_mon_timeout: 30s\ncollectors: {crm_mon: {timeout: 7s}}", {},
       7s, "collectors.crm_mon.timeout"},
      {"a new key with no value says nothing", "crm_mon_timeout: 5s\ncollectors: {crm_mon: {timeout: }}", {}, 5s,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logger::Capture cap(logger::Level::Trace);
    auto got = decodeOptionsOf(c.yaml, c.args);
    ASSERT_FALSE(got.err) << got.err.text();
    EXPECT_EQ(got.runs().timeout, c.wantTimeout);
    // The capture takes in records of all levels, so the warning is picked out by its text and
    // other records do not matter.
    const auto warned = cap.find(kOverridden);
    ASSERT_EQ(warned.size(), c.wantWarnedOf ? 1u : 0u);
    // Rows without a warning stop here, as there is no warned[0] to read.
    if (!c.wantWarnedOf) continue;
    EXPECT_EQ(warned[0].level, logger::Level::Warn);
    EXPECT_EQ(warned[0].text("old_key"), "crm_mon_timeout");
    EXPECT_EQ(warned[0].text("setting"), c.wantWarnedOf);
  }
}

// crm_mon's own sections override its names in exposed_sections; the other
// collectors' names there keep choosing them.
TEST(CollectorOptionsTest, CrmMonSectionsLeaveTheOtherCollectorsToExposedSections) {
  logger::Capture cap(logger::Level::Trace);
  // The flat list mixes a section of crm_mon, nodes, with the name of another collector, drbd. The
  // new key replaces the first and must leave the second in force.
  const char* yaml = "exposed_sections: [nodes, drbd]\ncollectors: {crm_mon: {sections: [bans, failures]}}";
  auto got = decodeOptionsOf(yaml, {});
  ASSERT_FALSE(got.err) << got.err.text();
  EXPECT_EQ(got.sections(), (std::vector<std::string>{"bans", "failures"}));
  const auto warned = cap.find(kOverridden);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].text("old_key"), "exposed_sections");
  // The flag's text is split at commas, spaces around a name are trimmed and empty items dropped,
  // so " nodes,,bans " gives two names.
  EXPECT_EQ(decodeOptionsOf("", {"--collector.crm_mon.sections= nodes,,bans "}).sections(),
            (std::vector<std::string>{"nodes", "bans"}));
  // An empty flag still counts as given and yields an empty list, unlike a missing one, which
  // yields no value.
  EXPECT_EQ(decodeOptionsOf("", {"--collector.crm_mon.sections="}).sections(), std::vector<std::string>{});

  // Builds the collector from the same file to see which ones it turns on: crm_mon and drbd must
  // be among them, while sbd, which exposed_sections does not name, must stay out.
  CollectorSetUp setUp;
  config::detail::decodeInto(YAML::Load(yaml), setUp.config);
  auto built = NewPacemakerCollector({}, setUp);
  ASSERT_FALSE(built.err) << built.err.text();
  std::vector<std::string> names;
  for (const auto& [name, _] : built.value->Collectors) names.push_back(name);
  EXPECT_THAT(names, ::testing::IsSupersetOf({"crm_mon", "drbd"}));
  EXPECT_THAT(names, ::testing::Not(::testing::Contains("sbd")));
}

TEST(CollectorOptionsTest, BadValuesNameTheKeyOrFlag) {
  // The error lists the valid sections in this order, so a section added, removed or moved changes
  // the expected text.
  const std::string crmMonSections =
      "summary, nodes, node_attributes, clones, resources, resources_group, failures, bans, bundles, "
      "resource_instances, failcounts, cluster_options, fence_history, tickets, node_health, "
      "resource_status, daemons, operations";
  // Errors from decoding the YAML, such as a wrong kind of node or an unknown key, carry the line,
  // while a value refused by its range names just the key or the flag. A bare 5 is read as 5ns,
  // which the lower bound of a millisecond catches, and the message suggests 5s.
  struct Case {
    std::string yaml;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {"collectors: {crm_mon: {timeout: soon}}", {},
       "yaml: line 1: collectors.crm_mon.timeout: time: invalid duration \"soon\""},
      {"", {"--collector.crm_mon.timeout=soon"},
       "invalid value \"soon\" for flag '--collector.crm_mon.timeout': time: invalid duration \"soon\""},
      {"collectors: {crm_mon: {timeout: [1s]}}", {}, "yaml: line 1: cannot decode collectors.crm_mon.timeout (a duration)"},
      {"collectors: {crm_mon: {timeout: 0s}}", {}, "collectors.crm_mon.timeout must be positive, got 0s"},
      {"", {"--collector.crm_mon.timeout=-1s"}, "--collector.crm_mon.timeout must be positive, got -1s"},
      {"collectors: {crm_mon: {timeout: 5}}", {},
       "collectors.crm_mon.timeout of 5ns is under a millisecond; did you mean 5s?"},
      {"collectors:\n  crm_mon:\n    output_limit: 1 XB\n", {},
       "yaml: line 3: collectors.crm_mon.output_limit: unhandled size name: xb"},
      {"", {"--collector.crm_mon.output-limit=lots"},
       "invalid value \"lots\" for flag '--collector.crm_mon.output-limit': "},
      {"collectors: {crm_mon: {output_limit: 0B}}", {}, "collectors.crm_mon.output_limit must be positive"},
      {"collectors: {crm_mon: {share_tool_runs: sometimes}}", {},
       "yaml: line 1: cannot decode collectors.crm_mon.share_tool_runs (a boolean)"},
      {"collectors: {crm_mon: {sections: [nodes, corosync]}}", {},
       "unknown section \"corosync\" in collectors.crm_mon.sections (valid: " + crmMonSections + ")"},
      {"", {"--collector.crm_mon.sections=nodes,node"},
       "unknown section \"node\" in --collector.crm_mon.sections (valid: " + crmMonSections + ")"},
      {"collectors: {crm_mon: {sections: nodes}}", {},
       "yaml: line 1: cannot decode collectors.crm_mon.sections (a list of texts)"},
      {"collectors: {drbd: {drbdsetup_path: {a: 1}}}", {},
       "yaml: line 1: cannot decode collectors.drbd.drbdsetup_path (a text)"},
      {"collectors: {sbd: {enabled: true, config: /etc/sbd}}", {}, "yaml: line 1: unknown key \"collectors.sbd.config\""},
      {"collectors: {corosync: {timeout: 1s}}", {}, "yaml: line 1: unknown key \"collectors.corosync.timeout\""},
      // The flat keys keep their own texts.
      {"crm_mon_output_limit: 1 XB", {}, "parsing crm_mon_output_limit failed: unhandled size name: xb"},
      {"crm_mon_timeout: 0s", {}, "crm_mon_timeout must be positive, got 0s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml + ::testing::PrintToString(c.args));
    auto got = decodeOptionsOf(c.yaml, c.args);
    // Compares the start alone, because the row for "lots" leaves off the detail that follows the
    // flag's name. No expected text is empty, so an outcome without an error fails too.
    EXPECT_THAT(got.err.text(), ::testing::StartsWith(c.want));
  }
}

// Status reuse's maximum age: off unless given, in either form; refused
// below zero and, like every duration, under a millisecond.
TEST(CollectorOptionsTest, ReuseStatusMaxAgeIsOffUnlessGiven) {
  // A row with an error text is judged by that text alone, and its want is not looked at.
  struct Case {
    std::string yaml;
    std::vector<std::string> args;
    std::chrono::nanoseconds want;
    // Defaults to empty so that rows which should decode can leave it out.
    std::string error = {};
  } cases[] = {
      {"", {}, 0s},
      {"collectors: {crm_mon: {reuse_status_max_age: 60s}}", {}, 60s},
      {"collectors: {crm_mon: {reuse_status_max_age: 60s}}", {"--collector.crm_mon.reuse-status-max-age=0s"}, 0s},
      {"", {"--collector.crm_mon.reuse-status-max-age=1m30s"}, 90s},
      {"collectors: {crm_mon: {reuse_status_max_age: -1s}}", {}, 0s,
       "collectors.crm_mon.reuse_status_max_age must not be negative, got -1s"},
      {"collectors: {crm_mon: {reuse_status_max_age: 60}}", {}, 0s,
       "collectors.crm_mon.reuse_status_max_age of 60ns is under a millisecond; did you mean 60s?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml + ::testing::PrintToString(c.args));
    auto got = decodeOptionsOf(c.yaml, c.args);
    if (!c.error.empty()) {
      EXPECT_EQ(got.err.text(), c.error);
      // There are no settings to read after an error, and the cast below would throw.
      continue;
    }
    ASSERT_FALSE(got.err) << got.err.text();
    EXPECT_EQ(std::any_cast<collectors::crm_mon::CrmMonOptions>(got.byRow["crm_mon"].settings).reuseStatusMaxAge,
              c.want);
  }
}

// Set-up's run home takes crm_mon's settings, whether crm_mon is on or not.
TEST(CollectorOptionsTest, TheRunHomeTakesCrmMonsSettings) {
  // SetUpCollectors reads the registered rows, so they must be there first.
  support::registerBuiltInCollectors();
  CollectorSetUp setUp;
  // The timeout comes from the file and the output limit from the command line's map below, so one
  // set-up shows both sources reaching the run home. With enabled: false it also shows that
  // crm_mon's row is decoded although the collector is off.
  config::detail::decodeInto(YAML::Load("collectors: {crm_mon: {enabled: false, timeout: 4s}}"), setUp.config);
  // Stands for the command line. The map is keyed by the row's name and then by the option's key
  // with an underscore, whereas the name used in errors is the flag's, with a dash.
  setUp.options["crm_mon"]["output_limit"] = "2MiB";
  ASSERT_FALSE(SetUpCollectors(setUp));
  // Asserted because the following lines dereference it; ToolRuns() is read after SetUpCollectors,
  // which is the call that puts the settings in place.
  ASSERT_TRUE(ToolRuns());
  EXPECT_EQ(ToolRuns()->settings().timeout, 4s);
  // 2MiB is 2 << 20, or 2097152 bytes.
  EXPECT_EQ(ToolRuns()->settings().outputLimit, std::uint64_t{2} << 20);
  EXPECT_EQ(ToolRuns()->settings().outputLimitName, "--collector.crm_mon.output-limit");
  EXPECT_THAT(EnabledCollectors(), ::testing::Not(::testing::Contains("crm_mon")));
}

}  // namespace
}  // namespace corvane::kit
