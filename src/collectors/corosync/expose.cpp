/*
 * Turns one Facts record into samples, sent straight to the sink. exposeFacts sends the cluster
 * and quorum values first, then each configured node with its links, and last totem's values
 * through exposeTotem. An optional that is empty sends no sample, so a missing reading can't be
 * mistaken for zero. Times leave here in seconds, whether the record holds them in milliseconds or
 * microseconds.
 */
#include "collectors/corosync/expose.h"

#include <corosync/votequorum.h>

#include <string>
#include <vector>

#include "collectors/corosync/catalogue.h"
#include "collectors/corosync/srp_stats.h"

namespace corvane::collectors::corosync {

namespace {

// Every flag votequorum reports, each always published.
struct Flag {
  const char* name;
  // The mask tested against VoteInfo's flags; name becomes the value of the flag label.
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
// A token timeout of 3000 ms is sent as 3 seconds.
constexpr double kMillisecondsPerSecond = 1e3;

double flagValue(bool b) { return b ? 1 : 0; }

void exposeLink(exposition::MetricSink& out, const CorosyncDescs& d, const NodeFacts& node, const LinkFacts& link) {
  using exposition::MustNewConstCounter;
  using exposition::MustNewConstGauge;
  const std::vector<std::string> labels{std::to_string(node.id), node.name, std::to_string(link.number)};
  out.Send(MustNewConstGauge(d.linkEnabled, flagValue(link.status.enabled), labels));
  out.Send(MustNewConstGauge(d.linkConnected, flagValue(link.status.connected), labels));
  out.Send(MustNewConstGauge(d.linkMtu, link.status.mtu, labels));
  // Without statistics the link still has its enabled, connected and MTU samples, sent above.
  if (!link.stats) return;
  const LinkStats& s = *link.stats;
  out.Send(MustNewConstCounter(d.linkUp, s.upCount, labels));
  out.Send(MustNewConstCounter(d.linkDown, s.downCount, labels));
  // The average and the maximum are checked apart, since either key may be missing; 250
  // microseconds is sent as 0.00025.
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

// What says why a membership changed: the timeouts, the schedule misses and
// totem's statistics, each only when Corosync has it.
void exposeTotem(exposition::MetricSink& out, const CorosyncDescs& d, const Facts& facts) {
  using exposition::MustNewConstCounter;
  using exposition::MustNewConstGauge;
  if (facts.tokenTimeoutMilliseconds) {
    out.Send(MustNewConstGauge(d.tokenTimeout, *facts.tokenTimeoutMilliseconds / kMillisecondsPerSecond, {}));
  }
  if (facts.consensusTimeoutMilliseconds) {
    out.Send(
        MustNewConstGauge(d.consensusTimeout, *facts.consensusTimeoutMilliseconds / kMillisecondsPerSecond, {}));
  }
  if (const auto& misses = facts.scheduleMisses) {
    // After the ring is cleared last is empty but seen is not, so the counter goes on without the
    // two gauges.
    if (const auto& last = misses->last) {
      out.Send(
          MustNewConstGauge(d.scheduleMissLastTimestamp, last->timestampMilliseconds / kMillisecondsPerSecond, {}));
      out.Send(MustNewConstGauge(d.scheduleMissLastDelay, last->delayMilliseconds / kMillisecondsPerSecond, {}));
    }
    out.Send(MustNewConstCounter(d.scheduleMisses, static_cast<double>(misses->seen), {}));
  }
  const auto stats = srpStats();
  // readFacts fills Facts::srp with one entry for each row of srpStats(), in the same order, so
  // index i names the same statistic in both. The second bound stops a shorter list, such as that
  // of a default Facts, from being read past its end.
  for (std::size_t i = 0; i < stats.size() && i < facts.srp.size(); ++i) {
    // An empty entry is a key Corosync lacks; a statistic that reads 0 is present and is sent.
    if (!facts.srp[i]) continue;
    const auto& desc = d.*stats[i].desc;
    out.Send(stats[i].type == exposition::MetricType::Counter ? MustNewConstCounter(desc, *facts.srp[i], {})
                                                                : MustNewConstGauge(desc, *facts.srp[i], {}));
  }
}

}  // namespace

void exposeFacts(exposition::MetricSink& out, const Facts& facts) {
  using exposition::MustNewConstGauge;
  const CorosyncDescs& d = corosyncFamilies().descs;
  out.Send(MustNewConstGauge(d.info, 1, {facts.clusterName, facts.transport, std::to_string(facts.localNodeId)}));
  out.Send(MustNewConstGauge(d.quorate, flagValue(facts.quorate), {}));
  out.Send(MustNewConstGauge(d.expectedVotes, facts.votes.expectedVotes, {}));
  out.Send(MustNewConstGauge(d.highestExpectedVotes, facts.votes.highestExpected, {}));
  out.Send(MustNewConstGauge(d.totalVotes, facts.votes.totalVotes, {}));
  out.Send(MustNewConstGauge(d.neededVotes, facts.votes.quorum, {}));
  for (const Flag& f : kFlags) {
    // The masked bits convert to bool on the way into flagValue, so a set bit gives 1 whatever its
    // position.
    out.Send(MustNewConstGauge(d.flag, flagValue(facts.votes.flags & f.bit), {f.name}));
  }
  // A double holds whole numbers exactly up to 2^53, beyond which the sequence may be rounded.
  out.Send(MustNewConstGauge(d.ringSequence, static_cast<double>(facts.ringSequence), {}));
  for (const NodeFacts& node : facts.nodes) {
    const std::vector<std::string> labels{std::to_string(node.id), node.name};
    out.Send(MustNewConstGauge(d.nodeMember, flagValue(node.member), labels));
    out.Send(MustNewConstGauge(d.nodeVotes, node.votes, labels));
    out.Send(MustNewConstGauge(d.nodeReachable, flagValue(node.reachable), labels));
    // The local node has no links, nor has any node without knet, so the loop sends nothing for
    // them.
    for (const LinkFacts& link : node.links) exposeLink(out, d, node, link);
  }
  exposeTotem(out, d, facts);
}

}  // namespace corvane::collectors::corosync
