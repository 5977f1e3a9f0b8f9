// The crm_mon sub-collector: the catalogue of cluster metric descriptors and
// the scrape sequence. Each scrape runs the status tool once, parses its
// document and runs the expose steps in a fixed order; the steps are plain
// functions over the parsed records that send samples and log, keeping no
// state between calls.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "exposition/sink.h"
#include "metrics/decode/crm_mon_struct.h"
#include "metrics/pacemaker_collector.h"
#include "utils/error.h"

namespace corvane::metrics {

// The section keys every scrape exposes, in no particular order.
extern const char* const exposedSections;

// Per-pass counters of the group and clone steps (member-and-node pairs).
struct ResourceCounters {
  // Counts samples sent, not resources; the clone step logs it as "metrics_emitted". Besides what
  // the members add, a multi-state clone accounts for three (multistate, num_active, num_promoted)
  // and a plain one for two.
  int total = 0;
  // Grows over the whole pass and isn't reset between clones, so the clone step takes its value
  // before and after a clone's members to get that clone's own count.
  int active = 0;
  int failed = 0;
  int blocked = 0;
  int orphaned = 0;
  int managed = 0;
  int unmanaged = 0;
  // Used by difference in the same way as active, for the num_promoted sample of a multi-state
  // clone.
  int promoted = 0;
  // Logged as "critical_issues"; the matching number of warnings is kept in the ResourcePass, not
  // here.
  int critical = 0;
};

// Its only data are the descriptors, which the constructor fills and the steps read. They are
// public, so free helpers such as runResourcePass, which is handed the collector, can reach them.
// A scrape enters through Update, which calls getCrmMonInfo, which in turn calls the expose steps.
class crmMonCollector : public Collector {
 public:
  crmMonCollector();

  // Descriptors, in catalogue order.
  exposition::DescPtr crmMonInfo;
  exposition::DescPtr crmMonLastUpdate;
  exposition::DescPtr crmMonLastChange;
  exposition::DescPtr crmMonDCPresent;
  exposition::DescPtr crmMonDCQuorum;
  exposition::DescPtr crmMonNodesConfigured;
  exposition::DescPtr crmMonResourcesConfigured;
  // The plural crmMonResources names here are cluster-wide counts from the summary. The singular
  // crmMonResourceBlocked further down is the state of one resource on one node, and the two are
  // one letter apart.
  exposition::DescPtr crmMonResourcesDisabled;
  exposition::DescPtr crmMonResourcesBlocked;
  exposition::DescPtr crmMonStonith;
  exposition::DescPtr crmMonSymmetricCluster;
  // The setting of the whole cluster; crmMonNodeMaintenance is the one for a single node.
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
  exposition::DescPtr crmMonNodeAttribute;
  // Standalone set, without a container label. The Group and Clone sets below repeat its metric
  // names, so picking a member from the wrong set gives a sample the right name but the wrong
  // labels.
  exposition::DescPtr crmMonResourceActive;
  exposition::DescPtr crmMonResourceOrphaned;
  exposition::DescPtr crmMonResourceBlocked;
  exposition::DescPtr crmMonResourceManaged;
  exposition::DescPtr crmMonResourceFailed;
  exposition::DescPtr crmMonResourceFailureIgnored;
  exposition::DescPtr crmMonResourcesGroup;
  // Group set, to be sent with the group's name as the second label value.
  exposition::DescPtr crmMonResourceGroupActive;
  exposition::DescPtr crmMonResourceGroupOrphaned;
  exposition::DescPtr crmMonResourceGroupBlocked;
  exposition::DescPtr crmMonResourceGroupManaged;
  exposition::DescPtr crmMonResourceGroupFailed;
  exposition::DescPtr crmMonResourceGroupFailureIgnored;
  exposition::DescPtr crmMonResourceCloneMultistate;
  // Clone set, to be sent with the clone's ID as the second label value.
  exposition::DescPtr crmMonResourceClonePromoted;
  exposition::DescPtr crmMonResourceCloneActive;
  exposition::DescPtr crmMonResourceCloneOrphaned;
  exposition::DescPtr crmMonResourceCloneBlocked;
  exposition::DescPtr crmMonResourceCloneManaged;
  exposition::DescPtr crmMonResourceCloneFailed;
  exposition::DescPtr crmMonResourceCloneFailureIgnored;
  exposition::DescPtr crmMonResourceCloneNumActive;
  exposition::DescPtr crmMonResourceCloneNumPromoted;
  exposition::DescPtr crmMonFailuresCount;
  exposition::DescPtr crmMonFailureDescription;
  exposition::DescPtr crmMonBansCount;
  exposition::DescPtr crmMonBanDescription;

