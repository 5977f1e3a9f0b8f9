#include "collectors/corosync/catalogue.h"

#include <string>
#include <vector>

namespace corvane::collectors::corosync {

const kit::DeclaredFamilies<CorosyncDescs>& corosyncFamilies() {
  static const auto families = [] {
    using D = CorosyncDescs;
    using enum exposition::MetricType;
    const std::vector<std::string> node{"node_id", "node"};
    const std::vector<std::string> link{"node_id", "node", "link"};
    return kit::DeclareFamilies<D>(
        "corosync",
        {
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
        });
  }();
  return families;
}

}  // namespace corvane::collectors::corosync
