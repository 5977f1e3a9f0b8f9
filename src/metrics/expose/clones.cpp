/*
 * Sends the clone samples of a scrape: for each clone its multistate gauge, then its members'
 * samples through walkMembers, then its instance counts. The ResourcePass keeps its counters
 * across clones, so the per-clone counts are worked out as differences.
 */
#include "metrics/crm_mon_collector.h"
#include "metrics/expose/resource_pass.h"

namespace corvane::metrics {

void crmMonCollector::exposeResourcesClone(exposition::MetricSink& ch, const std::vector<CloneStruct>& clones) const {
  runResourcePass(kCloneKind, *this, ch, clones, [&](ResourcePass& pass, const CloneStruct& clone, int j) {
    // A refused clone is skipped whole, its multistate sample included.
    if (!pass.enterContainer(j, clone.ID, {"multistate", clone.MultiState})) return;
    ResourceCounters& c = pass.counts;
    sendGauge(ch, crmMonResourceCloneMultistate, gaugeValue(clone.MultiState), {clone.ID});
    if (clone.MultiState) LOG_DEBUG("Clone resource is in multistate mode", {{"clone_id", clone.ID}});
    ++c.total;

    // The count samples carry this clone's own instances; the log lines keep
    // the totals of the pass.
    const int activeBefore = c.active;
    const int promotedBefore = c.promoted;
    // Has to stay between the two snapshots above and the count samples below, which measure what
    // this walk added.
    pass.walkMembers(clone.ID, clone.Resource, clone.MultiState);

    // If earlier clones left active at 4 and this walk raises it to 7, the sample is 3.
    sendGauge(ch, crmMonResourceCloneNumActive, c.active - activeBefore, {clone.ID});
    ++c.total;
    // A plain clone gets no num_promoted sample at all, rather than a 0.
    if (clone.MultiState) {
      sendGauge(ch, crmMonResourceCloneNumPromoted, c.promoted - promotedBefore, {clone.ID});
      ++c.total;
    }

    LOG_DEBUG("Clone resource processing completed", {{"clone_id", clone.ID},
                                                      {"resources_count", static_cast<int>(clone.Resource.size())},
                                                      {"metrics_emitted", c.total},
                                                      {"critical_issues", c.critical},
                                                      {"warning_issues", pass.warnings},
                                                      {"active_resources", c.active},
                                                      {"promoted_resources", c.promoted}});
  });
}

}  // namespace corvane::metrics
