#include "collector_kit/pacemaker_collector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "logger/capture.h"
#include "support/built_in_collectors.h"

namespace corvane::kit {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

struct Seen {
  std::string name;
  double value;
  std::vector<std::string> labels;
};

std::vector<Seen> seen(exposition::MetricQueue& queue) {
  std::vector<Seen> out;
  for (auto& s : queue.Drain()) out.push_back({s.desc->fqName(), s.value, s.labelValues.toVector()});
  return out;
}

// Sends one sample, then reports `err`.
class StubCollector : public Collector {
 public:
  explicit StubCollector(utils::Error err = {}) : err_(std::move(err)) {}
  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext&) override {
    static const auto desc = exposition::NewDesc("", "", "stub_value", "Stub.", {});
    out.Send(exposition::MustNewConstGauge(desc, 42, {}));
    return err_;
  }

 private:
  utils::Error err_;
};

TEST(PacemakerCollectorTest, OutcomeAddsDurationAndSuccessAfterTheSamples) {
  struct Case {
    std::string name;
    utils::Error err;
    double success;
    logger::Level level;
    std::string line;  // regular expression
  };
  const Case cases[] = {
      {"stub", {}, 1, logger::Level::Debug, "OK: stub collector succeeded after [0-9]+\\.[0-9]{6}s\\."},
      // A failure keeps what the sub-collector sent before it failed.
      {"crm_mon", utils::Error::New("exit status 1"), 0, logger::Level::Error,
       "ERROR: crm_mon collector failed after [0-9]+\\.[0-9]{6}s: exit status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logger::Capture cap(logger::Level::Trace);
    PacemakerCollector pc;
    pc.Collectors[c.name] = std::make_shared<StubCollector>(c.err);
    exposition::MetricQueue queue;
    pc.Collect(queue, {});

    auto got = seen(queue);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, "stub_value");
    EXPECT_EQ(got[1].name, "pacemaker_scrape_collector_duration_seconds");
    EXPECT_EQ(got[1].labels, std::vector<std::string>{c.name});
    EXPECT_GE(got[1].value, 0);
    EXPECT_LT(got[1].value, 60);
    EXPECT_EQ(got[2].name, "pacemaker_scrape_collector_success");
    EXPECT_EQ(got[2].labels, std::vector<std::string>{c.name});
    EXPECT_EQ(got[2].value, c.success);

    auto records = cap.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, c.level);
    EXPECT_THAT(records[0].message, MatchesRegex(c.line));
  }
}

TEST(PacemakerCollectorTest, ThrowingSubCollectorCountsAsFailed) {
  struct Throwing : Collector {
    utils::Error Update(exposition::MetricSink&, const utils::RequestContext&) override { throw std::runtime_error("broken"); }
  };
  logger::Capture cap(logger::Level::Trace);
  PacemakerCollector pc;
  pc.Collectors["t"] = std::make_shared<Throwing>();
  exposition::MetricQueue queue;
  pc.Collect(queue, {});
  auto got = seen(queue);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].value, 0);
  EXPECT_THAT(cap.messages(), ElementsAre(MatchesRegex("ERROR: t collector failed after .*s: broken")));
}

// Each waits until every one of them has started, so the scrape only
// completes in time if they run at once.
class RendezvousCollector : public Collector {
 public:
  struct Meeting {
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    int expected = 0;
  };
  explicit RendezvousCollector(Meeting& m) : m_(m) {}
  utils::Error Update(exposition::MetricSink&, const utils::RequestContext&) override {
    std::unique_lock lock(m_.mu);
    ++m_.arrived;
    m_.cv.notify_all();
    if (!m_.cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_.arrived >= m_.expected; })) {
      return utils::Error::New("the others never started");
    }
    return {};
  }

 private:
  Meeting& m_;
};

TEST(PacemakerCollectorTest, RunsSubCollectorsConcurrently) {
  RendezvousCollector::Meeting meeting;
  meeting.expected = 3;
  PacemakerCollector pc;
  for (const char* name : {"a", "b", "c"}) pc.Collectors[name] = std::make_shared<RendezvousCollector>(meeting);
  exposition::MetricQueue queue;
  pc.Collect(queue, {});
  int successes = 0;
  for (const auto& s : seen(queue)) {
    if (s.name == "pacemaker_scrape_collector_success") {
      EXPECT_EQ(s.value, 1) << s.labels[0];
      ++successes;
    }
  }
  EXPECT_EQ(successes, 3);
}

TEST(PacemakerCollectorTest, EmptyScrapeSendsNothingAndDescribeSendsTheMetaDescriptors) {
  PacemakerCollector pc;
  exposition::MetricQueue queue;
  pc.Collect(queue, {});
  EXPECT_TRUE(queue.Drain().empty());

  struct Names : exposition::DescSink {
    std::vector<std::string> names;
    void Send(exposition::DescPtr d) override { names.push_back(d->fqName() + " " + d->help()); }
  } descs;
  pc.Describe(descs);
  EXPECT_THAT(descs.names,
              ElementsAre("pacemaker_scrape_collector_duration_seconds corvane: Duration of a collector scrape.",
                          "pacemaker_scrape_collector_success corvane: Whether a collector succeeded."));
}

