/*
 * Builds a new vector of rows, one for each of the five built-in collectors. A row ties a
 * collector's name to its factory and default state and, where the collector takes options, to the
 * list of them and the function that decodes them. Factories and decoders are only passed on as
 * functions; none is called here.
 */
#include "collectors/built_in.h"

#include "collectors/alerts/collector.h"
#include "collectors/alerts/settings.h"
#include "collectors/corosync/collector.h"
#include "collectors/crm_mon/collector.h"
#include "collectors/drbd/collector.h"
#include "collectors/sbd/collector.h"
#include "collectors/sbd/settings.h"

namespace corvane::collectors {

std::vector<kit::CollectorRow> builtInCollectors() {
  // The designated initialisers must keep the order in which CollectorRow declares its members; a
  // member left out, such as corosync's options, takes its default.
  return {
      // Its options govern the one run home: every tool run, drbdsetup's too.
      {.name = "crm_mon",
       .isDefaultEnabled = true,
       .sections = crm_mon::crmMonSections(),
       .factory = crm_mon::NewCrmMonCollector,
       .options = crm_mon::crmMonOptions(),
       .decodeOptions = crm_mon::decodeCrmMonOptions},
      // One section, "corosync".
      {.name = "corosync", .isDefaultEnabled = true, .sections = {}, .factory = corosync::NewCorosyncCollector},
      {.name = "drbd",
       .isDefaultEnabled = true,
       .sections = {},
       .factory = drbd::NewDrbdCollector,
       .options = drbd::drbdOptions(),
       .decodeOptions = drbd::decodeDrbdOptions},
      {.name = "sbd",
       .isDefaultEnabled = true,
       .sections = {},
       .factory = sbd::NewSbdCollector,
       .options = sbd::sbdOptions(),
       .decodeOptions = sbd::decodeSbdOptions},
      // Listens from set-up to shutdown: Pacemaker's alert agent sends events between scrapes.
      {.name = "alerts",
       .isDefaultEnabled = true,
       .sections = {},
       .factory = alerts::NewAlertsCollector,
       .options = alerts::alertsOptions(),
       .decodeOptions = alerts::decodeAlertsOptions},
  };
}

}  // namespace corvane::collectors
