// The built-in collectors, one row each (collectors.cpp). A new collector is
// a folder under metrics/ with its factory, and a row in that table.
#pragma once

#include <vector>

#include "collector_kit/pacemaker_collector.h"

namespace corvane::metrics {

std::vector<CollectorRow> builtInCollectors();

}  // namespace corvane::metrics