  // The fifty-one descriptors in catalogue order.
  std::vector<exposition::DescPtr> descriptors() const;
  // Sends what descriptors() returns, in that order, so it covers exactly the members listed
  // there.
  void Describe(exposition::DescSink& out) const;

  // Returns getCrmMonInfo's error with "couldn't get crm_mon information: " put in front, and an
  // empty error on success.
  utils::Error Update(exposition::MetricSink& out) override;
  // A failure to run the tool or to parse its output is logged and returned before any sample is
  // sent. Once the document is parsed, all the steps are called and the result is success,
  // whatever a step met.
  utils::Error getCrmMonInfo(exposition::MetricSink& out);

  // Summary.
  utils::Error exposeSummary(exposition::MetricSink* ch, SummaryStruct summary);
  void emitBasicInfoMetric(exposition::MetricSink& ch, const std::string& version);
  int emitTimeMetrics(exposition::MetricSink& ch, const SummaryStruct& summary);
  int emitDCStatusMetrics(exposition::MetricSink& ch, bool present, bool quorum, const std::string& name);
  int emitNodeConfigMetrics(exposition::MetricSink& ch, const SummaryStruct& summary);
  int emitResourceConfigMetrics(exposition::MetricSink& ch, const SummaryStruct& summary);
  int emitClusterOptionsMetrics(exposition::MetricSink& ch, const SummaryStruct& summary);

  // Nodes and node attributes.
  void exposeNodes(exposition::MetricSink* ch, const std::vector<NodeStruct>& nodes);
  std::pair<bool, std::vector<std::string>> validateNodeData(const NodeStruct& node, int index);
  void emitNodeMetrics(exposition::MetricSink& ch, const NodeStruct& node, int& metricsCount);
  int emitNodeAggregateMetrics(const std::map<std::string, int>& healthStats,
                               const std::map<std::string, int>& typeStats, int processedNodes);
  // Works from the document's NodeAttributes section, a separate list from the Nodes section that
  // exposeNodes gets.
  void exposeNodeAttributes(exposition::MetricSink* ch, const std::vector<NodeAttrNodeStruct>& nodes);

  // Resources: clones, primitives, groups.
  void exposeResourcesClone(exposition::MetricSink* ch, const std::vector<ResourceStruct>& resources,
                            const std::vector<GroupStruct>& groups, const std::vector<CloneStruct>& clones);
  void emitCloneResourceMetrics(const CloneStruct& clone, const ResourceStruct& member,
                                const ResourceNodeStruct& node, exposition::MetricSink& ch,
                                ResourceCounters& counters);
  // Called after the clone step and before the group step. It gets the resources listed directly
  // under the document's Resources; a clone's members are reached through their clone's record
  // instead.
  void exposeResources(exposition::MetricSink* ch, const std::vector<ResourceStruct>& resources,
                       const std::vector<GroupStruct>& groups, const std::vector<CloneStruct>& clones);
  std::pair<bool, std::vector<std::string>> validateStandaloneResourceData(const ResourceStruct& resource,
                                                                           int index);
  void emitResourceMetrics(const ResourceStruct& resource, const ResourceNodeStruct& node,
                           exposition::MetricSink& ch, int& totalMetrics);
  // Last of the three resource steps; it gets the groups listed directly under Resources.
  void exposeResourcesGroup(exposition::MetricSink* ch, const std::vector<ResourceStruct>& resources,
                            const std::vector<GroupStruct>& groups, const std::vector<CloneStruct>& clones);
  void emitGroupResourceMetrics(const GroupStruct& group, const ResourceStruct& member,
                                const ResourceNodeStruct& node, exposition::MetricSink& ch,
                                ResourceCounters& counters);

  // Failures and bans.
  void exposeFailures(exposition::MetricSink* ch, const CrmMonStruct& doc);
  void exposeBans(exposition::MetricSink* ch, const CrmMonStruct& doc);
};

// The factory registered under "crm_mon"; never fails.
utils::Result<std::shared_ptr<Collector>> NewCrmMonCollector();

}  // namespace corvane::metrics
