/*
 * Declares the metric families of the crm_mon collector in one table and builds them once per
 * process. Each row ties a member of CrmMonDescs to a subsystem, a name, its label names and a
 * help text, and kit::DeclareFamilies makes descriptors and a catalogue of them. The collector's
 * constructor copies the descriptors into its base and its Describe goes through the catalogue, so
 * both come from the same rows. Label lists that several rows need are named once above the table.
 */
#include "collectors/crm_mon/catalogue.h"

#include <string>
#include <vector>

namespace corvane::collectors::crm_mon {

// Every call returns the same object, so several collectors share one set of families. The
// reference is valid until static objects are destroyed at exit and must not be used after that.
const kit::DeclaredFamilies<CrmMonDescs>& crmMonFamilies() {
  // The first call initialises the static, and the language makes other threads that call
  // meanwhile wait. If building throws, the next call tries again. The lambda, called at once,
  // puts the label lists and the table inside that one guarded step, so they are not built again
  // on later calls.
  static const auto families = [] {
    using C = CrmMonDescs;
    // For facts about the cluster as a whole: the DC, the resource totals, the cluster-wide
    // switches and the counts of failures and bans. The row for configured nodes carries
    // expected_votes instead. The content equals that of the next list, but a label added to one
    // leaves the rows of the other alone.
    const std::vector<std::string> dc{"name"};
    // For node states and the number of running resources, where the name alone tells samples
    // apart. Rows that need more, such as attribute and health, write their own list but still
    // begin with name, so queries can match them on it.
    const std::vector<std::string> node{"name"};
    // The labels of a resource outside any group, clone or bundle. The four member lists below
    // repeat these five and add the parent, which keeps families of the same subsystem and name
    // apart: resource active is declared five times, with 5, 6, 6, 7 and 7 labels. A label added
    // here alone would be missing from the members of groups, clones and bundles.
    const std::vector<std::string> primitive{"id", "node_name", "resource_agent", "role", "target_role"};
    // Adds group to the five labels of a resource on its own. A sum over resource active that
    // ignores labels takes in grouped resources too; one that asks for a group sees only families
    // with that label.
    const std::vector<std::string> groupMember{"id", "group", "node_name", "resource_agent", "role", "target_role"};
    // Has six labels like the list for group members, with clone_id in place of group, so swapping
    // the two in a row would still compile and publish the wrong label name. It serves seven rows,
    // one more than groups have, because of promoted.
    const std::vector<std::string> cloneMember{"id", "clone_id", "node_name", "resource_agent", "role", "target_role"};
    // For statements about the clone as such: multistate, num_active and num_promoted. A clone
    // with instances on three nodes needs one sample in each of these, but three where node_name
    // is a label.
    const std::vector<std::string> clone{"clone_id"};
    // Carries both parents, so a member can be selected by its clone, by its group or by both.
    // Like the list for clone members it serves seven rows, promoted among them.
    const std::vector<std::string> clonedGroupMember{"id",   "clone_id",       "group",       "node_name",
                                                     "resource_agent", "role", "target_role"};
    // For the numbers and states of a bundle as a whole. Its type, image and uniqueness are labels
    // of the info row only; if these rows had them, a new image would end each of their series and
    // start another.
    const std::vector<std::string> bundle{"bundle_id"};
    // Needs replica_id beside bundle_id because the replicas of a bundle hold the same kinds of
    // resources: it tells a member of replica 0 from one of replica 1 even where the node and
    // agent agree. There is no promoted row for bundles.
    const std::vector<std::string> bundleMember{"id",   "bundle_id",      "replica_id",  "node_name",
                                                "resource_agent", "role", "target_role"};
    // Says node and resource where the resource status families say node_name and id, so a query
    // that sets failcount against resource active has to rename labels first. The three rows that
    // share this list match one another as they are.
    const std::vector<std::string> history{"node", "resource"};
    // Identifies a kind of fencing action, not a single one: two reboots of the same node have the
    // same labels, so the rows for the last success and failure hold one time per pair. Events
    // adds the status, and last_event_info the details.
    const std::vector<std::string> fence{"target", "action"};
    // Interval is part of the key because a resource may have several operations of the same task,
    // such as monitors every 10 and every 30 seconds, which would otherwise collide. The four rows
    // are declared whether or not the operations section, which is off by default, is selected.
    const std::vector<std::string> operation{"node", "resource", "task", "interval"};
    // Each row must name a different member, and a new family needs both a member in CrmMonDescs
    // and a row here. A row without labels leaves room for one sample per scrape. Rows with a
    // constant 1 carry their text in labels, because a sample's value is a number. Renaming a row
    // or a label breaks the queries and alerts that use the old name.
    return kit::DeclareFamilies<C>("pacemaker", {
        {&C::crmMonInfo, "crm", "mon_info", {"version"},
         "A metric with a constant '1' value labeled by version of crm_mon."},
        {&C::crmMonLastUpdate, "last", "update_time_seconds", {"stack"},
         "Last update time of cluster info since unix epoch in seconds."},
        {&C::crmMonLastChange, "last", "change_time_seconds", {"user", "client", "origin"},
         "Last Cluster Information Base change time since unix epoch in seconds."},
        {&C::crmMonDCPresent, "dc", "present", dc, "Whether the cluster has an active DC."},
        {&C::crmMonDCQuorum, "dc", "quorum", dc, "Whether the cluster has quorum."},
        {&C::crmMonNodesConfigured, "nodes", "configured", {"expected_votes"}, "Number of nodes configured."},
        {&C::crmMonResourcesConfigured, "resources", "configured", dc, "Number of resources configured."},
        {&C::crmMonResourcesDisabled, "resources", "disabled", dc, "Number of resources disabled."},
        {&C::crmMonResourcesBlocked, "resources", "blocked", dc, "Number of resources blocked."},
        {&C::crmMonStonith, "stonith", "enabled", dc, "Whether STONITH is enabled."},
        {&C::crmMonSymmetricCluster, "symmetric", "cluster_enabled", dc,
         "Whether resources run on any node by default."},
        {&C::crmMonMaintenanceMode, "maintenance", "mode_enabled", dc, "Whether maintenance mode is enabled."},

        {&C::crmMonNodeID, "node", "id", {"name", "type", "id"},
         "A metric with a constant '1' value labeled by node name, type, and node ID."},
        {&C::crmMonNodeOnline, "node", "online", node, "Node is online."},
        {&C::crmMonNodeStandby, "node", "standby", node, "Node is standby."},
        {&C::crmMonNodeStandbyOnFail, "node", "standby_on_fail", node, "Node is standby on fail."},
        {&C::crmMonNodeMaintenance, "node", "maintenance", node, "Node is in maintenance mode."},
        {&C::crmMonNodePending, "node", "pending", node, "Node is pending."},
        {&C::crmMonNodeUnclean, "node", "unclean", node, "Node is unclean."},
        {&C::crmMonNodeShutdown, "node", "shutdown", node, "Node is shutdown."},
        {&C::crmMonNodeExpectedUp, "node", "expected_up", node, "Node is expected up."},
        {&C::crmMonNodeIsDC, "node", "is_dc", node, "Node is the DC."},
        {&C::crmMonNodeResourcesRunning, "node", "resource_running", node, "Number of resources running on node."},
        {&C::crmMonNodeAttribute, "node", "attribute", {"name", "attribute", "value"},
         "Node attribute with a constant '1' value labeled by name, attribute, and its value."},

        {&C::crmMonResourceActive, "resource", "active", primitive, "Resource is active."},
        {&C::crmMonResourceOrphaned, "resource", "orphaned", primitive, "Resource is orphaned."},
        {&C::crmMonResourceBlocked, "resource", "blocked", primitive, "Resource is blocked."},
        {&C::crmMonResourceManaged, "resource", "managed", primitive, "Resource is managed."},
        {&C::crmMonResourceFailed, "resource", "failed", primitive, "Resource is failed."},
        {&C::crmMonResourceFailureIgnored, "resource", "failure_ignored", primitive, "Resource failure ignored."},

        {&C::crmMonResourcesGroup, "group", "resource_number", {"group"},
         "Number of resources configured in a group."},
        {&C::crmMonResourceGroupActive, "resource", "active", groupMember, "Resource is active."},
        {&C::crmMonResourceGroupOrphaned, "resource", "orphaned", groupMember, "Resource is orphaned."},
        {&C::crmMonResourceGroupBlocked, "resource", "blocked", groupMember, "Resource is blocked."},
        {&C::crmMonResourceGroupManaged, "resource", "managed", groupMember, "Resource is managed."},
        {&C::crmMonResourceGroupFailed, "resource", "failed", groupMember, "Resource is failed."},
        {&C::crmMonResourceGroupFailureIgnored, "resource", "failure_ignored", groupMember,
         "Resource failure ignored."},

        {&C::crmMonResourceCloneMultistate, "clone", "multistate", clone, "Resource is a multi-state one."},
        {&C::crmMonResourceClonePromoted, "resource", "promoted", cloneMember, "Resource is promoted."},
        {&C::crmMonResourceCloneActive, "resource", "active", cloneMember, "Resource is active."},
        {&C::crmMonResourceCloneOrphaned, "resource", "orphaned", cloneMember, "Resource is orphaned."},
        {&C::crmMonResourceCloneBlocked, "resource", "blocked", cloneMember, "Resource is blocked."},
        {&C::crmMonResourceCloneManaged, "resource", "managed", cloneMember, "Resource is managed."},
        {&C::crmMonResourceCloneFailed, "resource", "failed", cloneMember, "Resource is failed."},
        {&C::crmMonResourceCloneFailureIgnored, "resource", "failure_ignored", cloneMember,
         "Resource failure ignored."},
        // These two help texts have no full stop.
        {&C::crmMonResourceCloneNumActive, "clone", "num_active", clone, "Number of running clone instances"},
        {&C::crmMonResourceCloneNumPromoted, "clone", "num_promoted", clone, "Number of promoted clone instances"},
        {&C::crmMonResourceClonedGroupPromoted, "resource", "promoted", clonedGroupMember, "Resource is promoted."},
        {&C::crmMonResourceClonedGroupActive, "resource", "active", clonedGroupMember, "Resource is active."},
        {&C::crmMonResourceClonedGroupOrphaned, "resource", "orphaned", clonedGroupMember, "Resource is orphaned."},
        {&C::crmMonResourceClonedGroupBlocked, "resource", "blocked", clonedGroupMember, "Resource is blocked."},
        {&C::crmMonResourceClonedGroupManaged, "resource", "managed", clonedGroupMember, "Resource is managed."},
        {&C::crmMonResourceClonedGroupFailed, "resource", "failed", clonedGroupMember, "Resource is failed."},
        {&C::crmMonResourceClonedGroupFailureIgnored, "resource", "failure_ignored", clonedGroupMember,
         "Resource failure ignored."},

        {&C::crmMonFailuresCount, "failures", "count", dc, "Cluster failures count."},
        {&C::crmMonFailureDescription, "failure", "description", {"node", "op_key", "status", "task"},
         "Metric with a constant '1' value labeled by the failure description."},
        {&C::crmMonBansCount, "bans", "count", dc, "Cluster bans count."},
        {&C::crmMonBanDescription, "bans", "description", {"id", "resource", "node", "weight", "master_only"},
         "Metric with a constant '1' value labeled by the ban description."},

        {&C::crmMonBundleInfo, "bundle", "info", {"bundle_id", "type", "image", "unique"},
         "A metric with a constant '1' value labeled by bundle ID, container type, image, and uniqueness."},
        {&C::crmMonBundleReplicas, "bundle", "replicas", bundle, "Number of replicas configured in a bundle."},
        {&C::crmMonBundleReplicasActive, "bundle", "replicas_active", bundle,
         "Number of bundle replicas whose every resource is active."},
        {&C::crmMonBundleManaged, "bundle", "managed", bundle, "Bundle is managed."},
        {&C::crmMonBundleFailed, "bundle", "failed", bundle, "Bundle is failed."},
        {&C::crmMonResourceBundleActive, "resource", "active", bundleMember, "Resource is active."},
        {&C::crmMonResourceBundleOrphaned, "resource", "orphaned", bundleMember, "Resource is orphaned."},
        {&C::crmMonResourceBundleBlocked, "resource", "blocked", bundleMember, "Resource is blocked."},
        {&C::crmMonResourceBundleManaged, "resource", "managed", bundleMember, "Resource is managed."},
        {&C::crmMonResourceBundleFailed, "resource", "failed", bundleMember, "Resource is failed."},
        {&C::crmMonResourceBundleFailureIgnored, "resource", "failure_ignored", bundleMember,
         "Resource failure ignored."},

        {&C::crmMonResourceInstances, "resource", "instances",
         {"id", "parent", "resource_agent", "role", "target_role"},
         "Number of resource instances in the cluster status labeled by ID, outermost parent, agent, role, and "
         "target role."},

        {&C::crmMonResourceFailcount, "resource", "failcount", history, "Number of failures of a resource on a node."},
        {&C::crmMonResourceMigrationThreshold, "resource", "migration_threshold", history,
         "Number of failures on a node after which a resource moves away from it."},
        {&C::crmMonResourceLastFailure, "resource", "last_failure_time_seconds", history,
         "Last failure time of a resource on a node since unix epoch in seconds."},

        {&C::crmMonFencingTimeout, "cluster", "fencing_timeout_seconds", {},
         "Longest a fencing action may take, the cluster's fencing timeout, in seconds."},
        {&C::crmMonPriorityFencingDelay, "cluster", "priority_fencing_delay_seconds", {},
         "Delay of fencing actions against the node whose resources have the higher priority, in seconds."},
        {&C::crmMonNoQuorumPolicy, "cluster", "no_quorum_policy", {"policy"},
         "Whether the cluster acts on a loss of quorum by this policy, one sample per policy."},
        {&C::crmMonStopAllResources, "cluster", "stop_all_resources", {},
         "Whether the cluster is told to stop all resources."},

        {&C::crmMonFenceLastSuccess, "fence", "last_success_timestamp_seconds", fence,
         "Completion time of the last successful fencing action in the history since unix epoch in seconds."},
        {&C::crmMonFenceLastFailure, "fence", "last_failure_timestamp_seconds", fence,
         "Completion time of the last failed fencing action in the history since unix epoch in seconds."},
        {&C::crmMonFencePending, "fence", "pending_actions", fence, "Number of fencing actions pending now."},
        {&C::crmMonFenceEvents, "fence", "events", {"target", "action", "status"},
         "Number of fencing actions in the history by status."},
        {&C::crmMonFenceLastEventInfo, "fence", "last_event_info",
         {"target", "action", "status", "delegate", "origin", "client", "exit_reason"},
         "A metric with a constant '1' value labeled by the last fencing action of a target and action."},

        {&C::crmMonTicketGranted, "ticket", "granted", {"ticket"}, "Whether the ticket is granted to this site."},
        {&C::crmMonTicketStandby, "ticket", "standby", {"ticket"},
         "Whether the ticket is on standby: its dependent resources stop while it stays granted."},
        {&C::crmMonTicketLastGranted, "ticket", "last_granted_timestamp_seconds", {"ticket"},
         "Time the ticket was last granted to this site since unix epoch in seconds."},
        {&C::crmMonTicketOwnerInfo, "ticket", "owner_info", {"ticket", "owner"},
         "A metric with a constant '1' value labeled by the site booth names as the ticket's owner."},
        {&C::crmMonTicketExpires, "ticket", "expires_timestamp_seconds", {"ticket"},
         "Time booth's grant of the ticket expires since unix epoch in seconds."},
        {&C::crmMonTicketTerm, "ticket", "term", {"ticket"}, "Booth's election term of the ticket."},
        {&C::crmMonNodeHealth, "node", "health", {"name", "health"},
         "Whether the node's health under the node-health strategy is this value, one sample per value."},
        {&C::crmMonNodeFeatureSet, "node", "feature_set_info", {"name", "feature_set"},
         "A metric with a constant '1' value labeled by node name and the feature set its daemons run."},

        {&C::crmMonResourcePendingAction, "resource", "pending_action", {"id", "node_name", "action"},
         "A metric with a constant '1' value labeled by a resource, its node and the action pending on it."},
        {&C::crmMonResourceLocked, "resource", "locked", {"id", "node_name"},
         "A metric with a constant '1' value labeled by a resource and the node a shutdown lock holds it to."},
        {&C::crmMonResourceMaintenance, "resource", "maintenance", {"id"}, "Resource is in maintenance mode."},

        {&C::crmMonPacemakerdState, "pacemakerd", "state", {"state"},
         "Whether pacemakerd is in this state, one sample per state."},
        {&C::crmMonDCMixedVersion, "dc", "mixed_version", {},
         "Whether the cluster's nodes run different Pacemaker versions."},

        {&C::crmMonOperationExecTime, "operation", "exec_time_seconds", operation,
         "Time the last run of a resource operation on a node took in seconds."},
        {&C::crmMonOperationQueueTime, "operation", "queue_time_seconds", operation,
         "Time the last run of a resource operation on a node waited in the executor's queue in seconds."},
        {&C::crmMonOperationLastRc, "operation", "last_rc", operation,
         "Return code of the last run of a resource operation on a node."},
        {&C::crmMonOperationLastRcChange, "operation", "last_rc_change_timestamp_seconds", operation,
         "Time the return code of a resource operation on a node last changed since unix epoch in seconds."},

        {&C::crmMonStatusReused, "status", "reused", {},
         "Whether this scrape took the last crm_mon status again, the CIB's version being unchanged (1), or ran "
         "crm_mon (0)."},
        {&C::crmMonStatusAge, "status", "age_seconds", {},
         "Seconds since the crm_mon run whose status this scrape exposes started."},
    });
  }();
  return families;
}

}  // namespace corvane::collectors::crm_mon
