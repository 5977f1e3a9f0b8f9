/*
 * Holds the data that steers the resource walk: no control flow, only tables that bind each state
 * to a descriptor, a function reading it from the resource, a log level and the outcome of either
 * value. Four kind objects tie those tables to their log texts, keys and counting policy through
 * pointers and spans. Nothing is copied by these links, so the tables live at namespace scope and
 * last as long as the program. The kind objects are const, which would keep them local to this
 * file but for the extern declarations in the included header.
 */
#include "collectors/crm_mon/expose_resource_kind.h"

namespace corvane::collectors::crm_mon {

namespace {

using logger::Level;
using C = crmMonCollector;
using R = ResourceStruct;
using N = ResourceCounters;
using enum StateDetail;

// A row without a second outcome gets an empty one, so a false value there logs and counts
// nothing. Rows are independent of each other: a primitive that is active, blocked, unmanaged and
// failed raises those four counters by one each, and critical() then gives 2, from failed and
// blocked. Inactive is logged with both roles but has no counter of its own. The level of a row
// applies to both of its lines, so the unmanaged line is logged at info like the rest of its row.
const StateRow kStandaloneStates[] = {
    {&C::crmMonResourceActive, stateOf<&R::Active>, Level::Debug, {"Resource is active", None, &N::active},
     {"Resource is inactive", Roles}},
    {&C::crmMonResourceOrphaned, stateOf<&R::Orphaned>, Level::Error,
     {"Resource is orphaned - requires immediate attention", None, &N::orphaned}},
    {&C::crmMonResourceBlocked, stateOf<&R::Blocked>, Level::Error,
     {"Resource is blocked - check constraints and dependencies", None, &N::blocked}},
    {&C::crmMonResourceManaged, stateOf<&R::Managed>, Level::Info, {nullptr, None, &N::managed},
     {"Resource is unmanaged - cluster will not monitor or control it", None, &N::unmanaged}},
    {&C::crmMonResourceFailed, stateOf<&R::Failed>, Level::Error,
     {"Resource has failed - check logs and resource status", Agent, &N::failed}},
    {&C::crmMonResourceFailureIgnored, stateOf<&R::FailureIgnored>, Level::Info,
     {"Resource failures are being ignored by cluster"}},
};

// Follows the rows for primitives with the group descriptors, except that an inactive member is
// silent here: the first row has no outcome for false. Managed and unmanaged share one row, so a
// member on a node raises one or the other, and only the unmanaged case writes a line. An ignored
// failure is logged without raising a counter.
const StateRow kGroupStates[] = {
    {&C::crmMonResourceGroupActive, stateOf<&R::Active>, Level::Debug,
     {"Group resource is active", None, &N::active}},
    {&C::crmMonResourceGroupOrphaned, stateOf<&R::Orphaned>, Level::Error,
     {"Group resource is orphaned - requires immediate attention", None, &N::orphaned}},
    {&C::crmMonResourceGroupBlocked, stateOf<&R::Blocked>, Level::Error,
     {"Group resource is blocked - check constraints and dependencies", None, &N::blocked}},
    {&C::crmMonResourceGroupManaged, stateOf<&R::Managed>, Level::Info, {nullptr, None, &N::managed},
     {"Group resource is unmanaged - cluster will not monitor or control it", None, &N::unmanaged}},
    {&C::crmMonResourceGroupFailed, stateOf<&R::Failed>, Level::Error,
     {"Group resource has failed - check logs and resource status", Agent, &N::failed}},
    {&C::crmMonResourceGroupFailureIgnored, stateOf<&R::FailureIgnored>, Level::Info,
     {"Group resource failures are being ignored by cluster"}},
};

// A clone's own members and the members of its cloned groups log alike.
constexpr StateOutcome kClonePromoted{"Clone resource is promoted to master", None, &N::promoted};
// Used as the outcome for true only. The rows holding it give none for false, so an inactive clone
// member leaves no line and is visible just as a missing step in the active count.
constexpr StateOutcome kCloneActive{"Clone resource is active", None, &N::active};
// Raises one of the three counters that critical() adds up, as the blocked and failed outcomes
// below do. A member that is both orphaned and failed therefore adds 2 to the critical count, not
// 1.
constexpr StateOutcome kCloneOrphaned{"Clone resource is orphaned - requires immediate attention", None, &N::orphaned};
constexpr StateOutcome kCloneBlocked{"Clone resource is blocked - check constraints and dependencies", None,
                                     &N::blocked};
// The null text makes a managed member count without a line. It is paired with the next outcome in
// one row, so the value of a single field decides which of the two counters goes up.
constexpr StateOutcome kCloneManaged{nullptr, None, &N::managed};
constexpr StateOutcome kCloneUnmanaged{"Clone resource is unmanaged - cluster will not monitor or control it", None,
                                       &N::unmanaged};
// The Agent detail adds the resource agent to the line, which the orphaned and blocked outcomes
// leave out.
constexpr StateOutcome kCloneFailed{"Clone resource has failed - check logs and resource status", Agent, &N::failed};
// Has no counter, so it changes neither the critical count nor the failed one. A member whose
// failures are ignored but which is marked failed is still counted as failed through its own row.
constexpr StateOutcome kCloneFailureIgnored{"Clone resource failures are being ignored by cluster"};

// The promoted row spells out an empty outcome for false because the fields are filled by
// position: without the `{}`, the closing `true` would not reach promotableOnly. That flag holds
// the row back for clones that are not multi-state, whose members send the other six. Promotion is
// worked out from the role text, while the remaining rows read a boolean field.
const StateRow kCloneStates[] = {
    {&C::crmMonResourceClonePromoted, promotedState, Level::Debug, kClonePromoted, {}, true},
    {&C::crmMonResourceCloneActive, stateOf<&R::Active>, Level::Debug, kCloneActive},
    {&C::crmMonResourceCloneOrphaned, stateOf<&R::Orphaned>, Level::Error, kCloneOrphaned},
    {&C::crmMonResourceCloneBlocked, stateOf<&R::Blocked>, Level::Error, kCloneBlocked},
    {&C::crmMonResourceCloneManaged, stateOf<&R::Managed>, Level::Info, kCloneManaged, kCloneUnmanaged},
    {&C::crmMonResourceCloneFailed, stateOf<&R::Failed>, Level::Error, kCloneFailed},
    {&C::crmMonResourceCloneFailureIgnored, stateOf<&R::FailureIgnored>, Level::Info, kCloneFailureIgnored},
};

// Uses the same outcomes as the table above, so members of cloned groups raise the same counters
// and one clone pass totals both. Only the descriptors differ, as these samples belong to the
// nested level. A state added to one table has to be added to the other as well, or the two sorts
// of member would no longer be counted alike.
const StateRow kClonedGroupStates[] = {
    {&C::crmMonResourceClonedGroupPromoted, promotedState, Level::Debug, kClonePromoted, {}, true},
    {&C::crmMonResourceClonedGroupActive, stateOf<&R::Active>, Level::Debug, kCloneActive},
    {&C::crmMonResourceClonedGroupOrphaned, stateOf<&R::Orphaned>, Level::Error, kCloneOrphaned},
    {&C::crmMonResourceClonedGroupBlocked, stateOf<&R::Blocked>, Level::Error, kCloneBlocked},
    {&C::crmMonResourceClonedGroupManaged, stateOf<&R::Managed>, Level::Info, kCloneManaged, kCloneUnmanaged},
    {&C::crmMonResourceClonedGroupFailed, stateOf<&R::Failed>, Level::Error, kCloneFailed},
    {&C::crmMonResourceClonedGroupFailureIgnored, stateOf<&R::FailureIgnored>, Level::Info, kCloneFailureIgnored},
};

// Bundles are new to operators' logs: state changes show at error level
// (failed, blocked, orphaned) and in the summary, not as info lines per sample.
const StateRow kBundleStates[] = {
    {&C::crmMonResourceBundleActive, stateOf<&R::Active>, Level::Debug,
     {"Bundle resource is active", None, &N::active}},
    {&C::crmMonResourceBundleOrphaned, stateOf<&R::Orphaned>, Level::Error,
     {"Bundle resource is orphaned - requires immediate attention", None, &N::orphaned}},
    {&C::crmMonResourceBundleBlocked, stateOf<&R::Blocked>, Level::Error,
     {"Bundle resource is blocked - check constraints and dependencies", None, &N::blocked}},
    {&C::crmMonResourceBundleManaged, stateOf<&R::Managed>, Level::Info, {nullptr, None, &N::managed},
     {nullptr, None, &N::unmanaged}},
    {&C::crmMonResourceBundleFailed, stateOf<&R::Failed>, Level::Error,
     {"Bundle resource has failed - check logs and resource status", Agent, &N::failed}},
    {&C::crmMonResourceBundleFailureIgnored, stateOf<&R::FailureIgnored>, Level::Info, {}},
};

// Leaves `nested` at its default, a null key and an empty span of rows, since the members of a
// group sit directly in it and use the rows of the kind itself.
const ContainerTexts kGroupContainer{
    .key = "group_id",
    .issuePrefix = "Group",
    .processing = "Processing resource group",
    .indexKey = "group_index",
    .noId = "Resource group has no ID",
    .memberProcessing = "Processing resource in group",
    .memberNoId = "Resource in group has no ID",
};

// Members come at two depths here. Those directly in the clone use the rows named by the kind, and
// those inside a cloned group use the nested rows, with "group" as the extra key. The span only
// points at the table, so the table must be defined before this object and stay at namespace
// scope.
const ContainerTexts kCloneContainer{
    .key = "clone_id",
    .issuePrefix = "Clone",
    .processing = "Processing clone resource",
    .indexKey = "clone_index",
    .noId = "Clone resource has no ID",
    .memberProcessing = "Processing resource in clone",
    .memberNoId = "Resource in clone has no ID",
    .nested = {"group", kClonedGroupStates},
};

// Bundle members all sit in a replica.
const ContainerTexts kBundleContainer{
    .key = "bundle_id",
    .issuePrefix = "Bundle",
    .processing = "Processing bundle",
    .indexKey = "bundle_index",
    .noId = "Bundle has no ID",
    .memberProcessing = "Processing resource in bundle",
    .memberNoId = "Resource in bundle has no ID",
    .nested = {"replica_id", kBundleStates},
};

}  // namespace

// The null container marks members that stand on their own. With countsPerNode off, a primitive
// reported on two nodes raises its state counters once, not twice. This is the one kind with a
// text for criticalDetected; the others set it to null. The initializers name their fields and
// must keep the order in which the struct declares them. A text left out would compile and become
// null, which the header allows for only some of the lines.
const ResourceKind kStandaloneKind{
    .texts =
        {
            .starting = "Starting to expose standalone resource metrics",
            .noneFound = "No standalone resources found in the cluster",
            .nodeAssignment = "Processing resource node assignment",
            .statusIssues = "Standalone resource has status issues",
            .roleTransition = "Resource role transition in progress",
            .memberCompleted = "Standalone resource processing completed",
            .panic = "Panic occurred while emitting standalone resource metrics",
            .lowerThanExpected = "Total metrics count seems lower than expected for standalone resources",
            .summary = "Standalone resource processing summary",
            .completed = "Standalone resource metrics exposure completed",
            .foundIssues = "Found standalone resources with potential issues",
            .healthStatistics = "Standalone resource health statistics",
            .healthBelow = "Standalone resource health is below recommended threshold",
            .criticalDetected = "Critical issues detected in standalone resources",
        },
    .keys =
        {
            .function = "exposeResources",
            .panicFunction = "resource_metrics_emission",
            .count = "resources_count",
            .items = "resources",
            .processed = "processed_resources",
            .typeStats = "resource_type_stats",
            .roleStats = "resource_role_stats",
            .nodeStats = "node_resource_stats",
            .issuesCount = "resource_issues_count",
        },
    .container = nullptr,
    .policy = {.countsPerNode = false, .minSamplesPerItem = 6, .reportsPromoted = false},
    .states = kStandaloneStates,
};

// With countsPerNode on, a member active on two nodes adds 2 to the active count, and health is
// taken over such counts instead of over the number of groups. No group row raises the promoted
// counter, so reportsPromoted stays off. The container pointer refers to an object of this file,
// which outlives any pass.
const ResourceKind kGroupKind{
    .texts =
        {
            .starting = "Starting to expose resource group metrics",
            .noneFound = "No resource groups found in the cluster",
            .nodeAssignment = "Processing resource node assignment",
            .statusIssues = "Group resource has status issues",
            .roleTransition = "Group resource role transition in progress",
            .memberCompleted = "Group resource processing completed",
            .panic = "Panic occurred while emitting group resource metrics",
            .lowerThanExpected = "Total metrics count seems lower than expected for resource groups",
            .summary = "Resource group processing summary",
            .completed = "Resource group metrics exposure completed",
            .foundIssues = "Found resource groups with potential issues",
            .healthStatistics = "Resource group health statistics",
            .healthBelow = "Resource group health is below recommended threshold",
            .criticalDetected = nullptr,
        },
    .keys =
        {
            .function = "exposeResourcesGroup",
            .panicFunction = "group_resource_metrics_emission",
            .count = "groups_count",
            .items = "groups",
            .processed = "processed_groups",
            .typeStats = "group_type_stats",
            .roleStats = "group_role_stats",
            .nodeStats = "node_group_stats",
            .issuesCount = "group_issues_count",
        },
    .container = &kGroupContainer,
    .policy = {.countsPerNode = true, .minSamplesPerItem = 6, .reportsPromoted = false},
    .states = kGroupStates,
};

// The only kind whose rows raise the promoted counter, both for direct members and for those of
// cloned groups, which is why reportsPromoted is on. Setting it for another kind would report a
// count that stays at zero.
const ResourceKind kCloneKind{
    .texts =
        {
            .starting = "Starting to expose resource clone metrics",
            .noneFound = "No clone resources found in the cluster",
            .nodeAssignment = "Processing clone resource node assignment",
            .statusIssues = "Clone resource has status issues",
            .roleTransition = "Clone resource role transition in progress",
            .memberCompleted = "Clone resource processing completed",
            .panic = "Panic occurred while emitting clone resource metrics",
            .lowerThanExpected = "Total metrics count seems lower than expected for clone resources",
            .summary = "Clone resource processing summary",
            .completed = "Resource clone metrics exposure completed",
            .foundIssues = "Found clone resources with potential issues",
            .healthStatistics = "Resource clone health statistics",
            .healthBelow = "Resource clone health is below recommended threshold",
            .criticalDetected = nullptr,
        },
    .keys =
        {
            .function = "exposeResourcesClone",
            .panicFunction = "clone_resource_metrics_emission",
            .count = "clones_count",
            .items = "clones",
            .processed = "processed_clones",
            .typeStats = "clone_type_stats",
            .roleStats = "clone_role_stats",
            .nodeStats = "node_clone_stats",
            .issuesCount = "clone_issues_count",
        },
    .container = &kCloneContainer,
    .policy = {.countsPerNode = true, .minSamplesPerItem = 7, .reportsPromoted = true},
    .states = kCloneStates,
};

// The kind's own rows are empty because members sit in replicas, and their rows are reached
// through the container's nested level. Rows placed here would describe members directly in a
// bundle. The null roleTransition keeps role changes out of the log for this kind, and its managed
// and unmanaged states are counted without a line.
const ResourceKind kBundleKind{
    .texts =
        {
            .starting = "Starting to expose bundle metrics",
            .noneFound = "No bundles found in the cluster",
            .nodeAssignment = "Processing bundle resource node assignment",
            .statusIssues = "Bundle resource has status issues",
            .roleTransition = nullptr,
            .memberCompleted = "Bundle resource processing completed",
            .panic = "Panic occurred while emitting bundle resource metrics",
            .lowerThanExpected = "Total metrics count seems lower than expected for bundles",
            .summary = "Bundle processing summary",
            .completed = "Bundle metrics exposure completed",
            .foundIssues = "Found bundles with potential issues",
            .healthStatistics = "Bundle health statistics",
            .healthBelow = "Bundle health is below recommended threshold",
            .criticalDetected = nullptr,
        },
    .keys =
        {
            .function = "exposeBundles",
            .panicFunction = "bundle_resource_metrics_emission",
            .count = "bundles_count",
            .items = "bundles",
            .processed = "processed_bundles",
            .typeStats = "bundle_type_stats",
            .roleStats = "bundle_role_stats",
            .nodeStats = "node_bundle_stats",
            .issuesCount = "bundle_issues_count",
        },
    .container = &kBundleContainer,
    .policy = {.countsPerNode = true, .minSamplesPerItem = 5, .reportsPromoted = false},
    .states = {},
};

}  // namespace corvane::collectors::crm_mon
