/*
 * Runs the aggregate PacemakerCollector against small fake collectors and checks the samples, log
 * records and errors that come out. One group of tests mostly fills the Collectors map by hand and
 * calls Collect with a queue, while the other mostly goes through registerCollector and lets
 * NewPacemakerCollector choose and build from the registered rows. Those rows are shared by the
 * tests, so a test that adds its own first declares a ScopedCollectorRows. Several expected lists
 * hold exactly the built-in names, and an enabled row left over from another test would break
 * them.
 */
#include "collector_kit/pacemaker_collector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "logger/capture.h"
#include "support/built_in_collectors.h"
#include "support/scoped_collector_rows.h"

namespace corvane::kit {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

struct Seen {
  std::string name;
  double value;
  std::vector<std::string> labels;
};

// Keeps the order Drain gives, because a caller finds the duration and success samples by their
// place at the end.
std::vector<Seen> seen(exposition::MetricQueue& queue) {
  std::vector<Seen> out;
  for (auto& s : queue.Drain()) out.push_back({s.desc->fqName(), s.value, s.labelValues.toVector()});
  return out;
}

// Sends two samples, then reports `err` or throws `thrown`.
class StubCollector : public Collector {
 public:
  // With no arguments the stub succeeds. `thrown` is kept as a bare pointer, so the text must
  // outlive the stub; the tests pass string literals.
  explicit StubCollector(utils::Error err = {}, const char* thrown = nullptr, bool everyFailure = false)
      : err_(std::move(err)), thrown_(thrown), everyFailure_(everyFailure) {}
  bool logsEveryFailure() const override { return everyFailure_; }
  // Both samples go out before any failure is reported, so a failing case has something for the
  // aggregate to drop. If `thrown_` and `err_` are both set, the exception wins and `err_` is
  // never returned.
  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext&) override {
    static const auto desc = exposition::NewDesc("", "", "stub_value", "Stub.", {"n"});
    out.Send(exposition::MustNewConstGauge(desc, 42, {"1"}));
    out.Send(exposition::MustNewConstGauge(desc, 43, {"2"}));
    if (thrown_) throw std::runtime_error(thrown_);
    return err_;
  }
  // Left public so that a test can change the outcome between scrapes of the same collector.
  utils::Error err_;
  const char* thrown_;
  bool everyFailure_;
};

