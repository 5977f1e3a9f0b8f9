// The collector framework: named sub-collectors, built from registered
// factories, run concurrently on every scrape by the aggregate
// PacemakerCollector, which adds a duration and a success gauge for each.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exporter/exporter_registry.h"
#include "exposition/sink.h"
#include "utils/error.h"

namespace corvane::metrics {

// A sub-collector: not a metric source of its own but one step of the
// aggregate's scrape. It sends its samples and reports failure through the
// error, which the aggregate turns into its success gauge.
class Collector {
 public:
  virtual ~Collector() = default;
  virtual utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) = 0;
  // True for a collector that logs its failures itself (when one begins and
  // when it ends); the aggregate then logs each failed scrape at debug only.
  virtual bool logsOwnFailures() const { return false; }
};

using CollectorFactory = std::function<utils::Result<std::shared_ptr<Collector>>()>;

// Records a sub-collector under `name` with its default enable state.
void registerCollector(const std::string& name, bool isDefaultEnabled, CollectorFactory factory);

// The one metric source the framework gives the exporter registry.
class PacemakerCollector : public exporter::Metric {
 public:
  // Inside this class `Collector` names the exposition base; the
  // sub-collectors are spelled out.
  std::map<std::string, std::shared_ptr<metrics::Collector>> Collectors;

  void Describe(exposition::DescSink& out) override;
  void Collect(exposition::MetricSink& out, const utils::RequestContext& ctx) override;

 private:
  void execute(const std::string& name, metrics::Collector& c, exposition::MetricSink& out,
               const utils::RequestContext& ctx);
};

// Builds the aggregate from every enabled sub-collector, keeping only those
// named in `filters` when any are given.
utils::Result<std::shared_ptr<PacemakerCollector>> NewPacemakerCollector(const std::vector<std::string>& filters = {});

// Registers the crm_mon sub-collector and the aggregate in the exporter
// registry. Runs once, before the entry, from a function-local static.
void ensureRegistered();

}  // namespace corvane::metrics
