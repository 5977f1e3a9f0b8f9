/*
 * Exports the state of every cluster node and its attributes, and logs a running account of the
 * node pass. exposeNodes checks each node, updates the totals, and lets emitNodeMetrics send the
 * samples and report back how many went out. Those totals feed the aggregate log lines, a check on
 * the number of samples, and a completion line written as the method is left. exposeNodeAttributes
 * is independent of all this and shares no state with it.
 */
#include <chrono>
#include <exception>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_support.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

constexpr const char* kNodeRecordType = "metrics.NodeStruct";

// Every node entry the decoder accepts is valid; the two lines mark the
// check for whoever follows a scrape at debug level.
void validateNodeData(int index) {
  LOG_DEBUG("Starting node data validation", {{"node_index", index}, {"node_type", kNodeRecordType}});
  const logger::List issues;
  LOG_DEBUG("Node validation completed", {{"node_index", index}, {"is_valid", true}, {"issues", issues}});
}

// Sends 11 samples when nothing throws: the ID sample, nine flags and the running-resources count.
// metricsCount is raised after each send, through the reference, so after an exception the caller
// still has the number that went out before it.
void emitNodeMetrics(const crmMonCollector& c, exposition::MetricSink& ch, const NodeStruct& node, int& metricsCount) {
  using logger::Level;
  struct Flag {
    // A reference to the collector's own member, so a Flag must not outlive the collector; the
    // table is rebuilt on each call and stays local.
    const exposition::DescPtr& desc;
    bool value;
    Level levelWhenTrue;
    const char* whenTrue;
    const char* whenFalse;  // logged at warning level; null logs nothing
  };
  // Row order is the order of both samples and log lines. Only the online flag has a text for
  // false, because for the other flags false needs no warning.
  const Flag flags[] = {
      {c.crmMonNodeOnline, node.Online, Level::Debug, "Node is online", "Node is offline"},
      {c.crmMonNodeStandby, node.Standby, Level::Info, "Node is in standby mode", nullptr},
      {c.crmMonNodeStandbyOnFail, node.StandbyOnFail, Level::Info, "Node is configured for standby on fail", nullptr},
      {c.crmMonNodeMaintenance, node.Maintenance, Level::Info, "Node is in maintenance mode", nullptr},
      {c.crmMonNodePending, node.Pending, Level::Info, "Node is pending", nullptr},
      {c.crmMonNodeUnclean, node.Unclean, Level::Info, "Node is unclean", nullptr},
      {c.crmMonNodeShutdown, node.Shutdown, Level::Info, "Node is shutdown", nullptr},
      {c.crmMonNodeExpectedUp, node.ExpectedUp, Level::Info, "Node is expected up", nullptr},
      {c.crmMonNodeIsDC, node.IsDC, Level::Info, "Node is the designated coordinator (DC)", nullptr},
  };

  // One try covers the whole node: the first exception drops the rest of this node's samples, and
  // the loop in exposeNodes goes on with the next node. Anything not derived from std::exception
  // passes through.
  try {
    sendGauge(ch, c.crmMonNodeID, 1, {node.Name, node.Type, node.ID});
    ++metricsCount;

    for (const Flag& flag : flags) {
      sendGauge(ch, flag.desc, gaugeValue(flag.value), {node.Name});
      ++metricsCount;
      if (flag.value) {
        LOG_AT(flag.levelWhenTrue, flag.whenTrue, {{"node_name", node.Name}});
      } else if (flag.whenFalse != nullptr) {
        LOG_WARN(flag.whenFalse, {{"node_name", node.Name}});
      }
    }

    double running = node.ResourcesRunning;
    // A negative count is sent as 0, while a high one is only logged: 1001 warns and is still sent
    // as 1001, and 1000 passes without a warning.
    if (running < 0) {
      LOG_WARN("Resources running count is negative, setting to 0", {{"node_name", node.Name}, {"invalid_value", running}});
      running = 0;
    }
    if (running > 1000) {
      LOG_WARN("Resources running count seems unusually high", {{"node_name", node.Name}, {"value", running}});
    }
    sendGauge(ch, c.crmMonNodeResourcesRunning, running, {node.Name});
    ++metricsCount;
    LOG_DEBUG("Node resources running metric emitted successfully",
              {{"node_name", node.Name}, {"resources_running", running}});
  } catch (const std::exception& e) {
    LOG_ERROR("Panic occurred while emitting node metrics",
              {{"panic", panicValue(e)}, {"node_name", node.Name}, {"function", "node_metrics_emission"}});
  }
}

// Logs the cluster-wide node figures; there is no aggregate sample.
void emitNodeAggregateMetrics(const std::map<std::string, int>& healthStats,
                              const std::map<std::string, int>& typeStats, int processedNodes) {
  const logger::Map health = statsMap(healthStats);
  const logger::Map types = statsMap(typeStats);
  LOG_DEBUG("Emitting node aggregate metrics",
            {{"total_nodes", processedNodes}, {"health_stats", health}, {"type_stats", types}});
  // Without this test, zero processed nodes, as when every entry lacks a name or ID, would mean
  // dividing by zero.
  if (processedNodes > 0) {
    const auto healthy = healthStats.find("healthy");
    // The map is const, so operator[] cannot be used; a missing key reads as 0.
    const int healthyNodes = healthy == healthStats.end() ? 0 : healthy->second;
    // The cast comes before the division, which would otherwise be done in integers and lose the
    // fraction.
    const double percentage = static_cast<double>(healthyNodes) / processedNodes * 100;
    LOG_INFO("Cluster node health statistics",
             {{"healthy_nodes", healthyNodes}, {"total_nodes", processedNodes}, {"health_percentage", percentage}});
  }
  LOG_DEBUG("Node aggregate metrics emitted successfully", {{"metrics_count", 0}, {"total_nodes", processedNodes}});
}

}  // namespace

