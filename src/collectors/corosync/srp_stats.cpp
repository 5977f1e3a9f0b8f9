/*
 * Holds the table of totem's statistics that the rest of the collector follows. The catalogue
 * declares a family from each row, the reader fetches each row's key in order, and the expose step
 * pairs the values with the rows by position. All three walk srpStats(), so a new statistic takes
 * a row here and a member in CorosyncDescs, and reordering the rows keeps them in step.
 */
#include "collectors/corosync/srp_stats.h"

namespace corvane::collectors::corosync {

namespace {

using D = CorosyncDescs;
using enum exposition::MetricType;

// Each row gives the key without its "stats.srp." prefix, the descriptor member, the help text and
// the type. Row 7, counting from 0, is "mcast_retx": read from "stats.srp.mcast_retx", kept in
// Facts::srp[7] and declared under "srp" as "mcast_retx_total". The type also picks the suffix and
// the kind of sample, so a value that can fall belongs under Gauge.
const SrpStat kSrpStats[] = {
    {"orf_token_tx", &D::srpOrfTokenTx, "Tokens this node sent.", Counter},
    {"orf_token_rx", &D::srpOrfTokenRx, "Tokens this node received.", Counter},
    {"memb_merge_detect_tx", &D::srpMergeDetectTx, "Merge detect messages this node sent.", Counter},
    {"memb_merge_detect_rx", &D::srpMergeDetectRx, "Merge detect messages this node received.", Counter},
    {"memb_join_tx", &D::srpJoinTx, "Join messages this node sent.", Counter},
    {"memb_join_rx", &D::srpJoinRx, "Join messages this node received.", Counter},
    {"mcast_tx", &D::srpMcastTx, "Messages this node multicast.", Counter},
    {"mcast_retx", &D::srpMcastRetx, "Messages this node multicast again for a peer that missed them.", Counter},
    {"mcast_rx", &D::srpMcastRx, "Multicast messages this node received.", Counter},
    {"memb_commit_token_tx", &D::srpCommitTokenTx, "Commit tokens this node sent.", Counter},
    {"memb_commit_token_rx", &D::srpCommitTokenRx, "Commit tokens this node received.", Counter},
    {"token_hold_cancel_tx", &D::srpTokenHoldCancelTx, "Token hold cancel messages this node sent.", Counter},
    {"token_hold_cancel_rx", &D::srpTokenHoldCancelRx, "Token hold cancel messages this node received.", Counter},
    {"operational_entered", &D::srpOperationalEntered, "Times totem entered the operational state.", Counter},
    {"operational_token_lost", &D::srpOperationalTokenLost,
     "Times the token was lost in the operational state: a membership change follows.", Counter},
    {"gather_entered", &D::srpGatherEntered, "Times totem entered the gather state.", Counter},
    {"gather_token_lost", &D::srpGatherTokenLost, "Times the token was lost in the gather state.", Counter},
    {"commit_entered", &D::srpCommitEntered, "Times totem entered the commit state.", Counter},
    {"commit_token_lost", &D::srpCommitTokenLost, "Times the token was lost in the commit state.", Counter},
    {"recovery_entered", &D::srpRecoveryEntered, "Times totem entered the recovery state.", Counter},
    {"recovery_token_lost", &D::srpRecoveryTokenLost, "Times the token was lost in the recovery state.", Counter},
    {"consensus_timeouts", &D::srpConsensusTimeouts,
     "Times the consensus timeout passed before the nodes agreed on a membership.", Counter},
    {"rx_msg_dropped", &D::srpRxMsgDropped,
     "Messages this node received and dropped (from outside its ring during a membership change, or of an "
     "unknown type).",
     Counter},
    {"continuous_gather", &D::srpContinuousGather,
     "Times in a row totem gathered again because consensus timed out; Corosync resets it once a membership "
     "forms.",
     Gauge},
    {"firewall_enabled_or_nic_failure", &D::srpFirewallOrNicFailure,
     "Whether Corosync finds it cannot form a membership because of a firewall or a network fault (1) or not "
     "(0).",
     Gauge},
};

}  // namespace

// The span views the static array, so it stays valid for the whole run and its size follows the
// rows.
std::span<const SrpStat> srpStats() { return kSrpStats; }

}  // namespace corvane::collectors::corosync