TEST(PacemakerCollectorTest, SamplesGoOutWholeOrNotAtAll) {
  struct Case {
    std::string name;
    utils::Error err;
    const char* thrown;
    // Sample names in the order they are sent: the stub's own two, if kept, then the duration and
    // success of the scrape.
    std::vector<std::string> names;
    std::vector<std::string> lines;  // regular expressions, in order
    bool everyFailure = false;       // the status tool's way: each failed scrape at error, no begin line
  };
  const std::string duration = "pacemaker_scrape_collector_duration_seconds";
  const std::string success = "pacemaker_scrape_collector_success";
  // A success leaves one record, and an ordinary failure two: the result of the scrape, then the
  // notice that the collector fails. With everyFailure set, only the first of those is expected.
  // MatchesRegex has to match the whole message, hence the escaped dots and parentheses.
  const Case cases[] = {
      {"stub", {}, nullptr, {"stub_value", "stub_value", duration, success},
       {"OK: stub collector succeeded after [0-9]+\\.[0-9]{6}s\\."}},
      // What a failing collector sent before it failed is dropped.
      {"crm_mon", utils::Error::New("exit status 1"), nullptr, {duration, success},
       {"ERROR: crm_mon collector failed after [0-9]+\\.[0-9]{6}s: exit status 1",
        "The crm_mon collector fails \\(logged again once it works\\): exit status 1"}},
      {"t", {}, "broken", {duration, success},
       {"ERROR: t collector failed after .*s: broken", "The t collector fails \\(logged again once it works\\): broken"}},
      {"every", utils::Error::New("exit status 1"), nullptr, {duration, success},
       {"ERROR: every collector failed after [0-9]+\\.[0-9]{6}s: exit status 1"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Captures from Trace up, since the per-scrape record of an ordinary collector is logged at
    // debug and would be lost at Info.
    logger::Capture cap(logger::Level::Trace);
    PacemakerCollector pc;
    pc.Collectors[c.name] = std::make_shared<StubCollector>(c.err, c.thrown, c.everyFailure);
    exposition::MetricQueue queue;
    pc.Collect(queue, {});

    auto got = seen(queue);
    std::vector<std::string> names;
    for (const auto& s : got) names.push_back(s.name);
    EXPECT_EQ(names, c.names);
    // Must stop the test here: the next line computes size() - 2 on an unsigned value, which would
    // wrap round to a huge index if fewer than two samples came.
    ASSERT_GE(got.size(), 2u);
    const Seen& took = got[got.size() - 2];
    EXPECT_EQ(took.labels, std::vector<std::string>{c.name});
    EXPECT_GE(took.value, 0);
    // The elapsed time differs from run to run, so only a plausible range in seconds is checked.
    EXPECT_LT(took.value, 60);
    EXPECT_EQ(got.back().labels, std::vector<std::string>{c.name});
    // `||` binds tighter than `?:`, so this expects 0 if the stub returned an error or threw, and
    // 1 otherwise.
    EXPECT_EQ(got.back().value, c.err || c.thrown ? 0 : 1);

    auto records = cap.records();
    // An assertion, because the loop uses the same index for c.lines and would read past its end
    // if there were more records than patterns.
    ASSERT_EQ(records.size(), c.lines.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_THAT(records[i].message, MatchesRegex(c.lines[i]));
      // Every failed scrape is logged at debug and the failure itself at
      // error, or every failed scrape at error for the status tool's way.
      const bool atError = c.everyFailure ? (c.err || c.thrown) : i > 0;
      EXPECT_EQ(records[i].level, atError ? logger::Level::Error : logger::Level::Debug);
    }
  }
}

// Seven scrapes give three messages. The first success is silent, the first "down" is logged and
// its two repeats are not, "refused" is logged because the reason changed, the next success logs
// the recovery, and the last one is silent again. All scrapes must use the same
// PacemakerCollector, since it has to remember the previous outcome.
TEST(PacemakerCollectorTest, AFailureIsLoggedWhenItBeginsChangesAndEnds) {
  auto stub = std::make_shared<StubCollector>();
  PacemakerCollector pc;
  pc.Collectors["stub"] = stub;
  // Info leaves out the debug record that each scrape writes, so only the begin, change and end
  // messages are left to compare.
  logger::Capture cap(logger::Level::Info);
  for (const char* reason : {"", "down", "down", "down", "refused", "", ""}) {
    stub->err_ = *reason ? utils::Error::New(reason) : utils::Error();
    exposition::MetricQueue queue;
    pc.Collect(queue, {});
  }
  EXPECT_THAT(cap.messages(), ElementsAre("The stub collector fails (logged again once it works): down",
                                          "The stub collector fails (logged again once it works): refused",
                                          "The stub collector works again"));
}

// Each waits until every one of them has started, so the scrape only
// completes in time if they run at once.
class RendezvousCollector : public Collector {
 public:
  // Shared by reference between the collectors, so it must outlive them. `arrived` is changed only
  // under `mu`; `expected` has to be set before the scrape starts.
  struct Meeting {
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    int expected = 0;
  };
  explicit RendezvousCollector(Meeting& m) : m_(m) {}
  utils::Error Update(exposition::MetricSink&, const utils::RequestContext&) override {
    // The wait below releases this lock while it sleeps, which lets the other collectors in to
    // count themselves.
    std::unique_lock lock(m_.mu);
    ++m_.arrived;
    m_.cv.notify_all();
    // The last to arrive finds the condition already true and does not sleep. If the collectors
    // ran one after another, the first would time out with arrived at 1 and the second at 2, and
    // only the third would succeed.
    if (!m_.cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_.arrived >= m_.expected; })) {
      return utils::Error::New("the others never started");
    }
    return {};
  }

 private:
  Meeting& m_;
};

TEST(PacemakerCollectorTest, RunsSubCollectorsConcurrently) {
  // Declared before the aggregate, so it is destroyed after the collectors that refer to it.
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
  // The loop checks values only for samples that are present, so the count is needed to notice a
  // missing one.
  EXPECT_EQ(successes, 3);
}

