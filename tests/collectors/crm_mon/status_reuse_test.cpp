#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "collectors/crm_mon/cib_version.h"
#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/status_reuse.h"
#include "logger/capture.h"
#include "stand_in_executor.h"
#include "support/capture_sink.h"
#include "support/files.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace std::chrono_literals;
using Clock = StatusReuse::Clock;
using support::CaptureSink;
using support::SentSample;

TEST(CibVersion, ReadsTheCountersOfTheRoot) {
  const struct {
    const char* name;
    std::string text;
    std::string version;  // empty: fails
    std::string error = {};
  } cases[] = {
      {"cibadmin -Q -n",
       R"(<cib crm_feature_set="3.17.4" validate-with="pacemaker-3.9" epoch="12" num_updates="7" admin_epoch="1" )"
       R"(cib-last-written="Mon Jan  4 12:00:00 2027" have-quorum="1" dc-uuid="1"/>)" "\n",
       "1.12.7 1:1 1:1"},
      {"no quorum, no DC", R"(<cib admin_epoch="0" epoch="3" num_updates="0"/>)", "0.3.0 0: 0:"},
      {"not the root", R"(<crm_mon version="2.1.5"/>)", "", "CIB version: expected element <cib> but have <crm_mon>"},
      {"counter missing", R"(<cib admin_epoch="0" epoch="3"/>)", "",
       "CIB version: no number in attribute \"num_updates\""},
      {"counter not a number", R"(<cib admin_epoch="0" epoch="-3" num_updates="1"/>)", "",
       "CIB version: no number in attribute \"epoch\""},
      {"empty", "", "", "CIB version: no element found"},
      {"cut short", R"(<cib admin_epoch="0" epoch="3" num_upd)", "", "CIB version: unclosed token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseCibVersion(c.text);
    if (c.version.empty()) {
      ASSERT_TRUE(got.err);
      EXPECT_EQ(got.err.text(), c.error);
    } else {
      ASSERT_FALSE(got.err) << got.err.text();
      EXPECT_EQ(got.value, c.version);
    }
  }
}

// Values that differ in the root's other attributes differ as versions; the
// joined text cannot make two roots look alike.
TEST(CibVersion, RootsThatDifferAreDifferentVersions) {
  const auto a = parseCibVersion(R"(<cib admin_epoch="0" epoch="3" num_updates="1" have-quorum="1" dc-uuid="2"/>)");
  const auto b = parseCibVersion(R"(<cib admin_epoch="0" epoch="3" num_updates="1" have-quorum="1 2:" dc-uuid=""/>)");
  ASSERT_FALSE(a.err);
  ASSERT_FALSE(b.err);
  EXPECT_NE(a.value, b.value);
}

// The decision, with the times given: a status is taken again only with the
// version it was kept with, while younger than the maximum age, and only
// when its run started after the version was read.
TEST(StatusReuseDecision, ReusesOnlyAnUnchangedYoungStatus) {
  const Clock::time_point t0{std::chrono::hours(1)};
  const struct {
    const char* name;
    std::chrono::nanoseconds maxAge;
    Clock::time_point askedBy;  // the version query had returned
    Clock::time_point started;  // the run started
    std::string asked;          // the version a later scrape reads
    Clock::time_point now;
    bool reused;
  } cases[] = {
      {"unchanged and young", 60s, t0, t0 + 1ms, "v1", t0 + 30s, true},
      {"just under the age", 60s, t0, t0, "v1", t0 + 60s - 1ns, true},
      {"at the age", 60s, t0, t0, "v1", t0 + 60s, false},
      {"older", 60s, t0, t0, "v1", t0 + 10min, false},
      {"changed", 60s, t0, t0, "v2", t0 + 1s, false},
      {"run already going when the version was read", 60s, t0, t0 - 1ms, "v1", t0 + 1s, false},
      {"off", 0s, t0, t0, "v1", t0 + 1s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusReuse reuse(c.maxAge);
    reuse.keep("v1", c.askedBy, c.started, std::make_shared<const CrmMonStruct>());
    const auto kept = reuse.reusable(c.asked, c.now);
    EXPECT_EQ(kept.has_value(), c.reused);
    if (kept) {
      EXPECT_EQ(kept->readAt, c.started);
    }
  }
}

TEST(StatusReuseDecision, AFailedRunAndALateOlderRunLeaveNoStaleStatus) {
  const Clock::time_point t0{std::chrono::hours(1)};
  auto older = std::make_shared<const CrmMonStruct>();
  auto newer = std::make_shared<const CrmMonStruct>();

  StatusReuse reuse(60s);
  reuse.keep("v2", t0 + 2s, t0 + 2s, newer);
  // A run that started earlier, for an older version, ends after it.
  reuse.keep("v1", t0, t0 + 1s, older);
  EXPECT_FALSE(reuse.reusable("v1", t0 + 3s));
  ASSERT_TRUE(reuse.reusable("v2", t0 + 3s));
  EXPECT_EQ(reuse.reusable("v2", t0 + 3s)->status, newer);

  reuse.forget();
  EXPECT_FALSE(reuse.reusable("v2", t0 + 3s));
}

// Answers each tool by its name: crm_mon with a document, cibadmin with a
// root element that the test changes; counts the runs of each.
class TwoTools : public kit::ToolExecutor {
 public:
  explicit TwoTools(std::string status) : status_(std::move(status)) {}

  utils::Result<ToolOutput> Execute(const kit::RunDeadline&, const ToolCommand& command) override {
    std::lock_guard lock(mu_);
    ++runs_[command.name];
    if (command.name == "cibadmin") {
      if (versionFails_) return {{}, utils::Error::New("cibadmin execution failed: exit status 102")};
      return {{"<cib admin_epoch=\"0\" epoch=\"5\" num_updates=\"" + std::to_string(updates_) + "\"/>", {}, {}}, {}};
    }
    if (statusFails_) return {{}, testing::runnerFailure("exit status 102")};
    return {{status_, {}, {}}, {}};
  }

  void update() { std::lock_guard lock(mu_); ++updates_; }
  void versionFails(bool v) { std::lock_guard lock(mu_); versionFails_ = v; }
  void statusFails(bool v) { std::lock_guard lock(mu_); statusFails_ = v; }
  int runs(const std::string& name) { std::lock_guard lock(mu_); return runs_[name]; }

 private:
  std::mutex mu_;
  std::string status_;
  int updates_ = 0;
  bool versionFails_ = false;
  bool statusFails_ = false;
  std::map<std::string, int> runs_;
};

struct Scrape {
  bool ok = false;
  std::vector<SentSample> cluster;  // every sample but the reuse ones
  double reused = -1;
};

Scrape scrape(crmMonCollector& collector) {
  CaptureSink sink;
  Scrape out;
  out.ok = !collector.Update(sink, {});
  for (auto& s : sink.sent()) {
    if (s.name == "pacemaker_status_reused") out.reused = s.value;
    else if (s.name != "pacemaker_status_age_seconds") out.cluster.push_back(std::move(s));
  }
  return out;
}

// The scrapes in order and what each does: whether crm_mon runs, and
// whether the scrape says it reused the status.
TEST(StatusReuseScrape, RunsTheToolOnlyWhenTheClusterMayHaveChanged) {
  // Broken: both the version query and crm_mon fail; Mended: both work again.
  enum class Before { Nothing, Update, VersionFails, VersionWorks, Broken, Mended };
  const struct {
    const char* name;
    std::vector<Before> steps;
    std::vector<int> statusRuns;  // crm_mon runs after each scrape
    std::vector<double> reused;   // -1: no reuse sample (failed scrape)
  } cases[] = {
      {"idle", {Before::Nothing, Before::Nothing, Before::Nothing}, {1, 1, 1}, {0, 1, 1}},
      {"a change", {Before::Nothing, Before::Update, Before::Nothing}, {1, 2, 2}, {0, 0, 1}},
      {"version query fails",
       {Before::Nothing, Before::VersionFails, Before::Nothing, Before::VersionWorks, Before::Nothing},
       // The version is the first run's again: its status is taken.
       {1, 2, 3, 3, 3}, {0, 0, 0, 1, 1}},
      {"a failed run is not reused past", {Before::Nothing, Before::Broken, Before::Mended, Before::Nothing},
       {1, 2, 3, 3}, {0, -1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tools = std::make_shared<TwoTools>(support::FixtureXML("sample-cluster"));
    crmMonCollector collector({.runs = testing::runsWith(tools), .reuseStatusMaxAge = std::chrono::hours(1)});
    std::vector<int> statusRuns;
    std::vector<double> reused;
    std::vector<SentSample> first;
    for (Before b : c.steps) {
      switch (b) {
        case Before::Nothing: break;
        case Before::Update: tools->update(); break;
        case Before::VersionFails: tools->versionFails(true); break;
        case Before::VersionWorks: tools->versionFails(false); break;
        case Before::Broken:
          tools->versionFails(true);
          tools->statusFails(true);
          break;
        case Before::Mended:
          tools->versionFails(false);
          tools->statusFails(false);
          break;
      }
      const Scrape s = scrape(collector);
      statusRuns.push_back(tools->runs("crm_mon"));
      reused.push_back(s.reused);
      if (!s.ok) continue;
      // A reused status exposes exactly what the run did.
      if (first.empty()) first = s.cluster;
      EXPECT_EQ(s.cluster, first);
    }
    EXPECT_EQ(statusRuns, c.statusRuns);
    EXPECT_EQ(reused, c.reused);
  }
}

TEST(StatusReuseScrape, AFailingVersionQueryIsLoggedWhenItBeginsAndEnds) {
  auto tools = std::make_shared<TwoTools>(support::FixtureXML("sample-cluster"));
  crmMonCollector collector({.runs = testing::runsWith(tools), .reuseStatusMaxAge = std::chrono::hours(1)});
  logger::Capture cap(logger::Level::Info);
  tools->versionFails(true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(scrape(collector).ok);
  tools->versionFails(false);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(scrape(collector).ok);

  std::vector<std::pair<logger::Level, std::string>> about;
  for (const auto& r : cap.records()) {
    if (r.message.find("CIB version") != std::string::npos) about.emplace_back(r.level, r.message);
  }
  const std::vector<std::pair<logger::Level, std::string>> want = {
      {logger::Level::Error,
       "Querying the CIB version failed, crm_mon runs on every scrape: cibadmin execution failed: exit status 102"},
      {logger::Level::Info, "Querying the CIB version works again"},
  };
  EXPECT_EQ(about, want);
}

// The built-in default: no version query, no reuse samples, one run per scrape.
TEST(StatusReuseScrape, OffByDefault) {
  auto tools = std::make_shared<TwoTools>(support::FixtureXML("sample-cluster"));
  crmMonCollector collector({.runs = testing::runsWith(tools)});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scrape(collector).reused, -1);
  EXPECT_EQ(tools->runs("crm_mon"), 3);
  EXPECT_EQ(tools->runs("cibadmin"), 0);
}

// Corosync's membership signal joins the key: a ring installed between two
// scrapes forces a run while the CIB's version stands still, a signal that
// appears or goes does too, and no signal at all leaves the version alone
// to decide.
TEST(StatusReuseScrape, AMembershipChangeForcesARun) {
  constexpr std::optional<std::uint64_t> kNone;
  const struct {
    const char* name;
    std::vector<std::optional<std::uint64_t>> rings;  // what the signal reads at each scrape
    std::vector<int> statusRuns;                       // crm_mon runs after each scrape
  } cases[] = {
      {"membership stands", {4, 4, 4}, {1, 1, 1}},
      {"a ring installed", {4, 5, 5}, {1, 2, 2}},
      {"no Corosync", {kNone, kNone, kNone}, {1, 1, 1}},
      {"Corosync stops answering", {4, kNone, kNone}, {1, 2, 2}},
      {"Corosync answers again", {kNone, 4, 4}, {1, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tools = std::make_shared<TwoTools>(support::FixtureXML("sample-cluster"));
    std::size_t at = 0;
    std::vector<Clock::time_point> deadlines;
    crmMonCollector collector({.runs = testing::runsWith(tools),
                               .reuseStatusMaxAge = std::chrono::hours(1),
                               .membership = [&](Clock::time_point deadline) {
                                 deadlines.push_back(deadline);
                                 return c.rings.at(at);
                               }});
    std::vector<int> statusRuns;
    const auto deadline = Clock::now() + std::chrono::hours(2);
    for (at = 0; at < c.rings.size(); ++at) {
      CaptureSink sink;
      ASSERT_FALSE(collector.Update(sink, utils::RequestContext::Until(deadline)));
      statusRuns.push_back(tools->runs("crm_mon"));
    }
    EXPECT_EQ(statusRuns, c.statusRuns);
    // Read once a scrape, within the scrape's deadline.
    EXPECT_EQ(deadlines, std::vector<Clock::time_point>(c.rings.size(), deadline));
  }
}

// The signal is read only where it is used: not with reuse off, and not
// when the version query failed (the tool runs anyway).
TEST(StatusReuseScrape, TheSignalIsReadOnlyForReuse) {
  const struct {
    const char* name;
    std::chrono::nanoseconds maxAge;
    bool versionFails;
  } cases[] = {
      {"reuse off", std::chrono::nanoseconds::zero(), false},
      {"version query fails", std::chrono::hours(1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tools = std::make_shared<TwoTools>(support::FixtureXML("sample-cluster"));
    tools->versionFails(c.versionFails);
    int reads = 0;
    crmMonCollector collector({.runs = testing::runsWith(tools),
                               .reuseStatusMaxAge = c.maxAge,
                               .membership = [&](Clock::time_point) {
                                 ++reads;
                                 return std::optional<std::uint64_t>(1);
                               }});
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(scrape(collector).ok);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(tools->runs("crm_mon"), 2);
  }
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