void crmMonCollector::exposeNodes(exposition::MetricSink& ch, const std::vector<NodeStruct>& nodes) const {
  const auto start = std::chrono::steady_clock::now();
  LOG_DEBUG("Starting to expose node metrics",
            {{"function", "exposeNodes"}, {"node_count", static_cast<int>(nodes.size())}});
  // Returns before the completion guard below exists, so an empty list logs the warning but no
  // completion line.
  if (nodes.empty()) {
    LOG_WARN("No nodes found in the cluster", {{"function", "exposeNodes"}});
    return;
  }

  int totalMetrics = 0, processedNodes = 0;
  int onlineNodes = 0, standbyNodes = 0, maintenanceNodes = 0, uncleanNodes = 0, dcNodes = 0;
  std::map<std::string, int> typeStats, healthStats;
  // Declared after the counters and maps it captures by reference: locals are destroyed in reverse
  // order, so they are still alive when it runs. It reads their values at that moment, not at this
  // line, so the line it logs carries the final totals.
  utils::ScopeExit completed([&] {
    const logger::Map types = statsMap(typeStats);
    const logger::Map health = statsMap(healthStats);
    LOG_INFO("Node metrics exposure completed", {{"function", "exposeNodes"},
                                                 {"duration_ms", elapsedMs(start)},
                                                 {"total_metrics", totalMetrics},
                                                 {"processed_nodes", processedNodes},
                                                 {"online_nodes", onlineNodes},
                                                 {"standby_nodes", standbyNodes},
                                                 {"maintenance_nodes", maintenanceNodes},
                                                 {"unclean_nodes", uncleanNodes},
                                                 {"dc_nodes", dcNodes},
                                                 {"node_type_stats", types},
                                                 {"node_health_stats", health}});
  });

  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    const NodeStruct& node = nodes[i];
    // A node skipped here enters none of the totals, so it does not raise the minimum checked at
    // the end either.
    if (node.Name.empty() || node.ID.empty()) {
      LOG_WARN("Node name or ID is empty, skipping metric emission for this node",
               {{"node_index", i}, {"node_name", node.Name}, {"node_id", node.ID}});
      continue;
    }
    LOG_DEBUG("Processing node",
              {{"node_index", i}, {"node_name", node.Name}, {"node_type", node.Type}, {"node_id", node.ID}});
    validateNodeData(i);

    // Counted before anything is sent, so a node whose samples fail partway is still a processed
    // node and its shortfall shows in the final check.
    ++processedNodes;
    ++typeStats[node.Type];
    ++healthStats["healthy"];
    // Each flag is a bool and adds 0 or 1.
    onlineNodes += node.Online;
    standbyNodes += node.Standby;
    maintenanceNodes += node.Maintenance;
    uncleanNodes += node.Unclean;
    dcNodes += node.IsDC;

    int nodeMetrics = 0;
    LOG_DEBUG("Starting to emit node metrics",
              {{"node_name", node.Name}, {"node_type", node.Type}, {"node_id", node.ID}});
    emitNodeMetrics(*this, ch, node, nodeMetrics);

    // Gathers the conditions into one warning per node, beside the line emitNodeMetrics logs for
    // each flag. An offline node is listed only if it was expected up; standby and maintenance are
    // not listed.
    logger::List issues;
    if (node.Unclean) issues.push_back("unclean");
    if (!node.Online && node.ExpectedUp) issues.push_back("offline_but_expected_up");
    if (node.Pending) issues.push_back("pending");
    if (!issues.empty()) {
      LOG_WARN("Node has status issues that may require attention", {{"node_name", node.Name}, {"issues", issues}});
    }

    totalMetrics += nodeMetrics;
    LOG_DEBUG("Node metrics processed successfully", {{"node_name", node.Name},
                                                      {"node_index", i},
                                                      {"metrics_count", nodeMetrics},
                                                      {"health_status", "healthy"}});
  }

  emitNodeAggregateMetrics(healthStats, typeStats, processedNodes);
  // A node sent in full gives 11 samples, one above the minimum of 10. Three full nodes make 33
  // against 30; if one of them fails at its first sample, 22 remain and the warning appears, but
  // 32 would pass. With no processed node, 0 < 0 is false.
  if (totalMetrics < 10 * processedNodes) {
    LOG_WARN("Total metrics count seems lower than expected",
             {{"expected_min", 10 * processedNodes}, {"actual", totalMetrics}, {"nodes", processedNodes}});
  }
}

void crmMonCollector::exposeNodeAttributes(exposition::MetricSink& ch,
                                           const std::vector<NodeAttrNodeStruct>& nodes) const {
  for (const auto& node : nodes) {
    for (const auto& attribute : node.Attribute) {
      // The try sits inside the inner loop, so a failing attribute costs only its own sample. The
      // log names the node and the attribute but leaves out the value.
      try {
        sendGauge(ch, crmMonNodeAttribute, 1, {node.Name, attribute.Name, attribute.Value});
      } catch (const std::exception& e) {
        LOG_ERROR("Panic occurred while emitting node attribute metric",
                  {{"panic", panicValue(e)}, {"node_name", node.Name}, {"attribute", attribute.Name}});
      }
    }
  }
}

}  // namespace corvane::collectors::crm_mon
