// The crm_mon collector's catalogue: every cluster family, one row each in
// catalogue.cpp. Several families share a name and differ in their labels
// (a resource on its own, in a group, a clone, a cloned group, a bundle).
#pragma once

#include "collector_kit/catalogue.h"
#include "exposition/desc.h"

namespace corvane::collectors::crm_mon {

// The descriptors, in catalogue order.
struct CrmMonDescs {
  // The collector has this struct as a base and fills it by copying the one crmMonFamilies built,
  // so its expose steps can use the members directly.
  exposition::DescPtr crmMonInfo;
  exposition::DescPtr crmMonLastUpdate;
  exposition::DescPtr crmMonLastChange;
  exposition::DescPtr crmMonDCPresent;
  exposition::DescPtr crmMonDCQuorum;
  // Labelled by expected_votes, not by name as its neighbours are, so a change in the expected
  // votes starts a new series.
  exposition::DescPtr crmMonNodesConfigured;
  exposition::DescPtr crmMonResourcesConfigured;
  exposition::DescPtr crmMonResourcesDisabled;
  exposition::DescPtr crmMonResourcesBlocked;
  exposition::DescPtr crmMonStonith;
  exposition::DescPtr crmMonSymmetricCluster;
  exposition::DescPtr crmMonMaintenanceMode;
  exposition::DescPtr crmMonNodeID;
  exposition::DescPtr crmMonNodeOnline;
  exposition::DescPtr crmMonNodeStandby;
  exposition::DescPtr crmMonNodeStandbyOnFail;
  exposition::DescPtr crmMonNodeMaintenance;
  exposition::DescPtr crmMonNodePending;
  exposition::DescPtr crmMonNodeUnclean;
  exposition::DescPtr crmMonNodeShutdown;
  exposition::DescPtr crmMonNodeExpectedUp;
  exposition::DescPtr crmMonNodeIsDC;
  exposition::DescPtr crmMonNodeResourcesRunning;
  // The attribute's value is a label, as it may be text. When it changes, the old series ends and
  // another begins.
  exposition::DescPtr crmMonNodeAttribute;
  // These six share subsystem and name with the group, clone, cloned group and bundle members
  // further down. The one to use depends on where the resource sits, as each expects the labels of
  // its own kind.
  exposition::DescPtr crmMonResourceActive;
  exposition::DescPtr crmMonResourceOrphaned;
  exposition::DescPtr crmMonResourceBlocked;
  exposition::DescPtr crmMonResourceManaged;
  exposition::DescPtr crmMonResourceFailed;
  exposition::DescPtr crmMonResourceFailureIgnored;
  exposition::DescPtr crmMonResourcesGroup;
  exposition::DescPtr crmMonResourceGroupActive;
  exposition::DescPtr crmMonResourceGroupOrphaned;
  exposition::DescPtr crmMonResourceGroupBlocked;
  exposition::DescPtr crmMonResourceGroupManaged;
  exposition::DescPtr crmMonResourceGroupFailed;
  exposition::DescPtr crmMonResourceGroupFailureIgnored;
  // This one describes the clone as a whole; the seven after it describe single instances and
  // carry the resource's own labels too.
  exposition::DescPtr crmMonResourceCloneMultistate;
  exposition::DescPtr crmMonResourceClonePromoted;
  exposition::DescPtr crmMonResourceCloneActive;
  exposition::DescPtr crmMonResourceCloneOrphaned;
  exposition::DescPtr crmMonResourceCloneBlocked;
  exposition::DescPtr crmMonResourceCloneManaged;
  exposition::DescPtr crmMonResourceCloneFailed;
  exposition::DescPtr crmMonResourceCloneFailureIgnored;
  exposition::DescPtr crmMonResourceCloneNumActive;
  exposition::DescPtr crmMonResourceCloneNumPromoted;
  exposition::DescPtr crmMonResourceClonedGroupPromoted;
  exposition::DescPtr crmMonResourceClonedGroupActive;
  exposition::DescPtr crmMonResourceClonedGroupOrphaned;
  exposition::DescPtr crmMonResourceClonedGroupBlocked;
  exposition::DescPtr crmMonResourceClonedGroupManaged;
  exposition::DescPtr crmMonResourceClonedGroupFailed;
  exposition::DescPtr crmMonResourceClonedGroupFailureIgnored;
  exposition::DescPtr crmMonFailuresCount;
  exposition::DescPtr crmMonFailureDescription;
  exposition::DescPtr crmMonBansCount;
  exposition::DescPtr crmMonBanDescription;
  exposition::DescPtr crmMonBundleInfo;
  exposition::DescPtr crmMonBundleReplicas;
  // Per its help text, a replica counts only if all its resources are active: of three replicas,
  // one with a stopped member leaves 2.
  exposition::DescPtr crmMonBundleReplicasActive;
  exposition::DescPtr crmMonBundleManaged;
  exposition::DescPtr crmMonBundleFailed;
  exposition::DescPtr crmMonResourceBundleActive;
  exposition::DescPtr crmMonResourceBundleOrphaned;
  exposition::DescPtr crmMonResourceBundleBlocked;
  exposition::DescPtr crmMonResourceBundleManaged;
  exposition::DescPtr crmMonResourceBundleFailed;
  exposition::DescPtr crmMonResourceBundleFailureIgnored;
  // Has no node label, so instances on different nodes add up in one sample, while those that
  // differ in role or target role are counted apart.
  exposition::DescPtr crmMonResourceInstances;
  exposition::DescPtr crmMonResourceFailcount;
  exposition::DescPtr crmMonResourceMigrationThreshold;
  exposition::DescPtr crmMonResourceLastFailure;
  exposition::DescPtr crmMonFencingTimeout;
  exposition::DescPtr crmMonPriorityFencingDelay;
  // One sample per policy, so a change of policy moves the 1 to another series and none
  // disappears.
  exposition::DescPtr crmMonNoQuorumPolicy;
  exposition::DescPtr crmMonStopAllResources;
  exposition::DescPtr crmMonFenceLastSuccess;
  exposition::DescPtr crmMonFenceLastFailure;
  exposition::DescPtr crmMonFencePending;
  exposition::DescPtr crmMonFenceEvents;
  exposition::DescPtr crmMonFenceLastEventInfo;
  exposition::DescPtr crmMonTicketGranted;
  // Separate from granted because both can hold at once: a ticket on standby may still be granted
  // to the site.
  exposition::DescPtr crmMonTicketStandby;
  exposition::DescPtr crmMonTicketLastGranted;
  exposition::DescPtr crmMonTicketOwnerInfo;
  exposition::DescPtr crmMonTicketExpires;
  exposition::DescPtr crmMonTicketTerm;
  exposition::DescPtr crmMonNodeHealth;
  exposition::DescPtr crmMonNodeFeatureSet;
  exposition::DescPtr crmMonResourcePendingAction;
  exposition::DescPtr crmMonResourceLocked;
  exposition::DescPtr crmMonResourceMaintenance;
  exposition::DescPtr crmMonPacemakerdState;
  exposition::DescPtr crmMonDCMixedVersion;
  // This and the next three have the same labels, so the times and return code of an operation can
  // be matched directly.
  exposition::DescPtr crmMonOperationExecTime;
  exposition::DescPtr crmMonOperationQueueTime;
  exposition::DescPtr crmMonOperationLastRc;
  exposition::DescPtr crmMonOperationLastRcChange;

  // Status reuse (status_reuse.h): sent only when it is on.
  exposition::DescPtr crmMonStatusReused;
  // Counts from the start of the run, not its end, so a fresh status is not at zero either: after
  // a run of 2 seconds it is at least 2.
  exposition::DescPtr crmMonStatusAge;
};

// Built on first use: the collector is built while the program initialises,
// before a plain table could be relied on to exist.
const kit::DeclaredFamilies<CrmMonDescs>& crmMonFamilies();

}  // namespace corvane::collectors::crm_mon
