// The drbd collector's catalogue: the kernel module, resources, devices,
// connections and peer devices, one row each in catalogue.cpp. DRBD's
// running totals are counters.
#pragma once

#include "collector_kit/catalogue.h"
#include "exposition/desc.h"

namespace corvane::collectors::drbd {

struct DrbdDescs {
  exposition::DescPtr moduleInfo;
  exposition::DescPtr resourceRole;
  exposition::DescPtr resourceSuspended;
  exposition::DescPtr diskState;
  exposition::DescPtr sizeBytes;
  exposition::DescPtr readBytes;
  exposition::DescPtr writtenBytes;
  exposition::DescPtr alWrites;
  exposition::DescPtr bmWrites;
  exposition::DescPtr upperPending;
  exposition::DescPtr lowerPending;
  exposition::DescPtr quorum;
  exposition::DescPtr connectionState;
  exposition::DescPtr peerRole;
  exposition::DescPtr congested;
  exposition::DescPtr replicationState;
  exposition::DescPtr peerDiskState;
  exposition::DescPtr outOfSyncBytes;
  exposition::DescPtr receivedBytes;
  exposition::DescPtr sentBytes;
  exposition::DescPtr resyncDone;
};

// Built on first use.
const kit::DeclaredFamilies<DrbdDescs>& drbdFamilies();

}  // namespace corvane::collectors::drbd
