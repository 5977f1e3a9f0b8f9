// The times Corosync's main process was not scheduled in time, as Corosync
// records them (stats.schedmiss.<slot>.timestamp and .delay, since 3.0.4),
// and a tally of the distinct ones this process has seen.
//
// Corosync keeps the last ten in a ring that it shifts by one slot for every
// new miss, the newest in slot 0, the time in milliseconds since the epoch
// and the delay in milliseconds (exec/stats.c). A slot's number therefore
// names another miss after every new one, so a miss is known by its time:
// the new misses of a read are those in the slots before the one holding the
// newest miss of the read before. Matching the time, never comparing it,
// keeps a clock stepped back from hiding misses. More than ten between two
// reads count as ten.
#pragma once

#include <cstdint>
#include <optional>

#include "collectors/corosync/client.h"
#include "utils/error.h"

namespace corvane::collectors::corosync {

struct ScheduleMiss {
  double timestampMilliseconds = 0;
  double delayMilliseconds = 0;
};

struct ScheduleMisses {
  // The newest in Corosync's ring; nothing once the ring was cleared
  // (stats.clear.schedmiss, or Corosync restarted).
  std::optional<ScheduleMiss> last;
  // Distinct misses this process has seen; it only grows.
  std::uint64_t seen = 0;
};

class ScheduleMissTally {
 public:
  // Nothing while neither Corosync's ring nor this tally holds a miss: a
  // Corosync before 3.0.4 keeps no ring, and one that never missed has none.
  // An error leaves the tally as it was.
  utils::Result<std::optional<ScheduleMisses>> read(Libraries& libraries);

 private:
  std::optional<ScheduleMisses> current() const;

  // Slot 0 at the last read.
  std::optional<ScheduleMiss> newest_;
  std::uint64_t seen_ = 0;
};

}  // namespace corvane::collectors::corosync
