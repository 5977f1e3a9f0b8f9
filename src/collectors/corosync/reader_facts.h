// The facts the corosync collector publishes, read through the library seam
// into one plain record. Reading is all or nothing: a call failing anywhere
// gives an error and no record, so no family is ever published in part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collectors/corosync/client.h"
#include "collectors/corosync/schedule_misses.h"
#include "utils/error.h"

namespace corvane::collectors::corosync {

// knet's statistics of one link; latency in microseconds as knet keeps it.
struct LinkStats {
  double upCount = 0;
  double downCount = 0;
  // Only when knet has measured the link at least once.
  std::optional<double> latencyAverageMicroseconds;
  std::optional<double> latencyMaxMicroseconds;
  double receivedBytes = 0;
  double sentBytes = 0;
  double sendErrors = 0;
};

struct LinkFacts {
  unsigned number = 0;
  LinkStatus status;
  // Nothing when Corosync keeps no statistics for the link.
  std::optional<LinkStats> stats;
};

// A node of the configured nodelist, member or not.
struct NodeFacts {
  std::uint32_t id = 0;
  std::string name;
  bool member = false;
  std::uint32_t votes = 0;
  bool reachable = false;
  // The configured links to this node (none for the local node, and none
  // without knet).
  std::vector<LinkFacts> links;
};

struct Facts {
  std::string clusterName;
  std::string transport;
  std::uint32_t localNodeId = 0;
  bool quorate = false;
  std::uint64_t ringSequence = 0;
  VoteInfo votes;  // the local node's view
  std::vector<NodeFacts> nodes;  // in nodelist order
  // The totem timeouts in force, in milliseconds as cmap keeps them; nothing
  // when cmap has no such key.
  std::optional<double> tokenTimeoutMilliseconds;
  std::optional<double> consensusTimeoutMilliseconds;
  // By row of srpStats() (srp_stats.h); nothing for a key Corosync lacks.
  std::vector<std::optional<double>> srp;
  // Filled by the reader's tally, which keeps what earlier reads saw; nothing
  // from readFacts.
  std::optional<ScheduleMisses> scheduleMisses;

  bool hasKnet() const { return transport == "knet"; }
};

utils::Result<Facts> readFacts(Libraries& libraries);

}  // namespace corvane::collectors::corosync
