// The drbd sub-collector: on a node with the DRBD kernel module loaded, runs
// `drbdsetup events2 --now --statistics` under the status tool's runner rules
// (the request's deadline, the output limit, LANG=C, killed and reaped,
// shared when concurrent) and publishes what it printed. Without the module
// it runs nothing and sends nothing: drbdsetup would try to load it.
#pragma once

#include <memory>
#include <string>

#include "metrics/pacemaker_collector.h"

namespace corvane::metrics::drbd {

// The section name that selects this collector's samples in exposed_sections.
inline constexpr const char* kSection = "drbd";
inline constexpr const char* kDefaultDrbdsetupPath = "/usr/sbin/drbdsetup";

// Set once by the server's set-up, read by every scrape.
struct Settings {
  std::string drbdsetupPath = kDefaultDrbdsetupPath;
  bool exposed = true;
};
void setSettings(Settings settings);
Settings settings();

class DrbdCollector : public Collector {
 public:
  // Fails, sending nothing, when the tool fails or its output does not decode.
  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) override;
};

// The factory registered under "drbd"; never fails.
utils::Result<std::shared_ptr<Collector>> NewDrbdCollector();

}  // namespace corvane::metrics::drbd