// Duration and success samples belong to a sub-collector, so with none there is nothing to send.
// The two descriptors do not depend on sub-collectors and are described even then.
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
  support::ScopedCollectorRows rows;
  // The factory captures this pointer by value, so the counter lives as long as the registered row
  // does.
  auto built = std::make_shared<int>(0);
  {
    logger::Capture cap(logger::Level::Trace);
    registerCollector({"test_counted", true, {}, [built](const CollectorInputs&) -> utils::Result<std::shared_ptr<Collector>> {
                         ++*built;
                         return {std::make_shared<StubCollector>(), {}};
                       }});
    // Off by default, which separates two errors below: a filter naming this row is "disabled",
    // while a name without any row is "missing".
    registerCollector(
        {"test_off", false, {}, [](const CollectorInputs&) { return utils::Result<std::shared_ptr<Collector>>{}; }});
    auto records = cap.records();
    // Each registration logs two records, the switch name and its description.
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records) EXPECT_EQ(r.level, logger::Level::Info);
    EXPECT_THAT(cap.messages(), ElementsAre("collector.test_counted", "Enable the test_counted collector (default: enabled).",
                                            "collector.test_off", "Enable the test_off collector (default: disabled)."));
  }

  // One bad filter fails the whole call, even next to a good one such as test_counted. No filters
  // at all means every enabled collector, so test_off is absent from the last list. Names are
  // expected in sorted order.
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
      {{}, nullptr, {"alerts", "corosync", "crm_mon", "drbd", "sbd", "test_counted"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.filters));
    // The counter runs on across the cases, so only its growth during this call is compared.
    const int before = *built;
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
    EXPECT_EQ(*built, before + 1);
  }
}

TEST(CollectorFrameworkTest, FactoryErrorIsReturnedUnchanged) {
  support::ScopedCollectorRows rows;
  const auto cause = utils::Error::New("cannot build");
  // The same error object must come back, with no context wrapped around it, for the comparison
  // with `cause` to hold.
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
  // The new row is off by default, so its failing factory is not run. Had the old enabled row
  // stayed beside it, this call would still fail.
  EXPECT_FALSE(NewPacemakerCollector().err);
}

// Set-up registers the aggregate, built from the rows the entry hands over.
TEST(CollectorFrameworkTest, AggregateIsRegisteredBeforeTheEntry) {
  support::registerBuiltInCollectors();
  ASSERT_FALSE(SetUpCollectors({}));
  ASSERT_FALSE(SetUpCollectors({}));  // once in the registry, however often set up
  // Names from all registered aggregates land in one list, so a second aggregate would show up as
  // ten names instead of five.
  std::vector<std::string> aggregates;
  for (const auto& m : exporter::exporterRegistry().GetMetrics()) {
    // The registry holds collectors through a base pointer; the cast gives null for those that are
    // not the aggregate.
    if (auto* pc = dynamic_cast<PacemakerCollector*>(m.get())) {
      for (const auto& [name, _] : pc->Collectors) aggregates.push_back(name);
    }
  }
  EXPECT_THAT(aggregates, ElementsAre("alerts", "corosync", "crm_mon", "drbd", "sbd"));
}

// exposed_sections is shared by every collector: each gets the chosen
// sections it owns, and one that owns only its own name is left out unless
// that name is chosen.
TEST(CollectorFrameworkTest, ExposedSectionsReachEachCollector) {
  support::ScopedCollectorRows rows;
  // Gets one entry for each factory call, holding the sections passed in that call.
  std::vector<std::vector<std::string>> given;
  registerCollector({"test_single", true, {}, [&given](const CollectorInputs& in) -> utils::Result<std::shared_ptr<Collector>> {
                       given.push_back(in.sections);
                       return {std::make_shared<StubCollector>(), {}};
                     }});
  // No choice hands the collector its own name. Choosing "nodes" and "test_single" still hands it
  // only "test_single", and choosing "nodes" alone means the factory is not called, so nothing is
  // recorded.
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
  // One known and one unknown name: only the unknown one is reported, and it is enough to fail the
  // build.
  setUp.config.ExposedSections = {"nodes", "test_nope"};
  auto err = NewPacemakerCollector({}, setUp).err;
  EXPECT_THAT(err.text(), MatchesRegex("unknown section \"test_nope\" in exposed_sections \\(valid: summary, .*, "
                                       "failcounts, cluster_options, fence_history, tickets, node_health, resource_status, daemons, operations, corosync, drbd, sbd, (.*, )?test_single\\)"));
}

