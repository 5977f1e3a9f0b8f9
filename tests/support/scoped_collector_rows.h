// The framework's row table for one test: the built-in collectors are
// registered first, and whatever the test registers after is gone when the
// scope ends, so no test sees another's rows (or factories that capture its
// locals).
#pragma once

#include <vector>

#include "collector_kit/pacemaker_collector.h"
#include "support/built_in_collectors.h"

namespace corvane::support {

class ScopedCollectorRows {
 public:
  ScopedCollectorRows() {
    registerBuiltInCollectors();
    saved_ = kit::collectorRows();
  }
  ~ScopedCollectorRows() { kit::restoreCollectorRows(std::move(saved_)); }
  ScopedCollectorRows(const ScopedCollectorRows&) = delete;
  ScopedCollectorRows& operator=(const ScopedCollectorRows&) = delete;

 private:
  std::vector<kit::CollectorRow> saved_;
};

}  // namespace corvane::support
