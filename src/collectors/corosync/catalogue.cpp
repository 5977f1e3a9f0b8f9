/*
 * Declares the corosync metric families: name, labels, help and type, each tied to the
 * CorosyncDescs member for its descriptor. A fixed list of rows comes first, then one row for each
 * entry of srpStats(), and DeclareFamilies turns them into the catalogue and the descriptors
 * together. The expose step sends samples through those descriptors, so labels and types here must
 * agree with what it sends.
 */
#include "collectors/corosync/catalogue.h"

#include <deque>
#include <string>
#include <vector>

#include "collectors/corosync/srp_stats.h"

namespace corvane::collectors::corosync {

const kit::DeclaredFamilies<CorosyncDescs>& corosyncFamilies() {
  // The lambda runs once, on the first call; C++ makes callers arriving meanwhile wait until the
  // static is initialised.
  static const auto families = [] {
    using D = CorosyncDescs;
    using enum exposition::MetricType;
    // Label order is a contract with expose.cpp, which passes values by position: node 2 named "b"
    // on link 0 is sent as {"2", "b", "0"}.
    const std::vector<std::string> node{"node_id", "node"};
    const std::vector<std::string> link{"node_id", "node", "link"};
    // A row without a type is sent as a gauge by expose.cpp and one marked Counter as a counter,
    // so the two have to change together.
    std::vector<kit::FamilyRow<D>> rows{
        {&D::info, "", "info", {"cluster_name", "transport", "local_node_id"},
         "Corosync's cluster name, transport and local node id; always 1."},
        {&D::quorate, "", "quorate", {}, "Whether this node's partition has quorum (1) or not (0)."},
        {&D::expectedVotes, "quorum", "expected_votes", {}, "The votes votequorum expects in the cluster."},
        {&D::highestExpectedVotes, "quorum", "highest_expected_votes", {},
         "The highest expected votes of any member."},
        {&D::totalVotes, "quorum", "total_votes", {}, "The votes of the current members."},
        {&D::neededVotes, "quorum", "needed_votes", {}, "The votes quorum needs."},
        {&D::flag, "quorum", "flag", {"flag"}, "Whether votequorum reports the flag (1) or not (0)."},
        {&D::ringSequence, "ring", "sequence", {},
         "The sequence of the ring id; it grows with every membership change."},
        {&D::nodeMember, "node", "member", node,
         "Whether the configured node is in this node's membership (1) or not (0)."},
        {&D::nodeVotes, "node", "votes", node, "The votes of the configured node."},
        {&D::nodeReachable, "node", "reachable", node,
         "Whether knet reaches the configured node (1) or not (0); the local node counts as reachable."},
        {&D::linkEnabled, "link", "enabled", link, "Whether the knet link is enabled (1) or not (0)."},
        {&D::linkConnected, "link", "connected", link, "Whether the knet link is connected (1) or not (0)."},
        {&D::linkMtu, "link", "mtu_bytes", link, "The MTU knet found on the link."},
        {&D::linkUp, "link", "up_transitions_total", link, "Times the knet link came up.", Counter},
        {&D::linkDown, "link", "down_transitions_total", link, "Times the knet link went down.", Counter},
        {&D::linkLatencyAverage, "link", "latency_average_seconds", link,
         "The average latency knet measured on the link."},
        {&D::linkLatencyMax, "link", "latency_max_seconds", link,
         "The highest latency knet measured on the link."},
        {&D::linkReceived, "link", "received_bytes_total", link, "Data bytes received over the knet link.",
         Counter},
        {&D::linkSent, "link", "sent_bytes_total", link, "Data bytes sent over the knet link.", Counter},
        {&D::linkSendErrors, "link", "send_errors_total", link, "Data sends that failed on the knet link.",
         Counter},
        {&D::tokenTimeout, "totem", "token_timeout_seconds", {},
         "The token timeout in force (runtime.config.totem.token)."},
        {&D::consensusTimeout, "totem", "consensus_timeout_seconds", {},
         "The consensus timeout in force (runtime.config.totem.consensus)."},
        {&D::scheduleMissLastTimestamp, "schedule_miss", "last_timestamp_seconds", {},
         "When Corosync last found its main process was not scheduled in time, in Unix time."},
        {&D::scheduleMissLastDelay, "schedule_miss", "last_delay_seconds", {},
         "How long Corosync's main process went unscheduled that last time."},
        {&D::scheduleMisses, "", "schedule_misses_total", {},
         "Distinct times Corosync's main process was not scheduled in time that this exporter has seen.",
         Counter},
    };
    // The rows only view their names, which live until the families are built.
    std::deque<std::string> srpNames;
    // A deque doesn't move its elements on emplace_back, so the name an earlier row views stays
    // put; a vector could reallocate and leave that view dangling.
    for (const SrpStat& s : srpStats()) {
      // A counter gains the suffix "_total" and a gauge keeps the bare key: "mcast_tx" becomes
      // "mcast_tx_total", while "continuous_gather" stays as it is.
      const std::string& name = srpNames.emplace_back(std::string(s.key) + (s.type == Counter ? "_total" : ""));
      rows.push_back({s.desc, "srp", name, {}, s.help, s.type});
    }
    // srpNames must still be alive at this call, so the families are built inside the lambda and
    // not from rows it returns.
    return kit::DeclareFamilies<D>("corosync", rows);
  }();
  // families is static, so the reference stays valid for later scrapes.
  return families;
}

}  // namespace corvane::collectors::corosync
