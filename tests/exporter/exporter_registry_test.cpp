/*
 * Drives the exporter's Registry with sources that log the start and end of each collection, so
 * the tests can check order and overlap as well as the samples that come out. Samples go into a
 * MetricQueue, or in the last test through an exposition registry's Gather and the text encoder.
 * The tests build their own Registry except the last, which uses the process-wide one.
 */
#include "exporter/exporter_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exposition/registry.h"
#include "exposition/text_format.h"

namespace corvane::exporter {
namespace {

class RecordingDescSink : public exposition::DescSink {
 public:
  void Send(exposition::DescPtr d) override { descs.push_back(std::move(d)); }
  std::vector<exposition::DescPtr> descs;
};

// A source that notes each collection in a shared journal, sends one sample
// labelled with its name, and may run a hook while collecting.
class JournalSource : public Metric {
 public:
  JournalSource(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}

  // Runs after the begin entry and before the sample is sent; left empty, it is skipped.
  std::function<void()> duringCollect;

  void Collect(exposition::MetricSink& out, const utils::RequestContext&) override {
    journal_.push_back(name_ + " begin");
    if (duringCollect) duringCollect();
    out.Send(exposition::MustNewConstGauge(desc(), 1, {name_}));
    journal_.push_back(name_ + " end");
  }
  void Describe(exposition::DescSink& out) override { out.Send(desc()); }

  static const exposition::DescPtr& desc() {
    // Built once on first use, so all sources share one descriptor and their samples land in one
    // family, told apart by the source label.
    static const auto d = exposition::NewDesc("", "", "source_up", "Source.", {"source"});
    return d;
  }

 private:
  std::string name_;
  // Held by reference, so the journal must outlive every collection from this source.
  std::vector<std::string>& journal_;
};

TEST(ExporterRegistryTest, EmptyRegistrySendsAndDescribesNothing) {
  Registry reg;
  exposition::MetricQueue queue;
  reg.Collect(queue, {});
  EXPECT_TRUE(queue.Drain().empty());
  RecordingDescSink descs;
  reg.Describe(descs);
  EXPECT_TRUE(descs.descs.empty());
}

TEST(ExporterRegistryTest, CollectsInRegistrationOrderOneAfterTheOther) {
  std::vector<std::string> journal;
  Registry reg;
  auto a = std::make_shared<JournalSource>("a", journal);
  auto b = std::make_shared<JournalSource>("b", journal);
  // Order b, a, b differs from name order and repeats a source, which shows that the registry
  // neither sorts nor drops duplicates: three registrations give three samples.
  reg.Register(b);
  reg.Register(a);
  reg.Register(b);

  RecordingDescSink descs;
  reg.Describe(descs);
  EXPECT_TRUE(descs.descs.empty()) << "the registry describes nothing, even when its sources do";

  exposition::MetricQueue queue;
  reg.Collect(queue, {});
  EXPECT_EQ(journal, (std::vector<std::string>{"b begin", "b end", "a begin", "a end", "b begin", "b end"}));
  EXPECT_EQ(queue.Drain().size(), 3u);
}

TEST(ExporterRegistryTest, RegistrationDuringCollectIsSeenByTheNextCollect) {
  std::vector<std::string> journal;
  Registry reg;
  auto late = std::make_shared<JournalSource>("late", journal);
  auto first = std::make_shared<JournalSource>("first", journal);
  // Registering from inside Collect also shows the lock is not held while sources run.
  first->duringCollect = [&] {
    reg.Register(late);
    first->duringCollect = nullptr;
  };
  reg.Register(first);

  // Taken before the hook runs, so its size of 1 later proves that the late registration did not
  // reach it.
  auto before = reg.GetMetrics();
  exposition::MetricQueue queue;
  reg.Collect(queue, {});
  EXPECT_EQ(journal, (std::vector<std::string>{"first begin", "first end"}));
  EXPECT_EQ(before.size(), 1u) << "an earlier snapshot does not change";

  journal.clear();
  // The hook cleared itself in the first pass, so this pass does not register the late source
  // again and the count stays at two.
  reg.Collect(queue, {});
  EXPECT_EQ(journal, (std::vector<std::string>{"first begin", "first end", "late begin", "late end"}));
  EXPECT_EQ(reg.GetMetrics().size(), 2u);
}

TEST(ExporterRegistryTest, RegisterPrometheusServesTheProcessRegistryUnchecked) {
  std::vector<std::string> journal;
  auto source = std::make_shared<JournalSource>("process", journal);
  // This registration outlasts the test, and the exact text below expects no other source in the
  // process-wide registry.
  exporterRegistry().Register(source);
  EXPECT_EQ(&exporterRegistry(), &exporterRegistry());

  exposition::Registry reg;
  RegisterPrometheus(reg);
  auto got = reg.Gather({});
  ASSERT_FALSE(got.err) << got.err.text();
  EXPECT_EQ(exposition::EncodeText(got.value),
            "# HELP source_up Source.\n# TYPE source_up gauge\nsource_up{source=\"process\"} 1\n");
}

}  // namespace
}  // namespace corvane::exporter
