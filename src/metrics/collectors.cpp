/*
 * Builds the table of built-in collectors anew on each call; it has one row.
 */
#include "metrics/collectors.h"

#include "metrics/crm_mon_collector.h"

namespace corvane::metrics {

std::vector<CollectorRow> builtInCollectors() {
  return {
      {.name = "crm_mon", .isDefaultEnabled = true, .sections = crmMonSections(), .factory = NewCrmMonCollector},
  };
}

}  // namespace corvane::metrics
