// The built-in collectors, one row each (built_in.cpp). A new collector is
// a folder under collectors/ with its factory, and a row in that table.
#pragma once

#include <vector>

#include "collector_kit/pacemaker_collector.h"

namespace corvane::collectors {

std::vector<kit::CollectorRow> builtInCollectors();

}  // namespace corvane::collectors
