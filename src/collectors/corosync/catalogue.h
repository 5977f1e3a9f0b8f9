// The corosync collector's catalogue: membership, quorum and knet link
// families, one row each in catalogue.cpp.
#pragma once

#include "collector_kit/catalogue.h"
#include "exposition/desc.h"

namespace corvane::collectors::corosync {

struct CorosyncDescs {
  exposition::DescPtr info;
  exposition::DescPtr quorate;
  exposition::DescPtr expectedVotes;
  exposition::DescPtr highestExpectedVotes;
  exposition::DescPtr totalVotes;
  exposition::DescPtr neededVotes;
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
  exposition::DescPtr linkLatencyAverage;
  exposition::DescPtr linkLatencyMax;
  exposition::DescPtr linkReceived;
  exposition::DescPtr linkSent;
  exposition::DescPtr linkSendErrors;
};

// Built on first use.
const kit::DeclaredFamilies<CorosyncDescs>& corosyncFamilies();

}  // namespace corvane::collectors::corosync
