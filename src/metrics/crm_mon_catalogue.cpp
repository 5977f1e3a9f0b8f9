/*
 * Defines the descriptors that the crm_mon scrape sends its samples against, and publishes them.
 * The constructor creates one descriptor per member, descriptors() gathers them into a list and
 * Describe sends that list to the sink. The expose steps use the members directly, so a descriptor
 * has to be both created and listed here, or the samples and the published catalogue drift apart.
 * Label values are given by position, as in {clone.ID} for {"clone_id"}, so the order of the names
 * in each list must match the order used where the sample is sent.
 */
#include "metrics/crm_mon_collector.h"

namespace corvane::metrics {

namespace {
// First argument of every NewDesc call below, so changing it renames the whole catalogue at once.
constexpr const char* kNamespace = "pacemaker";
}

// Assigns the members in the order in which the header declares them and descriptors() lists them.
// A new metric needs an entry in all three places.
crmMonCollector::crmMonCollector() {
  // The value is a constant 1 and the fact itself sits in the label, so a change of version shows
  // up as a new label set, not as a new number.
  crmMonInfo = exposition::NewDesc(kNamespace, "crm", "mon_info",
      "A metric with a constant '1' value labeled by version of crm_mon.",
      {"version"});
  crmMonLastUpdate = exposition::NewDesc(kNamespace, "last", "update_time_seconds",
      "Last update time of cluster info since unix epoch in seconds.",
      {"stack"});
  // The value is the time, while the labels tell who made the change and from where. A change made
  // by another user therefore starts another series instead of moving the existing one.
  crmMonLastChange = exposition::NewDesc(kNamespace, "last", "change_time_seconds",
      "Last Cluster Information Base change time since unix epoch in seconds.",
      {"user", "client", "origin"});
  crmMonDCPresent = exposition::NewDesc(kNamespace, "dc", "present",
      "Whether the cluster has an active DC.",
      {"name"});
  crmMonDCQuorum = exposition::NewDesc(kNamespace, "dc", "quorum",
      "Whether the cluster has quorum.",
      {"name"});
  // The sample's value is the number of nodes; the expected votes travel only as label text, so
  // they can't be used in arithmetic the way the value can.
  crmMonNodesConfigured = exposition::NewDesc(kNamespace, "nodes", "configured",
      "Number of nodes configured.",
      {"expected_votes"});
  crmMonResourcesConfigured = exposition::NewDesc(kNamespace, "resources", "configured",
      "Number of resources configured.",
      {"name"});
  crmMonResourcesDisabled = exposition::NewDesc(kNamespace, "resources", "disabled",
      "Number of resources disabled.",
      {"name"});
  crmMonResourcesBlocked = exposition::NewDesc(kNamespace, "resources", "blocked",
      "Number of resources blocked.",
      {"name"});
  // This descriptor and the next two answer yes-or-no questions about the whole cluster, unlike
  // the resource counts above them.
  crmMonStonith = exposition::NewDesc(kNamespace, "stonith", "enabled",
      "Whether STONITH is enabled.",
      {"name"});
  crmMonSymmetricCluster = exposition::NewDesc(kNamespace, "symmetric", "cluster_enabled",
      "Whether resources run on any node by default.",
      {"name"});
  crmMonMaintenanceMode = exposition::NewDesc(kNamespace, "maintenance", "mode_enabled",
      "Whether maintenance mode is enabled.",
      {"name"});
  // An identity record with the constant value 1. It is the one node descriptor that carries type
  // and id; the state descriptors below have only the name, so a query joins them to this one on
  // "name".
  crmMonNodeID = exposition::NewDesc(kNamespace, "node", "id",
      "A metric with a constant '1' value labeled by node name, type, and node ID.",
      {"name", "type", "id"});
  // From here to is_dc, each descriptor is one state of a node, labelled by name alone. The states
  // are separate flags, not values of one field, so a node that is both online and in maintenance
  // shows as two samples.
  crmMonNodeOnline = exposition::NewDesc(kNamespace, "node", "online",
      "Node is online.",
      {"name"});
  crmMonNodeStandby = exposition::NewDesc(kNamespace, "node", "standby",
      "Node is standby.",
      {"name"});
  crmMonNodeStandbyOnFail = exposition::NewDesc(kNamespace, "node", "standby_on_fail",
      "Node is standby on fail.",
      {"name"});
  crmMonNodeMaintenance = exposition::NewDesc(kNamespace, "node", "maintenance",
      "Node is in maintenance mode.",
      {"name"});
  crmMonNodePending = exposition::NewDesc(kNamespace, "node", "pending",
      "Node is pending.",
      {"name"});
  crmMonNodeUnclean = exposition::NewDesc(kNamespace, "node", "unclean",
      "Node is unclean.",
      {"name"});
  crmMonNodeShutdown = exposition::NewDesc(kNamespace, "node", "shutdown",
      "Node is shutdown.",
      {"name"});
  crmMonNodeExpectedUp = exposition::NewDesc(kNamespace, "node", "expected_up",
      "Node is expected up.",
      {"name"});
  crmMonNodeIsDC = exposition::NewDesc(kNamespace, "node", "is_dc",
      "Node is the DC.",
      {"name"});
  // The published name part is the singular "resource_running", although the member's name is
  // plural.
  crmMonNodeResourcesRunning = exposition::NewDesc(kNamespace, "node", "resource_running",
      "Number of resources running on node.",
      {"name"});
  // The attribute's value is a label, which allows text that is not a number. When it changes, say
  // from 100 to 200, the old label set ends and a new one begins.
  crmMonNodeAttribute = exposition::NewDesc(kNamespace, "node", "attribute",
      "Node attribute with a constant '1' value labeled by name, attribute, and its value.",
      {"name", "attribute", "value"});
  // First of six descriptors for resources outside groups and clones. The same six name parts come
  // back below with a "group" label and again with a "clone_id" label, so a rename has to be made
  // in all three sets to keep them together.
  crmMonResourceActive = exposition::NewDesc(kNamespace, "resource", "active",
      "Resource is active.",
      {"id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceOrphaned = exposition::NewDesc(kNamespace, "resource", "orphaned",
      "Resource is orphaned.",
      {"id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceBlocked = exposition::NewDesc(kNamespace, "resource", "blocked",
      "Resource is blocked.",
      {"id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceManaged = exposition::NewDesc(kNamespace, "resource", "managed",
      "Resource is managed.",
      {"id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceFailed = exposition::NewDesc(kNamespace, "resource", "failed",
      "Resource is failed.",
      {"id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceFailureIgnored = exposition::NewDesc(kNamespace, "resource", "failure_ignored",
      "Resource failure ignored.",
      {"id", "node_name", "resource_agent", "role", "target_role"});
  // One sample per group, labelled by the group alone; it counts the configured members, whatever
  // their state.
  crmMonResourcesGroup = exposition::NewDesc(kNamespace, "group", "resource_number",
      "Number of resources configured in a group.",
      {"group"});
  // Group set: the name parts and help texts of the standalone set, with "group" added as the
  // second label. Values written for the five-label form would be shifted by one from the second
  // label on.
  crmMonResourceGroupActive = exposition::NewDesc(kNamespace, "resource", "active",
      "Resource is active.",
      {"id", "group", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceGroupOrphaned = exposition::NewDesc(kNamespace, "resource", "orphaned",
      "Resource is orphaned.",
      {"id", "group", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceGroupBlocked = exposition::NewDesc(kNamespace, "resource", "blocked",
      "Resource is blocked.",
      {"id", "group", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceGroupManaged = exposition::NewDesc(kNamespace, "resource", "managed",
      "Resource is managed.",
      {"id", "group", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceGroupFailed = exposition::NewDesc(kNamespace, "resource", "failed",
      "Resource is failed.",
      {"id", "group", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceGroupFailureIgnored = exposition::NewDesc(kNamespace, "resource", "failure_ignored",
      "Resource failure ignored.",
      {"id", "group", "node_name", "resource_agent", "role", "target_role"});
  // Belongs to the clone as a whole, so "clone_id" is its only label; the per-instance descriptors
  // follow.
  crmMonResourceCloneMultistate = exposition::NewDesc(kNamespace, "clone", "multistate",
      "Resource is a multi-state one.",
      {"clone_id"});
  // Clone set: "clone_id" takes the second place that "group" has in the group set. "promoted" is
  // the one name here without a counterpart in the other two sets, which makes seven descriptors
  // instead of six.
  crmMonResourceClonePromoted = exposition::NewDesc(kNamespace, "resource", "promoted",
      "Resource is promoted.",
      {"id", "clone_id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceCloneActive = exposition::NewDesc(kNamespace, "resource", "active",
      "Resource is active.",
      {"id", "clone_id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceCloneOrphaned = exposition::NewDesc(kNamespace, "resource", "orphaned",
      "Resource is orphaned.",
      {"id", "clone_id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceCloneBlocked = exposition::NewDesc(kNamespace, "resource", "blocked",
      "Resource is blocked.",
      {"id", "clone_id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceCloneManaged = exposition::NewDesc(kNamespace, "resource", "managed",
      "Resource is managed.",
      {"id", "clone_id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceCloneFailed = exposition::NewDesc(kNamespace, "resource", "failed",
      "Resource is failed.",
      {"id", "clone_id", "node_name", "resource_agent", "role", "target_role"});
  crmMonResourceCloneFailureIgnored = exposition::NewDesc(kNamespace, "resource", "failure_ignored",
      "Resource failure ignored.",
      {"id", "clone_id", "node_name", "resource_agent", "role", "target_role"});
  // The two instance counts are per clone, not per node. The clone step sends num_promoted for
  // multi-state clones only, so that series can be missing where num_active is present.
  crmMonResourceCloneNumActive = exposition::NewDesc(kNamespace, "clone", "num_active",
      "Number of running clone instances",
      {"clone_id"});
  crmMonResourceCloneNumPromoted = exposition::NewDesc(kNamespace, "clone", "num_promoted",
      "Number of promoted clone instances",
      {"clone_id"});
  crmMonFailuresCount = exposition::NewDesc(kNamespace, "failures", "count",
      "Cluster failures count.",
      {"name"});
  // The name parts differ between the pair: "failures" for the count and "failure" for the
  // description, while both ban descriptors use "bans".
  crmMonFailureDescription = exposition::NewDesc(kNamespace, "failure", "description",
      "Metric with a constant '1' value labeled by the failure description.",
      {"node", "op_key", "status", "task"});
  crmMonBansCount = exposition::NewDesc(kNamespace, "bans", "count",
      "Cluster bans count.",
      {"name"});
  crmMonBanDescription = exposition::NewDesc(kNamespace, "bans", "description",
      "Metric with a constant '1' value labeled by the ban description.",
      {"id", "resource", "node", "weight", "master_only"});
}

// Written out by hand, so nothing ties it to the members: a descriptor left out here would still
// be usable for samples but would be missing from Describe.
std::vector<exposition::DescPtr> crmMonCollector::descriptors() const {
  return {crmMonInfo, crmMonLastUpdate, crmMonLastChange, crmMonDCPresent, crmMonDCQuorum, crmMonNodesConfigured, crmMonResourcesConfigured, crmMonResourcesDisabled, crmMonResourcesBlocked, crmMonStonith, crmMonSymmetricCluster, crmMonMaintenanceMode, crmMonNodeID, crmMonNodeOnline, crmMonNodeStandby, crmMonNodeStandbyOnFail, crmMonNodeMaintenance, crmMonNodePending, crmMonNodeUnclean, crmMonNodeShutdown, crmMonNodeExpectedUp, crmMonNodeIsDC, crmMonNodeResourcesRunning, crmMonNodeAttribute, crmMonResourceActive, crmMonResourceOrphaned, crmMonResourceBlocked, crmMonResourceManaged, crmMonResourceFailed, crmMonResourceFailureIgnored, crmMonResourcesGroup, crmMonResourceGroupActive, crmMonResourceGroupOrphaned, crmMonResourceGroupBlocked, crmMonResourceGroupManaged, crmMonResourceGroupFailed, crmMonResourceGroupFailureIgnored, crmMonResourceCloneMultistate, crmMonResourceClonePromoted, crmMonResourceCloneActive, crmMonResourceCloneOrphaned, crmMonResourceCloneBlocked, crmMonResourceCloneManaged, crmMonResourceCloneFailed, crmMonResourceCloneFailureIgnored, crmMonResourceCloneNumActive, crmMonResourceCloneNumPromoted, crmMonFailuresCount, crmMonFailureDescription, crmMonBansCount, crmMonBanDescription};
}

// Needs no scrape to have run, since the constructor has already created every descriptor.
void crmMonCollector::Describe(exposition::DescSink& out) const {
  for (const auto& d : descriptors()) out.Send(d);
}

utils::Result<std::shared_ptr<Collector>> NewCrmMonCollector() {
  return {std::make_shared<crmMonCollector>(), {}};
}

}  // namespace corvane::metrics
