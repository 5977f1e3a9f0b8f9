// The corosync sub-collector: Corosync's membership, quorum and knet links,
// read through its client libraries by one long-lived worker (reader.h).
// A failure (Corosync not running, access refused, a call failing) fails
// only this collector.
#pragma once

#include <memory>

#include "collector_kit/pacemaker_collector.h"
#include "collectors/corosync/reader.h"
#include "collectors/corosync/client.h"

namespace corvane::collectors::corosync {

// The framework's names this collector is written against.
using kit::CollectorInputs;

class CorosyncCollector : public kit::Collector {
 public:
  explicit CorosyncCollector(std::unique_ptr<Libraries> libraries);

  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) override;
  const kit::Catalogue& families() const override;

 private:
  Reader reader_;
};

// The factory registered under "corosync", over the real libraries.
utils::Result<std::shared_ptr<kit::Collector>> NewCorosyncCollector(const CollectorInputs& inputs);

}  // namespace corvane::collectors::corosync
