// The drbd sub-collector: on a node with the DRBD kernel module loaded, runs
// `drbdsetup events2 --now --statistics` through the run home (the request's
// deadline, the output limit, LANG=C, killed and reaped, shared when
// concurrent) and publishes what it printed. Without the module it runs
// nothing and sends nothing: drbdsetup would try to load it.
#pragma once

#include <memory>
#include <string>

#include "collector_kit/pacemaker_collector.h"
#include "collectors/drbd/settings.h"

namespace corvane::collectors::drbd {

// The framework's names this collector is written against.
using kit::Collector;
using kit::CollectorInputs;
using kit::SharedRuns;

class DrbdCollector : public Collector {
 public:
  explicit DrbdCollector(DrbdSettings settings = {});
  // Fails, sending nothing, when the tool fails or its output does not decode.
  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) override;
  const kit::Catalogue& families() const override;

 private:
  DrbdSettings settings_;
};

// The factory of the "drbd" row; never fails.
utils::Result<std::shared_ptr<Collector>> NewDrbdCollector(const CollectorInputs& inputs);

}  // namespace corvane::collectors::drbd
