#include "collectors/corosync/expose.h"

#include <corosync/votequorum.h>

#include <string>
#include <vector>

namespace corvane::collectors::corosync {

namespace {

using exposition::DescPtr;
using exposition::NewCounterDesc;
using exposition::NewDesc;

const std::vector<std::string> kNode{"node_id", "node"};
const std::vector<std::string> kLink{"node_id", "node", "link"};

struct Descriptors {
  DescPtr info = NewDesc("corosync", "", "info", "Corosync's cluster name, transport and local node id; always 1.",
                         {"cluster_name", "transport", "local_node_id"});
  DescPtr quorate = NewDesc("corosync", "", "quorate", "Whether this node's partition has quorum (1) or not (0).", {});
  DescPtr expectedVotes =
      NewDesc("corosync", "quorum", "expected_votes", "The votes votequorum expects in the cluster.", {});
  DescPtr highestExpectedVotes = NewDesc("corosync", "quorum", "highest_expected_votes",
                                         "The highest expected votes of any member.", {});
  DescPtr totalVotes = NewDesc("corosync", "quorum", "total_votes", "The votes of the current members.", {});
  DescPtr neededVotes = NewDesc("corosync", "quorum", "needed_votes", "The votes quorum needs.", {});
  DescPtr flag = NewDesc("corosync", "quorum", "flag", "Whether votequorum reports the flag (1) or not (0).", {"flag"});
  DescPtr ringSequence = NewDesc("corosync", "ring", "sequence",
                                 "The sequence of the ring id; it grows with every membership change.", {});
  DescPtr nodeMember = NewDesc("corosync", "node", "member",
                               "Whether the configured node is in this node's membership (1) or not (0).", kNode);
  DescPtr nodeVotes = NewDesc("corosync", "node", "votes", "The votes of the configured node.", kNode);
  DescPtr nodeReachable = NewDesc("corosync", "node", "reachable",
                                  "Whether knet reaches the configured node (1) or not (0); the local node counts "
                                  "as reachable.",
                                  kNode);
  DescPtr linkEnabled = NewDesc("corosync", "link", "enabled", "Whether the knet link is enabled (1) or not (0).", kLink);
  DescPtr linkConnected =
      NewDesc("corosync", "link", "connected", "Whether the knet link is connected (1) or not (0).", kLink);
  DescPtr linkMtu = NewDesc("corosync", "link", "mtu_bytes", "The MTU knet found on the link.", kLink);
  DescPtr linkUp = NewCounterDesc("corosync", "link", "up_transitions_total", "Times the knet link came up.", kLink);
  DescPtr linkDown =
      NewCounterDesc("corosync", "link", "down_transitions_total", "Times the knet link went down.", kLink);
  DescPtr linkLatencyAverage =
      NewDesc("corosync", "link", "latency_average_seconds", "The average latency knet measured on the link.", kLink);
  DescPtr linkLatencyMax =
      NewDesc("corosync", "link", "latency_max_seconds", "The highest latency knet measured on the link.", kLink);
  DescPtr linkReceived =
      NewCounterDesc("corosync", "link", "received_bytes_total", "Data bytes received over the knet link.", kLink);
  DescPtr linkSent = NewCounterDesc("corosync", "link", "sent_bytes_total", "Data bytes sent over the knet link.", kLink);
  DescPtr linkSendErrors =
      NewCounterDesc("corosync", "link", "send_errors_total", "Data sends that failed on the knet link.", kLink);
};

const Descriptors& descriptors() {
  static const Descriptors d;
  return d;
}

// Every flag votequorum reports, each always published.
struct Flag {
  const char* name;
  unsigned bit;
};
constexpr Flag kFlags[] = {
    {"two_node", VOTEQUORUM_INFO_TWONODE},
    {"quorate", VOTEQUORUM_INFO_QUORATE},
    {"wait_for_all", VOTEQUORUM_INFO_WAIT_FOR_ALL},
    {"last_man_standing", VOTEQUORUM_INFO_LAST_MAN_STANDING},
    {"auto_tie_breaker", VOTEQUORUM_INFO_AUTO_TIE_BREAKER},
    {"allow_downscale", VOTEQUORUM_INFO_ALLOW_DOWNSCALE},
    {"qdevice_registered", VOTEQUORUM_INFO_QDEVICE_REGISTERED},
    {"qdevice_alive", VOTEQUORUM_INFO_QDEVICE_ALIVE},
    {"qdevice_cast_vote", VOTEQUORUM_INFO_QDEVICE_CAST_VOTE},
    {"qdevice_master_wins", VOTEQUORUM_INFO_QDEVICE_MASTER_WINS},
};

// Dividing, not multiplying by 1e-6, gives the double nearest to the exact value.
constexpr double kMicrosecondsPerSecond = 1e6;

double flagValue(bool b) { return b ? 1 : 0; }

void exposeLink(exposition::MetricSink& out, const Descriptors& d, const NodeFacts& node, const LinkFacts& link) {
  using exposition::MustNewConstCounter;
  using exposition::MustNewConstGauge;
  const std::vector<std::string> labels{std::to_string(node.id), node.name, std::to_string(link.number)};
  out.Send(MustNewConstGauge(d.linkEnabled, flagValue(link.status.enabled), labels));
  out.Send(MustNewConstGauge(d.linkConnected, flagValue(link.status.connected), labels));
  out.Send(MustNewConstGauge(d.linkMtu, link.status.mtu, labels));
  if (!link.stats) return;
  const LinkStats& s = *link.stats;
  out.Send(MustNewConstCounter(d.linkUp, s.upCount, labels));
  out.Send(MustNewConstCounter(d.linkDown, s.downCount, labels));
  if (s.latencyAverageMicroseconds) {
    out.Send(MustNewConstGauge(d.linkLatencyAverage, *s.latencyAverageMicroseconds / kMicrosecondsPerSecond, labels));
  }
  if (s.latencyMaxMicroseconds) {
    out.Send(MustNewConstGauge(d.linkLatencyMax, *s.latencyMaxMicroseconds / kMicrosecondsPerSecond, labels));
  }
  out.Send(MustNewConstCounter(d.linkReceived, s.receivedBytes, labels));
  out.Send(MustNewConstCounter(d.linkSent, s.sentBytes, labels));
  out.Send(MustNewConstCounter(d.linkSendErrors, s.sendErrors, labels));
}

}  // namespace

void describe(exposition::DescSink& out) {
  const Descriptors& d = descriptors();
  for (const DescPtr* p : {&d.info, &d.quorate, &d.expectedVotes, &d.highestExpectedVotes, &d.totalVotes,
                           &d.neededVotes, &d.flag, &d.ringSequence, &d.nodeMember, &d.nodeVotes, &d.nodeReachable,
                           &d.linkEnabled, &d.linkConnected, &d.linkMtu, &d.linkUp, &d.linkDown,
                           &d.linkLatencyAverage, &d.linkLatencyMax, &d.linkReceived, &d.linkSent,
                           &d.linkSendErrors}) {
    out.Send(*p);
  }
}

void exposeFacts(exposition::MetricSink& out, const Facts& facts) {
  using exposition::MustNewConstGauge;
  const Descriptors& d = descriptors();
  out.Send(MustNewConstGauge(d.info, 1, {facts.clusterName, facts.transport, std::to_string(facts.localNodeId)}));
  out.Send(MustNewConstGauge(d.quorate, flagValue(facts.quorate), {}));
  out.Send(MustNewConstGauge(d.expectedVotes, facts.votes.expectedVotes, {}));
  out.Send(MustNewConstGauge(d.highestExpectedVotes, facts.votes.highestExpected, {}));
  out.Send(MustNewConstGauge(d.totalVotes, facts.votes.totalVotes, {}));
  out.Send(MustNewConstGauge(d.neededVotes, facts.votes.quorum, {}));
  for (const Flag& f : kFlags) {
    out.Send(MustNewConstGauge(d.flag, flagValue(facts.votes.flags & f.bit), {f.name}));
  }
  out.Send(MustNewConstGauge(d.ringSequence, static_cast<double>(facts.ringSequence), {}));
  for (const NodeFacts& node : facts.nodes) {
    const std::vector<std::string> labels{std::to_string(node.id), node.name};
    out.Send(MustNewConstGauge(d.nodeMember, flagValue(node.member), labels));
    out.Send(MustNewConstGauge(d.nodeVotes, node.votes, labels));
    out.Send(MustNewConstGauge(d.nodeReachable, flagValue(node.reachable), labels));
    for (const LinkFacts& link : node.links) exposeLink(out, d, node, link);
  }
}

}  // namespace corvane::collectors::corosync
