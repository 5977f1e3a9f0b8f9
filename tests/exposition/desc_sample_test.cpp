/*
 * Checks the two ways a metric is built up, first the descriptor with its names and then the
 * sample made from it, and the queue that carries samples from several threads. Descriptors refuse
 * bad names when they are made, and samples are checked against their descriptor, so each failing
 * case expects an exception at construction.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "exposition/desc.h"
#include "exposition/sample.h"
#include "exposition/sink.h"

namespace corvane::exposition {
namespace {

// An empty part drops out together with its underscore: "", "sub" and "x" give sub_x, with no
// leading separator.
TEST(DescTest, JoinsNonEmptyPartsWithUnderscore) {
  struct Case {
    const char* ns;
    const char* subsystem;
    const char* name;
    const char* want;
  } cases[] = {
      {"pacemaker", "scrape", "collector_success", "pacemaker_scrape_collector_success"},
      {"pacemaker", "", "nodes", "pacemaker_nodes"},
      {"", "", "up", "up"},
      {"", "sub", "x", "sub_x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Desc(c.ns, c.subsystem, c.name, "h", {}).fqName(), c.want);
  }
}

// A colon is valid in a metric name but not in a label name, and a leading double underscore is
// refused for labels. Repeating a label name within one descriptor is refused too.
TEST(DescTest, RefusesInvalidMetricAndLabelNames) {
  struct Case {
    const char* name;
    std::vector<std::string> labels;
    bool valid;
  } cases[] = {
      {"ok_name:sub", {"a", "_b", "c9"}, true},
      {"", {}, false},
      {"9starts_with_digit", {}, false},
      {"has-dash", {}, false},
      {"has space", {}, false},
      {"ok", {"9a"}, false},
      {"ok", {"a:b"}, false},
      {"ok", {"__reserved"}, false},
      {"ok", {""}, false},
      {"ok", {"node", "node"}, false},
      {"caf\xc3\xa9", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.valid) {
      EXPECT_NO_THROW(NewDesc("", "", c.name, "h", c.labels));
    } else {
      EXPECT_THROW(NewDesc("", "", c.name, "h", c.labels), std::invalid_argument);
    }
  }
}

TEST(SampleTest, ChecksLabelCountAndUtf8) {
  auto desc = NewDesc("pacemaker", "", "node_online", "h", {"node", "type"});
  auto s = MustNewConstGauge(desc, 1, {"n1", "member"});
  EXPECT_EQ(s.desc, desc);
  EXPECT_EQ(s.labelValues, (std::vector<std::string>{"n1", "member"}));

  try {
    MustNewConstGauge(desc, 1, {"n1"});
    FAIL() << "no error for a missing label value";
  } catch (const SampleError& e) {
    // The message has to name the metric and both counts, so that a bad sample can be traced to
    // its descriptor.
    EXPECT_NE(std::string(e.what()).find("pacemaker_node_online"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("expected 2 label values but got 1"), std::string::npos) << e.what();
  }
  EXPECT_THROW(MustNewConstGauge(desc, 1, {"n1", "member", "extra"}), SampleError);
  try {
    // The byte 0xff cannot occur in UTF-8. It sits in the second value, so the error must name the
    // second label, type.
    MustNewConstGauge(desc, 1, {"n1", "bad\xff"});
    FAIL() << "no error for invalid UTF-8";
  } catch (const SampleError& e) {
    EXPECT_NE(std::string(e.what()).find("\"type\""), std::string::npos) << e.what();
  }
}

// Each constructor accepts just its own kind of descriptor, so a counter cannot be sent as a gauge
// or the other way round.
TEST(SampleTest, ChecksTheDescriptorsType) {
  auto gauge = NewDesc("", "", "votes", "h", {});
  auto counter = NewCounterDesc("", "", "sent_bytes_total", "h", {});
  EXPECT_EQ(MustNewConstCounter(counter, 3, {}).value, 3);
  EXPECT_THROW(MustNewConstCounter(gauge, 1, {}), SampleError);
  EXPECT_THROW(MustNewConstGauge(counter, 1, {}), SampleError);
}

TEST(MetricQueueTest, KeepsEverySampleFromConcurrentSenders) {
  auto desc = NewDesc("", "", "x", "h", {"task", "i"});
  MetricQueue queue;
  constexpr int kTasks = 4;
  constexpr int kEach = 2000;
  {
    // The jthreads join when this block ends, so all sending is over before Drain runs.
    std::vector<std::jthread> tasks;
    for (int t = 0; t < kTasks; ++t) {
      tasks.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) queue.Send(MustNewConstGauge(desc, i, {std::to_string(t), std::to_string(i)}));
      });
    }
  }
  auto got = queue.Drain();
  ASSERT_EQ(got.size(), std::size_t{kTasks * kEach});
  // Holds the next i expected from each task. Samples of different tasks may interleave, but a
  // lost, repeated or reordered one breaks its task's count.
  std::vector<int> next(kTasks, 0);
  for (const auto& s : got) {
    int t = std::stoi(std::string(s.labelValues[0]));
    // Each sender's samples stay in the order it sent them.
    EXPECT_EQ(std::stoi(std::string(s.labelValues[1])), next[t]++);
  }
  EXPECT_TRUE(queue.Drain().empty());
}

}  // namespace
}  // namespace corvane::exposition
