// The alerts sub-collector: counts the events Pacemaker's alert agent sends
// to the alert socket (listener.h) from set-up on, and on every scrape
// shows the counts as they are. Without a socket (the default one's
// directory is absent) it still shows its families at zero.
#pragma once

#include <memory>

#include "collector_kit/pacemaker_collector.h"
#include "collectors/alerts/counts.h"
#include "collectors/alerts/listener.h"

namespace corvane::collectors::alerts {

class AlertsCollector : public kit::Collector {
 public:
  AlertsCollector(std::shared_ptr<EventCounts> counts, std::unique_ptr<Listener> listener);
  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) override;
  const kit::Catalogue& families() const override;
  void Stop() override;

 private:
  std::shared_ptr<EventCounts> counts_;
  std::unique_ptr<Listener> listener_;
};

// The factory of the "alerts" row. Fails when a configured socket cannot be
// listened on; the default one is skipped with a log line instead.
utils::Result<std::shared_ptr<kit::Collector>> NewAlertsCollector(const kit::CollectorInputs& inputs);

}  // namespace corvane::collectors::alerts
