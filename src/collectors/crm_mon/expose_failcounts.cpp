#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>
#include <optional>
#include <string_view>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/decode_time.h"
#include "collectors/crm_mon/expose_history.h"
#include "collectors/crm_mon/expose_support.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

constexpr const char* kPanicLine = "Panic occurred while emitting fail count metric";

// What the history says about one resource on one node. The tool lists an
// anonymous clone's instances under their common ID, so a node may list a
// resource more than once: each field keeps its largest value.
struct FailState {
  std::int64_t failCount = 0;
  std::int64_t migrationThreshold = 0;
  std::optional<std::chrono::sys_seconds> lastFailure;

  void merge(const FailState& other) {
    failCount = std::max(failCount, other.failCount);
    migrationThreshold = std::max(migrationThreshold, other.migrationThreshold);
    if (other.lastFailure && (!lastFailure || *other.lastFailure > *lastFailure)) lastFailure = other.lastFailure;
  }
};

// The entry's last failure, or nothing after a warning when its text does
// not read as a time.
std::optional<std::chrono::sys_seconds> lastFailureOf(const std::string& node, const ResourceHistoryStruct& h) {
  if (h.LastFailure.empty()) return std::nullopt;
  auto [parsed, err] = parseCrmMonTime(h.LastFailure);
  if (err) {
    LOG_WARN("Failed to parse last failure time, skipping metric",
             {{"node", node}, {"resource", h.ID}, {"time_string", h.LastFailure}, {"error", err}});
    return std::nullopt;
  }
  return parsed;
}

}  // namespace

void crmMonCollector::exposeFailCounts(exposition::MetricSink& ch,
                                       const std::vector<NodeHistoryNodeStruct>& history) const {
  // Nodes by name, then each node's resources by ID: the samples leave in
  // exposition order, and repeated entries sit side by side.
  int skipped = 0;
  const std::vector<const NodeHistoryNodeStruct*> nodes = historyNodesByName(history, skipped);

  struct Entry {
    std::string_view resource;
    FailState state;
  };
  std::vector<Entry> entries;
  int resources = 0;
  int sent = 0;
  int failing = 0;
  for (std::size_t i = 0; i < nodes.size();) {
    const std::string& node = nodes[i]->Name;
    entries.clear();
    for (; i < nodes.size() && nodes[i]->Name == node; ++i) {
      for (const ResourceHistoryStruct& h : nodes[i]->ResourceHistory) {
        if (h.ID.empty()) {
          ++skipped;
          continue;
        }
        entries.push_back({h.ID, {h.FailCount, h.MigrationThreshold, lastFailureOf(node, h)}});
      }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.resource < b.resource; });

    for (std::size_t k = 0; k < entries.size();) {
      const std::string_view resource = entries[k].resource;
      FailState state = entries[k].state;
      for (++k; k < entries.size() && entries[k].resource == resource; ++k) state.merge(entries[k].state);
      ++resources;
      failing += state.failCount > 0;
      sent += sendGuarded(ch, crmMonResourceFailcount, static_cast<double>(state.failCount), {node, resource},
                          kPanicLine);
      sent += sendGuarded(ch, crmMonResourceMigrationThreshold, static_cast<double>(state.migrationThreshold),
                          {node, resource}, kPanicLine);
      if (state.lastFailure)
        sent += sendGuarded(ch, crmMonResourceLastFailure,
                            static_cast<double>(state.lastFailure->time_since_epoch().count()), {node, resource},
                            kPanicLine);
    }
  }
  LOG_DEBUG("Fail count metrics exposed", {{"function", "exposeFailCounts"},
                                           {"history_nodes", static_cast<int>(history.size())},
                                           {"resources", resources},
                                           {"failing_resources", failing},
                                           {"skipped_without_name", skipped},
                                           {"metrics_emitted", sent}});
}

}  // namespace corvane::collectors::crm_mon