// Whether a collector is built: its flag, else its `enabled` under
// `collectors:`, else its default, which disable-defaults turns off.
TEST(CollectorFrameworkTest, SwitchesDecideWhichCollectorsAreBuilt) {
  support::ScopedCollectorRows rows;
  auto built = std::make_shared<int>(0);
  // Off by default, so it takes an explicit `enabled` to get it built.
  registerCollector({"test_switched", false, {}, [built](const CollectorInputs&) -> utils::Result<std::shared_ptr<Collector>> {
                       ++*built;
                       return {std::make_shared<StubCollector>(), {}};
                     }});
  // In the "flag wins over yaml" case drbd is off in YAML but on by flag, so it is built, while
  // sbd is the reverse and is not; the others fall through to their defaults. An entry without a
  // value, as in "{drbd: }", has no `enabled` and so leaves the default in force.
  struct Case {
    const char* name;
    const char* yaml;  // the collectors: mapping
    std::map<std::string, bool> switches;
    // Affects only collectors that neither a flag nor YAML mentions; one switched on by either is
    // still built.
    bool disableDefaults;
    std::vector<std::string> want;
  } cases[] = {
      {"defaults", "{}", {}, false, {"alerts", "corosync", "crm_mon", "drbd", "sbd"}},
      {"yaml turns one off", "{drbd: {enabled: false}}", {}, false, {"alerts", "corosync", "crm_mon", "sbd"}},
      {"yaml turns one on", "{test_switched: {enabled: true}}", {}, false,
       {"alerts", "corosync", "crm_mon", "drbd", "sbd", "test_switched"}},
      {"an empty mapping says nothing", "{drbd: }", {}, false, {"alerts", "corosync", "crm_mon", "drbd", "sbd"}},
      {"flag off", "{}", {{"crm_mon", false}}, false, {"alerts", "corosync", "drbd", "sbd"}},
      {"flag wins over yaml", "{drbd: {enabled: false}, sbd: {enabled: true}}", {{"drbd", true}, {"sbd", false}},
       false, {"alerts", "corosync", "crm_mon", "drbd"}},
      {"disable-defaults", "{}", {}, true, {}},
      {"disable-defaults, one flag on", "{}", {{"sbd", true}}, true, {"sbd"}},
      {"disable-defaults, one yaml on", "{corosync: {enabled: true}}", {}, true, {"corosync"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CollectorSetUp setUp;
    // Copies the nodes undecoded, so a wrong type or an unknown key is found by
    // NewPacemakerCollector and not here.
    for (const auto& entry : YAML::Load(c.yaml)) setUp.config.Collectors[entry.first.Scalar()] = entry.second;
    setUp.switches = c.switches;
    setUp.disableDefaults = c.disableDefaults;
    const int before = *built;
    auto got = NewPacemakerCollector({}, setUp);
    ASSERT_FALSE(got.err) << got.err.text();
    std::vector<std::string> names;
    for (const auto& [name, _] : got.value->Collectors) names.push_back(name);
    EXPECT_EQ(names, c.want);
    // A collector that is off is not even built.
    const bool switchedOn = std::find(c.want.begin(), c.want.end(), "test_switched") != c.want.end();
    EXPECT_EQ(*built - before, switchedOn ? 1 : 0);
  }

  // Each of these fails the whole build with the line and the dotted path of the offending key. A
  // quoted "true" is a string in YAML and is refused as a boolean. The valid names are not sorted:
  // test_switched, added last, comes last.
  struct Bad {
    const char* yaml;
    const char* want;
  } bad[] = {
      {"{nosuch: {enabled: true}}",
       "yaml: line 1: unknown collector \"collectors.nosuch\" (valid: crm_mon, corosync, drbd, sbd, alerts, test_switched)"},
      {"{drbd: {enabled: true, colour: red}}", "yaml: line 1: unknown key \"collectors.drbd.colour\""},
      {"{drbd: {enabled: maybe}}", "yaml: line 1: cannot decode collectors.drbd.enabled (a boolean)"},
      {"{drbd: {enabled: \"true\"}}", "yaml: line 1: cannot decode collectors.drbd.enabled (a boolean)"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.yaml);
    CollectorSetUp setUp;
    for (const auto& entry : YAML::Load(c.yaml)) setUp.config.Collectors[entry.first.Scalar()] = entry.second;
    EXPECT_EQ(NewPacemakerCollector({}, setUp).err.text(), c.want);
  }
}

// Declares the families it is given and sends nothing.
class DeclaringCollector : public Collector {
 public:
  explicit DeclaringCollector(std::vector<Family> families) : catalogue_(std::move(families)) {}
  // Returns a reference to the member, which is valid only while the collector lives.
  const Catalogue& families() const override { return catalogue_; }
  utils::Error Update(exposition::MetricSink&, const utils::RequestContext&) override { return {}; }

 private:
  Catalogue catalogue_;
};

// Every built collector's families are checked with the aggregate's own and
// each other's; a bad declaration fails set-up, whichever collectors the
// filters keep.
TEST(CollectorFrameworkTest, SetUpChecksEveryDeclaredFamily) {
  support::ScopedCollectorRows rows;
  struct Case {
    const char* what;
    std::vector<Family> families;
    std::vector<std::string> filters;
    const char* want;  // empty: built
  } cases[] = {
      {"good", {{"test_up", {"node"}, "Whether it is up."}}, {"test_declaring"}, ""},
      {"no help text", {{"test_up", {}, ""}}, {},
       "declared metric families: collector \"test_declaring\": family \"test_up\": no help text"},
      {"a bad one filtered out", {{"test up", {}, "Up."}}, {"crm_mon"},
       "declared metric families: collector \"test_declaring\": family \"test up\": not a valid metric name"},
      {"the aggregate's own", {{"pacemaker_scrape_collector_success", {"collector"}, "Whether it succeeded."}}, {},
       "declared metric families: collector \"test_declaring\": family \"pacemaker_scrape_collector_success\": "
       "declared by the aggregate too"},
      {"another collector's", {{"corosync_quorate", {}, "Quorate."}}, {},
       "declared metric families: collector \"test_declaring\": family \"corosync_quorate\": declared by collector "
       "\"corosync\" too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Registering the same name on every pass replaces the previous case's row, so only one test
    // declaration is in force at a time.
    registerCollector({"test_declaring", true, {}, [&c](const CollectorInputs&) -> utils::Result<std::shared_ptr<Collector>> {
                         return {std::make_shared<DeclaringCollector>(c.families), {}};
                       }});
    auto got = NewPacemakerCollector(c.filters);
    EXPECT_EQ(got.err.text(), c.want);
    if (got.err) {
      EXPECT_EQ(got.value, nullptr);
      // Called without filters, set-up builds from the same rows and so must meet the same bad
      // declaration.
      EXPECT_EQ(SetUpCollectors({}).text(), c.want) << "set-up returns it";
      continue;
    }
    struct Names : exposition::DescSink {
      std::vector<std::string> names;
      void Send(exposition::DescPtr d) override { names.push_back(d->fqName()); }
    } described;
    // Only the good case gets here. Its filter keeps test_declaring alone, so the aggregate's two
    // families are followed by just "test_up".
    got.value->Describe(described);
    EXPECT_THAT(described.names, ElementsAre("pacemaker_scrape_collector_duration_seconds",
                                             "pacemaker_scrape_collector_success", "test_up"));
  }
}

// The scrape's choice runs only the chosen collectors.
TEST(CollectorFrameworkTest, AScrapeRunsOnlyTheCollectorsItChose) {
  struct Counted : Collector {
    // Atomic because sub-collectors run at once, so Update may be on another thread than the test
    // that reads the count.
    std::atomic<int> runs{0};
    utils::Error Update(exposition::MetricSink&, const utils::RequestContext&) override {
      ++runs;
      return {};
    }
  };
  auto a = std::make_shared<Counted>();
  auto b = std::make_shared<Counted>();
  PacemakerCollector pc;
  pc.Replace({{"a", a}, {"b", b}});
  exposition::MetricQueue sink;
  utils::RequestContext ctx;
  ctx.collectors = std::make_shared<const std::set<std::string>>(std::set<std::string>{"b"});
  pc.Collect(sink, ctx);
  EXPECT_EQ(a->runs, 0);
  EXPECT_EQ(b->runs, 1);
  // An empty set is a choice of nothing and differs from no set at all: neither collector runs,
  // and b stays at 1.
  ctx.collectors = std::make_shared<const std::set<std::string>>();
  pc.Collect(sink, ctx);
  EXPECT_EQ(b->runs, 1);
  // A fresh context carries no choice, so both run: a goes from 0 to 1 and b from 1 to 2.
  pc.Collect(sink, utils::RequestContext{});
  EXPECT_EQ(a->runs, 1);
  EXPECT_EQ(b->runs, 2);
}

}  // namespace
}  // namespace corvane::kit
