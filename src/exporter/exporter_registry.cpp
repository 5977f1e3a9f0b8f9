#include "exporter/exporter_registry.h"

#include <mutex>

namespace corvane::exporter {

void Registry::Register(std::shared_ptr<Metric> m) {
  std::unique_lock lock(mu_);
  metrics_.push_back(std::move(m));
}

std::vector<std::shared_ptr<Metric>> Registry::GetMetrics() const {
  std::shared_lock lock(mu_);
  return metrics_;
}

void Registry::Describe(exposition::DescSink&) {}

void Registry::Collect(exposition::MetricSink& out, const utils::RequestContext& ctx) {
  for (const auto& m : GetMetrics()) m->Collect(out, ctx);
}

Registry& exporterRegistry() {
  // Never destroyed: scrapes may still be running while the process exits.
  static auto* registry = new Registry();
  return *registry;
}

utils::Error RegisterPrometheus(exposition::Registry& reg) {
  // The registry lives for the whole process, so the registration holds it
  // without owning it.
  std::shared_ptr<exposition::Collector> collector(std::shared_ptr<exposition::Collector>(), &exporterRegistry());
  return reg.Register(std::move(collector));
}

}  // namespace corvane::exporter
