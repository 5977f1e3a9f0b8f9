// The corosync sub-collector: Corosync's membership, quorum and knet links,
// read through its client libraries by one long-lived worker (reader.h).
// A failure (Corosync not running, access refused, a call failing) fails
// only this collector.
#pragma once

#include <memory>

#include "metrics/corosync/libraries.h"
#include "metrics/corosync/reader.h"
#include "metrics/pacemaker_collector.h"

namespace corvane::metrics::corosync {

class CorosyncCollector : public metrics::Collector {
 public:
  explicit CorosyncCollector(std::unique_ptr<Libraries> libraries);

  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) override;

 private:
  Reader reader_;
};

// The factory registered under "corosync", over the real libraries.
utils::Result<std::shared_ptr<metrics::Collector>> NewCorosyncCollector(const CollectorInputs& inputs);

}  // namespace corvane::metrics::corosync
