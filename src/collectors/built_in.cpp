#include "collectors/built_in.h"

#include "collectors/corosync/collector.h"
#include "collectors/crm_mon/collector.h"
#include "collectors/drbd/collector.h"
#include "collectors/sbd/collector.h"

namespace corvane::collectors {

std::vector<kit::CollectorRow> builtInCollectors() {
  return {
      {.name = "crm_mon",
       .isDefaultEnabled = true,
       .sections = crm_mon::crmMonSections(),
       .factory = crm_mon::NewCrmMonCollector},
      // One section, "corosync".
      {.name = "corosync", .isDefaultEnabled = true, .sections = {}, .factory = corosync::NewCorosyncCollector},
      {.name = "drbd", .isDefaultEnabled = true, .sections = {}, .factory = drbd::NewDrbdCollector},
      {.name = "sbd", .isDefaultEnabled = true, .sections = {}, .factory = sbd::NewSbdCollector},
  };
}

}  // namespace corvane::collectors
