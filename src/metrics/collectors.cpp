#include "metrics/collectors.h"

#include "metrics/corosync/collector.h"
#include "metrics/crm_mon_collector.h"
#include "metrics/drbd/drbd_collector.h"
#include "metrics/sbd/sbd_collector.h"

namespace corvane::metrics {

std::vector<CollectorRow> builtInCollectors() {
  return {
      {.name = "crm_mon", .isDefaultEnabled = true, .sections = crmMonSections(), .factory = NewCrmMonCollector},
      // One section, "corosync".
      {.name = "corosync", .isDefaultEnabled = true, .sections = {}, .factory = corosync::NewCorosyncCollector},
      {.name = "drbd", .isDefaultEnabled = true, .sections = {}, .factory = drbd::NewDrbdCollector},
      {.name = "sbd", .isDefaultEnabled = true, .sections = {}, .factory = sbd::NewSbdCollector},
  };
}

}  // namespace corvane::metrics
