// corvane_build_info: the version and the source revision of the running
// program, as every Prometheus exporter publishes them, so a dashboard shows
// which build runs where. The one family outside the `pacemaker_` prefix.
#pragma once

#include <memory>
#include <string>

#include "exposition/collector.h"

namespace corvane::exporter {

// The source revision the program was built from; "unknown" outside a git checkout.
const char* buildRevision();

// A collector of the single sample corvane_build_info{version, revision} 1.
std::shared_ptr<exposition::Collector> NewBuildInfoCollector(std::string version, std::string revision);

}  // namespace corvane::exporter