TEST(CollectorFrameworkTest, RegisterLogsAndFiltersChooseCollectors) {
  support::registerBuiltInCollectors();
  int built = 0;
  {
    logger::Capture cap(logger::Level::Trace);
    registerCollector({"test_counted", true, {}, [&built](const CollectorInputs&) -> utils::Result<std::shared_ptr<Collector>> {
                         ++built;
                         return {std::make_shared<StubCollector>(), {}};
                       }});
    registerCollector(
        {"test_off", false, {}, [](const CollectorInputs&) { return utils::Result<std::shared_ptr<Collector>>{}; }});
    auto records = cap.records();
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records) EXPECT_EQ(r.level, logger::Level::Info);
    EXPECT_THAT(cap.messages(), ElementsAre("collector.test_counted", "Enable the test_counted collector (default: enabled).",
                                            "collector.test_off", "Enable the test_off collector (default: disabled)."));
  }

  struct Case {
    std::vector<std::string> filters;
    const char* wantError;  // null: built
    std::vector<std::string> wantNames;
  } cases[] = {
      {{"test_nope"}, "missing collector: test_nope", {}},
      {{"test_off"}, "disabled collector: test_off", {}},
      {{"test_counted", "test_nope"}, "missing collector: test_nope", {}},
      {{"test_counted"}, nullptr, {"test_counted"}},
      {{"crm_mon"}, nullptr, {"crm_mon"}},
      {{}, nullptr, {"corosync", "crm_mon", "drbd", "sbd", "test_counted"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.filters));
    int before = built;
    auto got = NewPacemakerCollector(c.filters);
    if (c.wantError) {
      EXPECT_EQ(got.err.text(), c.wantError);
      EXPECT_EQ(got.value, nullptr);
      continue;
    }
    ASSERT_FALSE(got.err) << got.err.text();
    std::vector<std::string> names;
    for (const auto& [name, _] : got.value->Collectors) names.push_back(name);
    EXPECT_EQ(names, c.wantNames);
    // Every enabled factory runs, whether its collector is kept or not.
    EXPECT_EQ(built, before + 1);
  }
}

TEST(CollectorFrameworkTest, FactoryErrorIsReturnedUnchanged) {
  const auto cause = utils::Error::New("cannot build");
  registerCollector({"test_failing", true, {}, [cause](const CollectorInputs&) {
                       return utils::Result<std::shared_ptr<Collector>>{nullptr, cause};
                     }});
  auto got = NewPacemakerCollector();
  EXPECT_TRUE(got.err == cause);
  EXPECT_EQ(got.value, nullptr);
  // A later registration under the same name replaces it.
  registerCollector({"test_failing", false, {}, [cause](const CollectorInputs&) {
                       return utils::Result<std::shared_ptr<Collector>>{nullptr, cause};
                     }});
  EXPECT_FALSE(NewPacemakerCollector().err);
}

// Set-up registers the aggregate, built from the rows the entry hands over.
TEST(CollectorFrameworkTest, AggregateIsRegisteredBeforeTheEntry) {
  support::registerBuiltInCollectors();
  ASSERT_FALSE(SetUpCollectors({}));
  ASSERT_FALSE(SetUpCollectors({}));  // once in the registry, however often set up
  std::vector<std::string> aggregates;
  for (const auto& m : exporter::exporterRegistry().GetMetrics()) {
    if (auto* pc = dynamic_cast<PacemakerCollector*>(m.get())) {
      for (const auto& [name, _] : pc->Collectors) aggregates.push_back(name);
    }
  }
  EXPECT_THAT(aggregates, ElementsAre("corosync", "crm_mon", "drbd", "sbd"));
}

// exposed_sections is shared by every collector: each gets the chosen
// sections it owns, and one that owns only its own name is left out unless
// that name is chosen.
TEST(CollectorFrameworkTest, ExposedSectionsReachEachCollector) {
  support::registerBuiltInCollectors();
  std::vector<std::vector<std::string>> given;
  registerCollector({"test_single", true, {}, [&given](const CollectorInputs& in) -> utils::Result<std::shared_ptr<Collector>> {
                       given.push_back(in.sections);
                       return {std::make_shared<StubCollector>(), {}};
                     }});
  struct Case {
    std::optional<std::vector<std::string>> chosen;
    std::vector<std::vector<std::string>> wantGiven;
    bool wantBuilt;
  } cases[] = {
      {std::nullopt, {{"test_single"}}, true},
      {std::vector<std::string>{"nodes", "test_single"}, {{"test_single"}}, true},
      {std::vector<std::string>{"nodes"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen ? ::testing::PrintToString(*c.chosen) : "every section");
    given.clear();
    CollectorSetUp setUp;
    setUp.config.ExposedSections = c.chosen;
    auto got = NewPacemakerCollector({}, setUp);
    ASSERT_FALSE(got.err) << got.err.text();
    EXPECT_EQ(given, c.wantGiven);
    EXPECT_EQ(got.value->Collectors.contains("test_single"), c.wantBuilt);
    EXPECT_TRUE(got.value->Collectors.contains("crm_mon"));
  }

  CollectorSetUp setUp;
  setUp.config.ExposedSections = {"nodes", "test_nope"};
  auto err = NewPacemakerCollector({}, setUp).err;
  EXPECT_THAT(err.text(), MatchesRegex("unknown section \"test_nope\" in exposed_sections \\(valid: summary, .*, "
                                       "failcounts, corosync, drbd, sbd, (.*, )?test_single\\)"));
}

}  // namespace
}  // namespace corvane::kit
