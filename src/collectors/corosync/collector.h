// The corosync sub-collector: Corosync's membership, quorum and knet links,
// read through its client libraries by one long-lived worker (reader.h).
// A failure (Corosync not running, access refused, a call failing) fails
// only this collector; it is logged when it begins, when its reason changes
// and when it ends, not on every scrape.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "collector_kit/pacemaker_collector.h"
#include "collectors/corosync/reader.h"
#include "collectors/corosync/reader_libraries.h"

namespace corvane::collectors::corosync {

// The framework's names this collector is written against.
using kit::CollectorInputs;

class CorosyncCollector : public kit::Collector {
 public:
  explicit CorosyncCollector(std::unique_ptr<Libraries> libraries);

  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) override;
  bool logsOwnFailures() const override { return true; }

 private:
  // Logs a change between working and failing; `err` empty is working.
  void noteOutcome(const utils::Error& err);

  Reader reader_;
  std::mutex mu_;
  std::string failure_;  // the failing reason; empty while it works
};

// The factory registered under "corosync", over the real libraries.
utils::Result<std::shared_ptr<kit::Collector>> NewCorosyncCollector(const CollectorInputs& inputs);

}  // namespace corvane::collectors::corosync
