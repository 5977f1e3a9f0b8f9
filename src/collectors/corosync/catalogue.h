// The corosync collector's catalogue: membership, quorum and knet link
// families, the totem timeouts, schedule misses and totem's statistics, one
// row each in catalogue.cpp (the statistics' rows in srp_stats.cpp).
#pragma once

#include "collector_kit/catalogue.h"
#include "exposition/desc.h"

namespace corvane::collectors::corosync {

// Descriptors that link each family's declaration to its samples: a catalogue row names a member
// by pointer, and the expose step reads the same member. A new member needs both.
struct CorosyncDescs {
  exposition::DescPtr info;
  exposition::DescPtr quorate;
  exposition::DescPtr expectedVotes;
  exposition::DescPtr highestExpectedVotes;
  exposition::DescPtr totalVotes;
  exposition::DescPtr neededVotes;
  // One family with a sample for each entry of kFlags, told apart by the flag label.
  exposition::DescPtr flag;
  exposition::DescPtr ringSequence;
  exposition::DescPtr nodeMember;
  exposition::DescPtr nodeVotes;
  exposition::DescPtr nodeReachable;
  exposition::DescPtr linkEnabled;
  exposition::DescPtr linkConnected;
  exposition::DescPtr linkMtu;
  exposition::DescPtr linkUp;
  exposition::DescPtr linkDown;
  // The two latency families get no sample for a link without a measurement.
  exposition::DescPtr linkLatencyAverage;
  exposition::DescPtr linkLatencyMax;
  exposition::DescPtr linkReceived;
  exposition::DescPtr linkSent;
  exposition::DescPtr linkSendErrors;
  // Both timeouts are converted from cmap's milliseconds, and have no sample when cmap lacks the
  // key.
  exposition::DescPtr tokenTimeout;
  exposition::DescPtr consensusTimeout;
  // These two go silent when the ring is cleared, while scheduleMisses keeps its count.
  exposition::DescPtr scheduleMissLastTimestamp;
  exposition::DescPtr scheduleMissLastDelay;
  exposition::DescPtr scheduleMisses;
  // From here on the rows come from srpStats(), and a key Corosync lacks leaves its family without
  // a sample.
  exposition::DescPtr srpOrfTokenTx;
  exposition::DescPtr srpOrfTokenRx;
  exposition::DescPtr srpMergeDetectTx;
  exposition::DescPtr srpMergeDetectRx;
  exposition::DescPtr srpJoinTx;
  exposition::DescPtr srpJoinRx;
  exposition::DescPtr srpMcastTx;
  exposition::DescPtr srpMcastRetx;
  exposition::DescPtr srpMcastRx;
  exposition::DescPtr srpCommitTokenTx;
  exposition::DescPtr srpCommitTokenRx;
  exposition::DescPtr srpTokenHoldCancelTx;
  exposition::DescPtr srpTokenHoldCancelRx;
  exposition::DescPtr srpOperationalEntered;
  exposition::DescPtr srpOperationalTokenLost;
  exposition::DescPtr srpGatherEntered;
  exposition::DescPtr srpGatherTokenLost;
  exposition::DescPtr srpCommitEntered;
  exposition::DescPtr srpCommitTokenLost;
  exposition::DescPtr srpRecoveryEntered;
  exposition::DescPtr srpRecoveryTokenLost;
  exposition::DescPtr srpConsensusTimeouts;
  exposition::DescPtr srpRxMsgDropped;
  exposition::DescPtr srpContinuousGather;
  exposition::DescPtr srpFirewallOrNicFailure;
};

// Built on first use.
const kit::DeclaredFamilies<CorosyncDescs>& corosyncFamilies();

}  // namespace corvane::collectors::corosync
