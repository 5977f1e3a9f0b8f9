// The statistics of Corosync's totem single-ring protocol that the collector
// publishes (stats.srp.<key> in the statistics map), one row each: the key,
// the descriptor it goes into, its help and its type. The keys and their
// kinds are those of Corosync's exec/stats.c: the ones that only grow are
// counters (family <key>_total); of the ones Corosync resets or computes,
// only the two that say a membership cannot form are published, as gauges.
#pragma once

#include <span>
#include <string_view>

#include "collectors/corosync/catalogue.h"

namespace corvane::collectors::corosync {

struct SrpStat {
  std::string_view key;  // after "stats.srp."
  exposition::DescPtr CorosyncDescs::*desc;
  std::string_view help;
  exposition::MetricType type;
};

std::span<const SrpStat> srpStats();

}  // namespace corvane::collectors::corosync
