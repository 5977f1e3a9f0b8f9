// The exporter registry: the program's own list of metric sources. The HTTP
// set-up registers it, once, as the single collector of the server's
// exposition registry; it describes nothing, so it is gathered unchecked.
#pragma once

#include <memory>
#include <shared_mutex>
#include <vector>

#include "exposition/collector.h"
#include "exposition/registry.h"
#include "utils/error.h"

namespace corvane::exporter {

// A metric source is an exposition collector; the registry never asks it to
// describe itself.
using Metric = exposition::Collector;

class Registry : public exposition::Collector {
 public:
  void Register(std::shared_ptr<Metric> m);
  std::vector<std::shared_ptr<Metric>> GetMetrics() const;

  // Sends nothing: the registry is an unchecked collector.
  void Describe(exposition::DescSink& out) override;
  // Collects every source in registration order, without holding the lock.
  void Collect(exposition::MetricSink& out, const utils::RequestContext& ctx) override;

 private:
  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<Metric>> metrics_;
};

// The process's exporter registry.
Registry& exporterRegistry();

// Registers the exporter registry in `reg`; the registry's refusal, if any.
utils::Error RegisterPrometheus(exposition::Registry& reg);

}  // namespace corvane::exporter
