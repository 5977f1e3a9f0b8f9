// A collector for tests: describes the given descriptors and sends copies
// of the given samples on every collection.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "exposition/collector.h"

namespace corvane::exposition::testing {

class FakeCollector : public Collector {
 public:
  std::vector<DescPtr> descs;
  std::vector<Sample> samples;
  std::string throwOnCollect;

  void Describe(DescSink& out) override {
    for (const auto& d : descs) out.Send(d);
  }
  void Collect(MetricSink& out, const utils::RequestContext&) override {
    if (!throwOnCollect.empty()) throw std::runtime_error(throwOnCollect);
    for (const auto& s : samples) out.Send(s);
  }
};

}  // namespace corvane::exposition::testing
