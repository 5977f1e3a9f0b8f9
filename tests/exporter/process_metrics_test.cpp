/*
 * Checks how the process_* metrics are read from Linux /proc text, first on fixed strings and then
 * on the running test process. The parsers take a whole text and return an optional, so malformed
 * input or a missing row comes back as no value rather than as zero. The last test goes through a
 * Registry, as a scrape would, and compares figures with each other because their exact values
 * change from run to run.
 */
#include "exporter/process_metrics.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "exposition/registry.h"

namespace corvane::exporter {
namespace {

TEST(ProcessMetrics, ParsesTheStatLine) {
  // utime 14, stime 15, starttime 22, vsize 23, rss 24 (fields counted from 1).
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 250 50 13 14 15 16 17 18 4242 123456789 321 25 26\n";
  // The command name ends at the last closing parenthesis: in "77 (a (b) c) d) S 1" the fields
  // resume at S, field 3, which puts 250 in field 14 and 4242 in field 22.
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  } cases[] = {
      {"a plain command name", "77 (corvane)" + tail, true},
      {"spaces and parentheses in the name", "77 (a (b) c) d)" + tail, true},
      {"cut short", "77 (corvane) S 1 2 3", false},
      {"no command name", "77 corvane" + tail, false},
      {"a field that is no number", "77 (corvane) S 1 2 3 4 5 6 7 8 9 10 x 50 13 14 15 16 17 18 4242 1 2 3\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseProcStat(c.text);
    ASSERT_EQ(got.has_value(), c.parses);
    if (!got) continue;
    EXPECT_EQ(got->userTicks, 250u);
    EXPECT_EQ(got->systemTicks, 50u);
    EXPECT_EQ(got->startTicks, 4242u);
    EXPECT_EQ(got->virtualBytes, 123456789u);
    EXPECT_EQ(got->residentPages, 321u);
  }
}

TEST(ProcessMetrics, ParsesBootTimeAndLimits) {
  EXPECT_EQ(ParseBootTime("cpu  1 2 3\nintr 5\nbtime 1798000000\nprocesses 9\n"), 1798000000.0);
  EXPECT_FALSE(ParseBootTime("cpu  1 2 3\n"));

  const std::string limits =
      "Limit                     Soft Limit           Hard Limit           Units     \n"
      "Max open files            1024                 524288               files     \n"
      "Max address space         unlimited            unlimited            bytes     \n";
  EXPECT_EQ(ParseSoftLimit(limits, "Max open files"), 1024.0);
  // An unlimited row gives 2^64-1, which as a double rounds to 2^64, so the exact comparison
  // holds.
  EXPECT_EQ(ParseSoftLimit(limits, "Max address space"), 18446744073709551615.0);
  EXPECT_FALSE(ParseSoftLimit(limits, "Max locked memory"));
  // A row name is matched whole, not as the start of a longer one.
  EXPECT_FALSE(ParseSoftLimit(limits, "Max open"));
}

// Read from this test's own process: every family once, and the figures
// the process can check for itself.
TEST(ProcessMetrics, CollectsThisProcess) {
  exposition::Registry reg;
  ASSERT_FALSE(reg.Register(NewProcessCollector()));
  auto got = reg.Gather({});
  ASSERT_FALSE(got.err) << got.err.text();
  // Points into got.value, so got must stay alive and unchanged while the map is used.
  std::map<std::string, const exposition::MetricFamily*> byName;
  for (const auto& f : got.value) byName[f.name] = &f;
  for (const char* name : {"process_cpu_seconds_total", "process_open_fds", "process_max_fds",
                           "process_virtual_memory_bytes", "process_virtual_memory_max_bytes",
                           "process_resident_memory_bytes", "process_start_time_seconds"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(byName.contains(name));
    ASSERT_EQ(byName[name]->metrics.size(), 1u);
    // A young process may not have used a full clock tick of CPU yet.
    if (std::string(name) != "process_cpu_seconds_total") {
      EXPECT_GT(byName[name]->metrics[0].value, 0);
    }
  }
  EXPECT_EQ(byName["process_cpu_seconds_total"]->type, exposition::MetricType::Counter);
  EXPECT_GE(byName["process_max_fds"]->metrics[0].value, byName["process_open_fds"]->metrics[0].value);
  // Resident memory is the part of the address space held in RAM, so swapped figures would fail
  // here.
  EXPECT_GT(byName["process_virtual_memory_bytes"]->metrics[0].value,
            byName["process_resident_memory_bytes"]->metrics[0].value);
}

}  // namespace
}  // namespace corvane::exporter
