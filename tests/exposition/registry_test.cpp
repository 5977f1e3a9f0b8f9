/*
 * Tests the path from collectors to sorted metric families. The GatherTest cases pass samples
 * straight to GatherSamples and check merging, ordering and the errors for conflicting samples.
 * The RegistryTest cases register fake collectors, checking first what Register refuses and then
 * that Gather runs the collectors and reports their failures. Expected results are mostly compared
 * as encoded text, which shows order and values together.
 */
#include "exposition/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "exposition/gather.h"
#include "exposition/text_format.h"
#include "fake_collector.h"

namespace corvane::exposition {
namespace {

using ::testing::HasSubstr;
using testing::FakeCollector;

// An error here is recorded without stopping, so the caller still gets the text and its comparison
// shows what was gathered.
std::string gatherText(Samples samples) {
  auto got = GatherSamples(std::move(samples));
  EXPECT_FALSE(got.err) << got.err.text();
  return EncodeText(got.value);
}

TEST(GatherTest, MergesOneNameFromSeveralDescriptorsAndSortsFamiliesAndMetrics) {
  // One name with three label sets, as the resource metrics have; label
  // names given out of order so the sort by name shows.
  auto twoLabels = NewDesc("", "", "res_active", "Active.", {"node", "id"});
  // These descriptors share a name and differ just in labels. Their help text has to be the same,
  // or gathering would report an error instead of merging them.
  auto noLabels = NewDesc("", "", "res_active", "Active.", {});
  auto oneLabel = NewDesc("", "", "res_active", "Active.", {"clone"});
  auto first = NewDesc("", "", "a_first", "Comes first.", {});

  std::string text = gatherText({
      MustNewConstGauge(twoLabels, 1, {"n2", "r1"}),
      MustNewConstGauge(twoLabels, 2, {"n1", "r2"}),
      MustNewConstGauge(twoLabels, 3, {"n1", "r1"}),
      MustNewConstGauge(oneLabel, 4, {"c2"}),
      MustNewConstGauge(noLabels, 5, {}),
      MustNewConstGauge(oneLabel, 6, {"c1"}),
      MustNewConstGauge(first, 7, {}),
  });
  // Fewer labels first; then values compared in label-name order (id
  // before node), not in the descriptor's order.
  EXPECT_EQ(text,
            "# HELP a_first Comes first.\n"
            "# TYPE a_first gauge\n"
            "a_first 7\n"
            "# HELP res_active Active.\n"
            "# TYPE res_active gauge\n"
            "res_active 5\n"
            "res_active{clone=\"c1\"} 6\n"
            "res_active{clone=\"c2\"} 4\n"
            "res_active{id=\"r1\",node=\"n1\"} 3\n"
            "res_active{id=\"r1\",node=\"n2\"} 1\n"
            "res_active{id=\"r2\",node=\"n1\"} 2\n");
}

TEST(GatherTest, OrderDoesNotDependOnTheSendingOrder) {
  // Every sending order of these gathers to the same text: families merge
  // ordered runs, and any split into runs must come out the same.
  auto byNodeId = NewDesc("", "", "m", "h", {"node", "id"});
  // Has the same labels as byNodeId in reverse order. Its sample {"r1", "n1"} means id r1 and node
  // n1, and must sort between samples of the other descriptor.
  auto byIdNode = NewDesc("", "", "m", "h", {"id", "node"});
  auto byClone = NewDesc("", "", "m", "h", {"clone"});
  auto bare = NewDesc("", "", "m", "h", {});
  const std::vector<Sample> samples = {
      MustNewConstGauge(byNodeId, 1, {"n2", "r1"}), MustNewConstGauge(byIdNode, 2, {"r1", "n1"}),
      MustNewConstGauge(byNodeId, 3, {"n1", "r2"}), MustNewConstGauge(byClone, 4, {"c1"}),
      MustNewConstGauge(bare, 5, {}),               MustNewConstGauge(byClone, 6, {"c0"}),
  };
  const std::string want =
      "# HELP m h\n# TYPE m gauge\nm 5\nm{clone=\"c0\"} 6\nm{clone=\"c1\"} 4\n"
      "m{id=\"r1\",node=\"n1\"} 2\nm{id=\"r1\",node=\"n2\"} 1\nm{id=\"r2\",node=\"n1\"} 3\n";
  std::vector<std::size_t> order(samples.size());
  // next_permutation reaches every order only from the sorted one, so the indexes start ascending.
  // Six samples make 720 orders.
  std::iota(order.begin(), order.end(), std::size_t{0});
  do {
    Samples sent;
    // Samples are copied, because the same six are needed again for the next order.
    for (std::size_t i : order) sent.push_back(samples[i]);
    ASSERT_EQ(gatherText(std::move(sent)), want) << ::testing::PrintToString(order);
  } while (std::next_permutation(order.begin(), order.end()));
}

// The values alone are equal, so the label names must count when looking for duplicates:
// x{node="v"} and x{id="v"} are two metrics of one family.
TEST(GatherTest, SameValuesUnderDifferentLabelNamesAreDistinct) {
  auto byNode = NewDesc("", "", "x", "h", {"node"});
  auto byId = NewDesc("", "", "x", "h", {"id"});
  auto got = GatherSamples({MustNewConstGauge(byNode, 1, {"v"}), MustNewConstGauge(byId, 2, {"v"})});
  ASSERT_FALSE(got.err) << got.err.text();
  ASSERT_EQ(got.value.size(), 1u);
  EXPECT_EQ(got.value[0].metrics.size(), 2u);
}

TEST(GatherTest, FailsOnTheSameNameAndLabelSetTwice) {
  auto a = NewDesc("", "", "dup_metric", "h", {"node", "id"});
  // Same label set from a second descriptor that orders its labels differently.
  auto b = NewDesc("", "", "dup_metric", "h", {"id", "node"});
  // A valid sample next to the clash, so the count of one error shows that it is not blamed as
  // well.
  auto other = NewDesc("", "", "fine", "h", {});
  auto got = GatherSamples({
      MustNewConstGauge(other, 1, {}),
      MustNewConstGauge(a, 1, {"n1", "r1"}),
      MustNewConstGauge(b, 2, {"r1", "n1"}),
  });
  ASSERT_TRUE(got.err);
  EXPECT_THAT(got.err.text(), HasSubstr("1 error(s) occurred:"));
  // The message reports the later sample, value 2, with its labels in name order.
  EXPECT_THAT(got.err.text(), HasSubstr("collected metric \"dup_metric\" {id=\"r1\", node=\"n1\"} value 2 was collected "
                                        "before with the same name and label values"));
}

TEST(GatherTest, FailsWhenHelpTextsOfOneNameDisagree) {
  auto a = NewDesc("", "", "x", "First help.", {"node"});
  auto b = NewDesc("", "", "x", "Other help.", {"id"});
  // The first sample sets the help text for the family, and the second is the one reported as
  // wrong.
  auto got = GatherSamples({MustNewConstGauge(a, 1, {"n1"}), MustNewConstGauge(b, 1, {"r1"})});
  ASSERT_TRUE(got.err);
  EXPECT_THAT(got.err.text(),
              HasSubstr("collected metric \"x\" {id=\"r1\"} value 1 has help \"Other help.\" but should have \"First help.\""));
}

TEST(GatherTest, FailsWhenTypesOfOneNameDisagree) {
  auto gauge = NewDesc("", "", "x_total", "h", {"node"});
  auto counter = NewCounterDesc("", "", "x_total", "h", {"id"});
  auto got = GatherSamples({MustNewConstGauge(gauge, 1, {"n1"}), MustNewConstCounter(counter, 2, {"r1"})});
  ASSERT_TRUE(got.err);
  EXPECT_THAT(got.err.text(), HasSubstr("collected metric \"x_total\" {id=\"r1\"} value 2 is a counter but its "
                                        "family is a gauge"));
  // The first sample fixes the type. The counter is reported and left out, so the family stays a
  // gauge with one metric.
  ASSERT_EQ(got.value.size(), 1u);
  EXPECT_EQ(got.value[0].type, MetricType::Gauge);
  EXPECT_EQ(got.value[0].metrics.size(), 1u);
}

// Filling in Sample directly skips the checks of MustNewConstGauge, so gathering has to repeat
// them.
TEST(GatherTest, RefusesSamplesThatBypassedTheChecks) {
  auto desc = NewDesc("", "", "x", "h", {"node"});
  struct Case {
    const char* what;
    Sample sample;
    const char* wantError;
  } cases[] = {
      {"no descriptor", Sample{nullptr, 1, {}}, "without a descriptor"},
      {"too few values", Sample{desc, 1, {}}, "has 0 label values but its descriptor has 1 label names"},
      {"bad UTF-8", Sample{desc, 1, {"\xff"}}, "not valid UTF-8"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = GatherSamples({c.sample});
    ASSERT_TRUE(got.err);
    EXPECT_THAT(got.err.text(), HasSubstr(c.wantError));
  }
}

TEST(RegistryTest, RegisterChecksDescribedCollectors) {
  auto descX = NewDesc("", "", "x", "h", {"a", "b"});
  // Makes a collector that describes the given descriptors and has no samples; an empty list makes
  // it unchecked.
  auto collector = [](std::vector<DescPtr> descs) {
    auto c = std::make_shared<FakeCollector>();
    c->descs = std::move(descs);
    return c;
  };

  Registry reg;
  // Register returns an error that tests true on failure, so a null collector is refused here.
  EXPECT_TRUE(reg.Register(nullptr));
  // Puts x with labels a and b into the registry; the first four cases below are judged against
  // it.
  EXPECT_FALSE(reg.Register(collector({descX})));
  // Unchecked collectors may come any number of times.
  auto unchecked = collector({});
  EXPECT_FALSE(reg.Register(unchecked));
  EXPECT_FALSE(reg.Register(unchecked));

  // The cases share one registry and run in order. Labels {"b", "a"} count as the same set as
  // {"a", "b"}, hence a duplicate. The z collector refused for its two help texts must leave
  // nothing behind, since the last case registers z again and is accepted. That case also repeats
  // a descriptor within one collector, which is allowed.
  struct Case {
    const char* what;
    std::vector<DescPtr> descs;
    const char* wantError;  // null: accepted
  } cases[] = {
      {"same descriptors again", {NewDesc("", "", "x", "h", {"b", "a"})}, "duplicate metrics collector registration"},
      {"known name, other help", {NewDesc("", "", "x", "other", {"a", "b"})}, "different label names or a different help"},
      {"known name, other labels", {NewDesc("", "", "x", "h", {"a"})}, "different label names or a different help"},
      {"known name among new ones", {NewDesc("", "", "y", "h", {}), descX}, "already registered"},
      {"inconsistent within itself",
       {NewDesc("", "", "z", "h", {}), NewDesc("", "", "z", "h2", {})},
       "inconsistent label names or help strings"},
      {"new names", {NewDesc("", "", "z", "h", {}), NewDesc("", "", "z", "h", {})}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto err = reg.Register(collector(c.descs));
    if (c.wantError) {
      EXPECT_THAT(err.text(), HasSubstr(c.wantError));
    } else {
      EXPECT_FALSE(err) << err.text();
    }
  }
}

TEST(RegistryTest, GatherCollectsEveryCollector) {
  auto desc = NewDesc("", "", "x", "h", {"from"});
  auto one = std::make_shared<FakeCollector>();
  // Just samples are set and no descriptors, so both collectors are unchecked and may use the same
  // name.
  one->samples = {MustNewConstGauge(desc, 1, {"one"})};
  auto two = std::make_shared<FakeCollector>();
  two->samples = {MustNewConstGauge(desc, 2, {"two"})};

  Registry reg;
  // Registered in reverse, so finding "one" first in the text shows that output follows label
  // values and not registration.
  ASSERT_FALSE(reg.Register(two));
  ASSERT_FALSE(reg.Register(one));
  auto got = reg.Gather({});
  ASSERT_FALSE(got.err) << got.err.text();
  EXPECT_EQ(EncodeText(got.value), "# HELP x h\n# TYPE x gauge\nx{from=\"one\"} 1\nx{from=\"two\"} 2\n");

  // Twice the same unchecked collector means every sample twice.
  ASSERT_FALSE(reg.Register(one));
  // The second registration succeeds and the clash appears at gathering, since an unchecked
  // collector has nothing to compare in advance.
  EXPECT_THAT(reg.Gather({}).err.text(), HasSubstr("was collected before"));
}

TEST(RegistryTest, CollectorThatThrowsFailsTheGathering) {
  auto bad = std::make_shared<FakeCollector>();
  // A non-empty text makes the fake collector throw it. Gather must turn the exception into an
  // error that keeps the text.
  bad->throwOnCollect = "cannot reach the cluster";
  Registry reg;
  ASSERT_FALSE(reg.Register(bad));
  auto got = reg.Gather({});
  ASSERT_TRUE(got.err);
  EXPECT_THAT(got.err.text(), HasSubstr("collector failed: cannot reach the cluster"));
}

}  // namespace
}  // namespace corvane::exposition
