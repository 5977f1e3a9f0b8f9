// The program's collectors, registered with the framework as the entry
// registers them. A test that builds collectors through set-up calls it
// first; nothing is registered before.
#pragma once

#include <mutex>

#include "collector_kit/pacemaker_collector.h"
#include "collectors/built_in.h"

namespace corvane::support {

inline void registerBuiltInCollectors() {
  static std::once_flag once;
  std::call_once(once, [] { kit::registerCollectors(collectors::builtInCollectors()); });
}

}  // namespace corvane::support
