/*
 * Turns each node's resource history into gauges for fail count, migration threshold and last
 * failure time. Entries are first folded into a map keyed by node and resource, then one loop over
 * that map sends the samples, so a repeated entry cannot yield a second sample with the same
 * labels. Entries without a node name or resource ID are counted and left out. The map's keys are
 * views into the history passed in, so it must stay unchanged until sending is done.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "logger/logger.h"
#include "metrics/crm_mon_collector.h"
#include "metrics/decode/crm_mon_time.h"
#include "metrics/expose/expose_support.h"

namespace corvane::metrics {

namespace {

constexpr const char* kPanicLine = "Panic occurred while emitting fail count metric";

// What the history says about one resource on one node. The tool lists an
// anonymous clone's instances under their common ID, so a node may list a
// resource more than once: each field keeps its largest value.
struct FailState {
  std::int64_t failCount = 0;
  std::int64_t migrationThreshold = 0;
  std::optional<std::chrono::sys_seconds> lastFailure;

  // Each field is compared on its own, so the result can mix entries: fail counts 1 and 3 with
  // thresholds 5 and 2 give 3 and 5. An entry without a time does not erase one already known.
  void merge(const FailState& other) {
    failCount = std::max(failCount, other.failCount);
    migrationThreshold = std::max(migrationThreshold, other.migrationThreshold);
    if (other.lastFailure && (!lastFailure || *other.lastFailure > *lastFailure)) lastFailure = other.lastFailure;
  }
};

// The entry's last failure, or nothing after a warning when its text does
// not read as a time.
std::optional<std::chrono::sys_seconds> lastFailureOf(const std::string& node, const ResourceHistoryStruct& h) {
  // An empty text is no error: it returns nothing and logs no warning.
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
  std::map<std::pair<std::string_view, std::string_view>, FailState> states;
  int skipped = 0;
  for (const NodeHistoryNodeStruct& node : history) {
    for (const ResourceHistoryStruct& h : node.ResourceHistory) {
      if (node.Name.empty() || h.ID.empty()) {
        ++skipped;
        continue;
      }
      const FailState entry{h.FailCount, h.MigrationThreshold, lastFailureOf(node.Name, h)};
      // On a repeated key try_emplace leaves the stored state as it is, and fresh is false, so the
      // new entry has to be merged by hand.
      auto [it, fresh] = states.try_emplace({node.Name, h.ID}, entry);
      if (!fresh) it->second.merge(entry);
    }
  }

  int sent = 0;
  int failing = 0;
  for (const auto& [key, state] : states) {
    const auto& [node, resource] = key;
    // The comparison adds 1 or 0, so this counts resource and node pairs, not failures.
    failing += state.failCount > 0;
    sent += sendGuarded(ch, crmMonResourceFailcount, static_cast<double>(state.failCount), {node, resource},
                        kPanicLine);
    sent += sendGuarded(ch, crmMonResourceMigrationThreshold, static_cast<double>(state.migrationThreshold),
                        {node, resource}, kPanicLine);
    // Without a known time no sample is sent, rather than one that would read as the epoch. The
    // value is whole seconds since the Unix epoch.
    if (state.lastFailure)
      sent += sendGuarded(ch, crmMonResourceLastFailure,
                          static_cast<double>(state.lastFailure->time_since_epoch().count()), {node, resource},
                          kPanicLine);
  }
  LOG_DEBUG("Fail count metrics exposed", {{"function", "exposeFailCounts"},
                                           {"history_nodes", static_cast<int>(history.size())},
                                           {"resources", static_cast<int>(states.size())},
                                           {"failing_resources", failing},
                                           {"skipped_without_name", skipped},
                                           {"metrics_emitted", sent}});
}

}  // namespace corvane::metrics
