/*
 * Feeds decoded cluster summaries to exposeSummary and checks both the samples that reach the sink
 * and the log records written on the way. The tests start from the summary built by
 * completeSummary, change the fields under test if there are any, expose it and compare. Ten
 * samples do not depend on the time texts and two more need a text that parses, so the positions
 * and totals used below follow from a full run of twelve. Tests that loop over cases call fresh()
 * before each one, since samples and records left from one case would be counted in the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "expose_fixture.h"
#include "scoped_tz.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;
using logger::Kind;
using logger::Level;

// These are the Unix seconds of the two time texts in completeSummary, so text and number have to
// change together. They lie 79626 seconds apart, which is 22 h 7 min 6 s.
constexpr double kUpdate = 1709626026;  // Tue Mar  5 08:07:06 2024 UTC
constexpr double kChange = 1709546400;  // Mon Mar  4 10:00:00 2024 UTC

// The baseline has to stay free of warnings of its own, because several tests compare the complete
// set of warnings after changing one field.
SummaryStruct completeSummary() {
  SummaryStruct s;
  s.Stack.Type = "corosync";
  // The members are filled by position: the version comes before the name. The version ends up as
  // the label of the info sample, the name as the label of eight others.
  s.CurrentDC = {true, true, "2.1.5-a3f44794f94", "node-a", "1"};
  s.LastUpdate.Time = "Tue Mar  5 08:07:06 2024";
  s.LastChange = {"Mon Mar  4 10:00:00 2024", "root", "crm_attribute", "node-b"};
  s.NodesConfigured = {3, "3"};
  // Configured, disabled and blocked are three different numbers, so a mix-up between them shows
  // in the samples.
  s.ResourcesConfigured = {7, 1, 0};
  s.ClusterOptions = {true, true, false, "stop"};
  return s;
}

// `t` in the status tool's layout ("Tue Mar  5 08:07:06 2024"), in UTC.
std::string toolTimeUTC(std::chrono::system_clock::time_point t) {
  // Fractions of a second are lost here, which is why tests compare sent values with to_time_t of
  // the same time point and not with the time point itself.
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  // The text takes 24 characters and a terminator. strftime leaves the buffer's contents
  // unspecified when the result does not fit, and its return value is not looked at here.
  char buf[64];
  // %e pads a one-digit day with a space, giving "Mar  5" with two spaces as the tool does; %d
  // would give "Mar 05".
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return buf;
}

class SummaryTest : public ExposeTest {
 protected:
  // The time texts carry no zone, so the zone of the process decides what they mean. On a host one
  // hour ahead of UTC, 08:07:06 would become 1709622426 instead of kUpdate.
  ScopedTZ tz_{"UTC0"};
};

// The entire list is compared, so a missing, additional or swapped sample fails here. Other tests
// rely on this order when they index into the samples or choose which send fails.
TEST_F(SummaryTest, CompleteSummarySendsTwelveSamplesInOrder) {
  c_.exposeSummary(sink_, completeSummary());

  const std::vector<SentSample> want = {
      {"pacemaker_crm_mon_info", 1, {"2.1.5-a3f44794f94"}},
      {"pacemaker_last_update_time_seconds", kUpdate, {"corosync"}},
      {"pacemaker_last_change_time_seconds", kChange, {"root", "crm_attribute", "node-b"}},
      {"pacemaker_dc_present", 1, {"node-a"}},
      {"pacemaker_dc_quorum", 1, {"node-a"}},
      {"pacemaker_nodes_configured", 3, {"3"}},
      {"pacemaker_resources_configured", 7, {"node-a"}},
      {"pacemaker_resources_disabled", 1, {"node-a"}},
      {"pacemaker_resources_blocked", 0, {"node-a"}},
      {"pacemaker_stonith_enabled", 1, {"node-a"}},
      {"pacemaker_symmetric_cluster_enabled", 1, {"node-a"}},
      {"pacemaker_maintenance_mode_enabled", 0, {"node-a"}},
  };
  EXPECT_EQ(sink_.sent(), want);

  auto success = oneRecord(cap_, "Successfully exposed all summary metrics");
  EXPECT_EQ(success.level, Level::Info);
  EXPECT_EQ(success.text("total_metrics"), "12");
  // The text "12" looks the same for a string and a number, so the kind of the field is checked
  // separately.
  EXPECT_EQ(kindOf(success, "total_metrics"), Kind::Int);

  // The completion line comes last, after the success line.
  auto messages = cap_.messages();
  // This has to be an ASSERT: back() on an empty vector is undefined, and an EXPECT would carry on
  // into it.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Summary metrics exposure completed");
  auto done = oneRecord(cap_, "Summary metrics exposure completed");
  EXPECT_EQ(done.level, Level::Debug);
  EXPECT_EQ(done.text("metrics_count"), "12");
  EXPECT_EQ(done.text("dc_name"), "node-a");
  // The duration differs from run to run, so only its kind can be checked.
  EXPECT_EQ(kindOf(done, "duration_ms"), Kind::Int64);

  auto emitted = oneRecord(cap_, "Last update time metric emitted successfully");
  // The sample carries the time as a double, while the log field is a whole number and prints
  // without fraction or exponent.
  EXPECT_EQ(kindOf(emitted, "timestamp"), Kind::Int64);
  EXPECT_EQ(emitted.text("timestamp"), "1709626026");
  auto dc = oneRecord(cap_, "DC present metric emitted");
  EXPECT_EQ(kindOf(dc, "value"), Kind::Double);
  auto start = oneRecord(cap_, "Starting to expose summary metrics");
  EXPECT_EQ(kindOf(start, "dc_present"), Kind::Bool);
  EXPECT_TRUE(cap_.find("STONITH is disabled, this is not recommended for production clusters").empty());
}

TEST_F(SummaryTest, TimeTextsDecideBetweenTenAndTwelveSamples) {
  // The total is 10 plus one for each time that is sent. The change text with " CET" appended
  // shows that a valid beginning is not enough: anything left over after the year makes the parse
  // fail.
  struct Case {
    const char* name;
    std::string update, change;
    int total;
    bool updateSent, changeSent;
  } cases[] = {
      {"both", "Tue Mar  5 08:07:06 2024", "Mon Mar  4 10:00:00 2024", 12, true, true},
      {"update unparseable", "2024-03-05T08:07:06Z", "Mon Mar  4 10:00:00 2024", 11, false, true},
      {"change unparseable", "Tue Mar  5 08:07:06 2024", "Mon Mar  4 10:00:00 2024 CET", 11, true, false},
      {"both empty", "", "", 10, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    auto s = completeSummary();
    s.LastUpdate.Time = c.update;
    s.LastChange.Time = c.change;
    c_.exposeSummary(sink_, s);

    EXPECT_EQ(static_cast<int>(sink_.sent().size()), c.total);
    EXPECT_EQ(sink_.sent("pacemaker_last_update_time_seconds").size(), c.updateSent ? 1u : 0u);
    EXPECT_EQ(sink_.sent("pacemaker_last_change_time_seconds").size(), c.changeSent ? 1u : 0u);
    EXPECT_EQ(oneRecord(cap_, "Successfully exposed all summary metrics").text("total_metrics"),
              std::to_string(c.total));
    // The time step counts only its own samples: totals of 12, 11 and 10 give 2, 1 and 0.
    EXPECT_EQ(oneRecord(cap_, "Time metrics processing completed").text("metrics_count"),
              std::to_string(c.total - 10));

    // An empty text is a normal absence and logs at debug level, while a text that does not parse
    // logs a warning with the text itself. Neither sends a sample, and one time does not affect
    // the other.
    if (c.update.empty()) {
      EXPECT_EQ(oneRecord(cap_, "Last update time is empty, skipping metric").level, Level::Debug);
    } else if (!c.updateSent) {
      auto failed = oneRecord(cap_, "Failed to parse last update time, skipping metric");
      EXPECT_EQ(failed.level, Level::Warn);
      EXPECT_EQ(failed.text("time_string"), c.update);
      EXPECT_EQ(kindOf(failed, "error"), Kind::Error);
    }
    if (c.change.empty()) {
      EXPECT_EQ(oneRecord(cap_, "Last change time is empty, skipping metric").level, Level::Debug);
    } else if (!c.changeSent) {
      auto failed = oneRecord(cap_, "Failed to parse last change time, skipping metric");
      EXPECT_EQ(failed.level, Level::Warn);
      EXPECT_EQ(failed.text("time_string"), c.change);
    }
  }
}

// Empty labels are replaced, but no sample is dropped and no value changes, so the list keeps its
// twelve entries in the usual order.
TEST_F(SummaryTest, EmptyTextsBecomeUnknown) {
  auto s = completeSummary();
  s.CurrentDC.Name = "";
  s.CurrentDC.Version = "";
  s.Stack.Type = "";
  s.LastChange.User = s.LastChange.Client = s.LastChange.Origin = "";
  // The expected votes are only a label; the node count of 3 is a separate field and stays the
  // value.
  s.NodesConfigured.ExpectedVotes = "";
  c_.exposeSummary(sink_, s);

  const std::vector<SentSample> want = {
      {"pacemaker_crm_mon_info", 1, {"unknown"}},
      {"pacemaker_last_update_time_seconds", kUpdate, {"unknown"}},
      {"pacemaker_last_change_time_seconds", kChange, {"unknown", "unknown", "unknown"}},
      {"pacemaker_dc_present", 1, {"unknown"}},
      {"pacemaker_dc_quorum", 1, {"unknown"}},
      {"pacemaker_nodes_configured", 3, {"unknown"}},
      {"pacemaker_resources_configured", 7, {"unknown"}},
      {"pacemaker_resources_disabled", 1, {"unknown"}},
      {"pacemaker_resources_blocked", 0, {"unknown"}},
      {"pacemaker_stonith_enabled", 1, {"unknown"}},
      {"pacemaker_symmetric_cluster_enabled", 1, {"unknown"}},
      {"pacemaker_maintenance_mode_enabled", 0, {"unknown"}},
  };
  EXPECT_EQ(sink_.sent(), want);

  // The levels differ on purpose in this table: a missing DC name, DC version or stack type is a
  // warning, the other four texts are debug lines.
  const struct {
    const char* message;
    Level level;
  } lines[] = {
      {"DC name is empty, using default value", Level::Warn},
      {"DC version is empty, using default value", Level::Warn},
      {"Stack type is empty, using 'unknown' as default", Level::Warn},
      {"Last change user is empty, using 'unknown' as default", Level::Debug},
      {"Last change client is empty, using 'unknown' as default", Level::Debug},
      {"Last change origin is empty, using 'unknown' as default", Level::Debug},
      {"Expected votes is empty, using 'unknown' as default", Level::Debug},
  };
  for (const auto& l : lines) EXPECT_EQ(oneRecord(cap_, l.message).level, l.level) << l.message;

  // The start line shows the texts as parsed, the completion line the substitute.
  EXPECT_EQ(oneRecord(cap_, "Starting to expose summary metrics").text("dc_name"), "");
  EXPECT_EQ(oneRecord(cap_, "Summary metrics exposure completed").text("dc_name"), "unknown");
}

TEST_F(SummaryTest, ImplausibleUpdateTimesWarnButAreSent) {
  // The clock is read once, so the inputs and the expected values agree. The code under test reads
  // the time a little later, which does no harm because the cases keep at least an hour away from
  // the limits.
  const auto now = std::chrono::system_clock::now();
  using std::chrono::hours;
  const char* future = "Last update time is in the future, this might indicate a parsing error";
  const char* old = "Last update time is very old, this might indicate a parsing error";
  // The limit for "very old" is probed from below: 87600 hours are ten years of 365 days, so the
  // third case is 87599 hours old and must stay silent. The second is 96360 + 72 = 96432 hours old
  // and must warn.
  struct Case {
    const char* name;
    std::chrono::system_clock::time_point update;
    const char* warning;  // null: neither warning
  } cases[] = {
      {"a day ahead", now + hours(24), future},
      {"eleven years back", now - hours(24 * 365 * 11 + 24 * 3), old},
      {"just under ten years back", now - hours(87600) + hours(1), nullptr},
      {"an hour back", now - hours(1), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    auto s = completeSummary();
    s.LastUpdate.Time = toolTimeUTC(c.update);
    c_.exposeSummary(sink_, s);

    auto sent = sink_.sent("pacemaker_last_update_time_seconds");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, static_cast<double>(std::chrono::system_clock::to_time_t(c.update)));

    // These comparisons are between pointers, not texts. They work because the cases hold the very
    // pointers future and old; a case that spelled the message out again might not compare equal.
    EXPECT_EQ(cap_.find(future).size(), c.warning == future ? 1u : 0u);
    EXPECT_EQ(cap_.find(old).size(), c.warning == old ? 1u : 0u);
    if (c.warning == future) {
      auto r = oneRecord(cap_, future);
      EXPECT_EQ(r.level, Level::Warn);
      EXPECT_EQ(kindOf(r, "parsed_time"), Kind::Time);
      EXPECT_EQ(kindOf(r, "current_time"), Kind::Time);
    }
    if (c.warning == old) {
      auto r = oneRecord(cap_, old);
      EXPECT_EQ(r.level, Level::Warn);
      EXPECT_EQ(kindOf(r, "parsed_time"), Kind::Time);
      // An ASSERT keeps std::stod from throwing on a text that is not a number.
      ASSERT_EQ(kindOf(r, "age_years"), Kind::Double);
      // The age is 4018 days, which is about 11.00 years of 365.25 days or 11.01 years of 365
      // days, so the tolerance accepts either length of year.
      EXPECT_NEAR(std::stod(r.text("age_years")), 11.0, 0.05);
    }
  }
}

// The plausibility check belongs to the update time alone; the same kind of offsets in the change
// time must produce no warning at all.
TEST_F(SummaryTest, ImplausibleChangeTimesAreSentWithoutWarning) {
  const auto now = std::chrono::system_clock::now();
  for (auto change : {now + std::chrono::hours(24), now - std::chrono::hours(24 * 365 * 11)}) {
    fresh();
    auto s = completeSummary();
    s.LastChange.Time = toolTimeUTC(change);
    c_.exposeSummary(sink_, s);
    EXPECT_EQ(sink_.sent("pacemaker_last_change_time_seconds").size(), 1u);
    for (const auto& r : cap_.records()) EXPECT_NE(r.level, Level::Warn) << r.message;
  }
}

// Years past 2261 do not fit a nanosecond clock; their seconds are sent all
// the same, and the warning shows the tool's text.
TEST_F(SummaryTest, FarFutureYearsGiveTheirUnixSeconds) {
  auto s = completeSummary();
  s.LastUpdate.Time = "Fri Dec 31 23:59:59 9999";
  s.LastChange.Time = "Sat Jan  1 00:00:00 2300";
  c_.exposeSummary(sink_, s);
  auto update = sink_.sent("pacemaker_last_update_time_seconds");
  auto change = sink_.sent("pacemaker_last_change_time_seconds");
  ASSERT_EQ(update.size(), 1u);
  ASSERT_EQ(change.size(), 1u);
  // A signed 64-bit count of nanoseconds ends near second 9223372036, in 2262, and both expected
  // values lie beyond it. They are far below 2^53, so a double holds them exactly and plain
  // equality works.
  EXPECT_EQ(update[0].value, 253402300799.0);
  EXPECT_EQ(change[0].value, 10413792000.0);
  auto r = oneRecord(cap_, "Last update time is in the future, this might indicate a parsing error");
  // For a time within the clock's range this field is of kind Time, as the test of implausible
  // update times checks; here it is text.
  expectField(r, "parsed_time", Kind::Text, "Fri Dec 31 23:59:59 9999");
}

TEST_F(SummaryTest, NodeCountIsClampedAtZeroAndWarnedAboveAThousand) {
  const char* negative = "Node count is negative, this seems incorrect";
  const char* high = "Node count seems unusually high";
  // Both limits are exclusive: 0 and 1000 pass silently. Only negative counts are altered, so 1500
  // is sent as it is, and a null warning means that neither message may appear.
  struct Case {
    double number;
    double sent;
    const char* warning;
  } cases[] = {{-3, 0, negative}, {1500, 1500, high}, {1000, 1000, nullptr}, {0, 0, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    fresh();
    auto s = completeSummary();
    s.NodesConfigured.Number = c.number;
    c_.exposeSummary(sink_, s);

    EXPECT_EQ(sink_.sent("pacemaker_nodes_configured"),
              (std::vector<SentSample>{{"pacemaker_nodes_configured", c.sent, {"3"}}}));
    // The number expected in the log is the one before clamping, so a count of -3 is logged as -3
    // although 0 was sent.
    expectOnlyWarning(cap_, {negative, high}, c.warning, "node_count", c.number);
  }
}

TEST_F(SummaryTest, ResourceCountsAreClampedAndComparedAfterClamping) {
  // Only negative counts are changed: 5 disabled of 2 configured is still sent as 5. With {-4, 1,
  // 1} the configured count goes out as 0 and both other counts exceed it, hence three warnings;
  // with {3, 3, 3} nothing exceeds anything.
  struct Case {
    double configured, disabled, blocked;
    std::vector<double> sent;
    std::vector<std::string> warnings;
  } cases[] = {
      {2, 5, 1, {2, 5, 1}, {"Disabled resources count exceeds configured resources count"}},
      {2, 1, 3, {2, 1, 3}, {"Blocked resources count exceeds configured resources count"}},
      {-1, -2, -3, {0, 0, 0},
       {"Configured resources count is negative", "Disabled resources count is negative",
        "Blocked resources count is negative"}},
      {-4, 1, 1, {0, 1, 1},
       {"Configured resources count is negative", "Disabled resources count exceeds configured resources count",
        "Blocked resources count exceeds configured resources count"}},
      {3, 3, 3, {3, 3, 3}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.configured << "/" << c.disabled << "/" << c.blocked);
    fresh();
    auto s = completeSummary();
    s.ResourcesConfigured = {c.configured, c.disabled, c.blocked};
    c_.exposeSummary(sink_, s);

    const std::vector<SentSample> want = {
        {"pacemaker_resources_configured", c.sent[0], {"node-a"}},
        {"pacemaker_resources_disabled", c.sent[1], {"node-a"}},
        {"pacemaker_resources_blocked", c.sent[2], {"node-a"}},
    };
    auto got = sink_.sent();
    // The iterators below reach up to begin() + 9, which would run past the end of a shorter list.
    ASSERT_GE(got.size(), 9u);
    // The six samples skipped are the info, the two times, the two DC flags and the node count.
    EXPECT_EQ(std::vector<SentSample>(got.begin() + 6, got.begin() + 9), want);

    // Collecting every warning in logging order also catches surplus ones, which a search for the
    // expected messages would miss.
    std::vector<std::string> warnings;
    for (const auto& r : cap_.records())
      if (r.level == Level::Warn) warnings.push_back(r.message);
    EXPECT_EQ(warnings, c.warnings);
  }

  // The first case is run again on its own to look at the fields of its warning, since the loop
  // compares messages only.
  fresh();
  auto s = completeSummary();
  s.ResourcesConfigured = {2, 5, 1};
  c_.exposeSummary(sink_, s);
  auto r = oneRecord(cap_, "Disabled resources count exceeds configured resources count");
  EXPECT_EQ(r.text("disabled"), "5");
  EXPECT_EQ(r.text("configured"), "2");
  EXPECT_EQ(kindOf(r, "disabled"), Kind::Double);
}

TEST_F(SummaryTest, ClusterOptionsAndDcFlags) {
  auto s = completeSummary();
  s.CurrentDC.Present = false;
  s.CurrentDC.Quorum = false;
  // The order is STONITH, symmetric, maintenance. Together with the baseline's true, true, false
  // this gives each option a different pair of values, so no two can be swapped unnoticed.
  s.ClusterOptions = {false, true, true, "stop"};
  c_.exposeSummary(sink_, s);

  auto got = sink_.sent();
  ASSERT_EQ(got.size(), 12u);
  // The DC name stays the label even though the DC is reported as not present.
  EXPECT_EQ(got[3], (SentSample{"pacemaker_dc_present", 0, {"node-a"}}));
  EXPECT_EQ(got[4], (SentSample{"pacemaker_dc_quorum", 0, {"node-a"}}));
  EXPECT_EQ(got[9], (SentSample{"pacemaker_stonith_enabled", 0, {"node-a"}}));
  EXPECT_EQ(got[10], (SentSample{"pacemaker_symmetric_cluster_enabled", 1, {"node-a"}}));
  EXPECT_EQ(got[11], (SentSample{"pacemaker_maintenance_mode_enabled", 1, {"node-a"}}));

  auto stonith = oneRecord(cap_, "STONITH is disabled, this is not recommended for production clusters");
  EXPECT_EQ(stonith.level, Level::Warn);
  EXPECT_EQ(stonith.text("dc_name"), "node-a");
  auto maintenance = oneRecord(cap_, "Cluster is in maintenance mode");
  EXPECT_EQ(maintenance.level, Level::Info);
  EXPECT_EQ(maintenance.text("dc_name"), "node-a");
}

TEST_F(SummaryTest, FailedInfoSampleIsLoggedAndStillCounted) {
  // Sends are counted from 1, so this hits the info sample, the first one out.
  sink_.failOnSend(1, "label value is not valid UTF-8");
  c_.exposeSummary(sink_, completeSummary());

  auto got = sink_.sent();
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(got.front().name, "pacemaker_last_update_time_seconds");
  auto panic =
      panicRecord(cap_, "Panic occurred while emitting basic info metric", "label value is not valid UTF-8");
  EXPECT_EQ(panic.text("metric"), "crm_mon_info");
  EXPECT_EQ(panic.text("version"), "2.1.5-a3f44794f94");
  EXPECT_TRUE(cap_.find("Basic info metric emitted successfully").empty());
  // The total still says 12 although the sink kept only 11, because a failed info sample is
  // counted as if it had been sent.
  EXPECT_EQ(oneRecord(cap_, "Successfully exposed all summary metrics").text("total_metrics"), "12");
}

TEST_F(SummaryTest, FailureInALaterStepCostsOnlyThatStep) {
  // The sends before it are the info and the two times. The failure ends the step that sends both
  // DC flags, so the quorum sample is lost along with it, while the steps after it still run.
  sink_.failOnSend(4);  // pacemaker_dc_present
  c_.exposeSummary(sink_, completeSummary());

  EXPECT_TRUE(sink_.sent("pacemaker_dc_present").empty());
  EXPECT_TRUE(sink_.sent("pacemaker_dc_quorum").empty());
  EXPECT_EQ(sink_.sent().size(), 10u);
  EXPECT_EQ(sink_.sent().back().name, "pacemaker_maintenance_mode_enabled");
  panicRecord(cap_, "Panic occurred while emitting summary metrics", "injected send failure");
  // Here the count does drop, 12 - 2 = 10, unlike after a failed info sample.
  EXPECT_EQ(oneRecord(cap_, "Summary metrics exposure completed").text("metrics_count"), "10");
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
