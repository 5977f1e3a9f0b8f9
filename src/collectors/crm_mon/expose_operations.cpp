/*
 * Turns the operation history of the cluster's nodes into samples labelled by node, resource, task
 * and interval. Nodes are taken in name order, the operations of equally named nodes are flattened
 * into one list, and that list is sorted by key and merged run by run, so one label set is sent
 * once. The entries hold views into the history passed in, which must stay unchanged until the
 * call ends.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_history.h"
#include "collectors/crm_mon/expose_support.h"
#include "logger/logger.h"
#include "utils/time_text.h"

namespace corvane::collectors::crm_mon {

namespace {

constexpr const char* kPanicLine = "Panic occurred while emitting operation metric";

// What one operation of a resource on a node last did. The tool lists an
// anonymous clone's instances under their common ID, so a node may list the
// same operation more than once: each field keeps its largest value.
struct OperationState {
  std::optional<std::int64_t> execMs;
  std::optional<std::int64_t> queueMs;
  std::int64_t rc = 0;
  std::optional<std::int64_t> lastRcChange;

  // An absent `other` leaves a known value alone: 120 merged with nothing stays 120, nothing
  // merged with 80 becomes 80, and 120 merged with 80 stays 120.
  static void keepLarger(std::optional<std::int64_t>& mine, const std::optional<std::int64_t>& other) {
    if (other && (!mine || *other > *mine)) mine = other;
  }

  void merge(const OperationState& other) {
    keepLarger(execMs, other.execMs);
    keepLarger(queueMs, other.queueMs);
    // With 0 from one instance and 7 from another the result is 7, so a zero cannot hide a
    // non-zero code.
    rc = std::max(rc, other.rc);
    keepLarger(lastRcChange, other.lastRcChange);
  }
};

struct Entry {
  std::string_view resource;
  std::string_view task;
  std::int64_t intervalMs;
  OperationState state;

  // The tuple refers to this entry's own fields, so comparing keys copies nothing, but a key must
  // not outlive its entry.
  auto key() const { return std::tie(resource, task, intervalMs); }
};

// Seconds as a plain decimal, exact to the millisecond: "0", "10", "1.5".
std::string intervalText(std::int64_t ms) {
  std::string out = std::to_string(ms / 1000);
  // For 1500 the whole part is 1 and the remainder 500 is passed as 500'000'000 billionths. The
  // largest product, 999'000'000, still fits a 32-bit long.
  utils::AppendFraction(out, static_cast<long>(ms % 1000) * 1'000'000);
  return out;
}

double seconds(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

}  // namespace

void crmMonCollector::exposeOperations(exposition::MetricSink& ch,
                                       const std::vector<NodeHistoryNodeStruct>& history) const {
  // Nodes by name, then each node's operations by key: the samples leave in
  // exposition order, and repeated entries sit side by side.
  int skipped = 0;
  const std::vector<const NodeHistoryNodeStruct*> nodes = historyNodesByName(history, skipped);

  std::vector<Entry> entries;
  int operations = 0;
  int sent = 0;
  for (std::size_t i = 0; i < nodes.size();) {
    const std::string& node = nodes[i]->Name;
    entries.clear();
    // This loop advances the outer index. Its first pass matches the node's own name, so the outer
    // loop moves on each time.
    for (; i < nodes.size() && nodes[i]->Name == node; ++i) {
      for (const ResourceHistoryStruct& h : nodes[i]->ResourceHistory) {
        if (h.ID.empty()) {
          ++skipped;
          continue;
        }
        for (const OperationHistoryStruct& op : h.OperationHistory) {
          const OperationTimesStruct& t = op.Times;
          entries.push_back(
              {h.ID, op.Task, t.IntervalMs, {t.ExecTimeMs, t.QueueTimeMs, op.ReturnCode, t.LastReturnCodeChange}});
        }
      }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key() < b.key(); });

    for (std::size_t k = 0; k < entries.size();) {
      const Entry& first = entries[k];
      OperationState state = first.state;
      // Sorting has put equal keys side by side, so the first different key ends the run.
      for (++k; k < entries.size() && entries[k].key() == first.key(); ++k) state.merge(entries[k].state);
      ++operations;
      const std::string interval = intervalText(first.intervalMs);
      const exposition::LabelValues labels{node, first.resource, first.task, interval};
      // An absent time sends no sample instead of a zero. The return code has no absent state, so
      // an operation leads to between one and four sends.
      if (state.execMs) sent += sendGuarded(ch, crmMonOperationExecTime, seconds(*state.execMs), labels, kPanicLine);
      if (state.queueMs)
        sent += sendGuarded(ch, crmMonOperationQueueTime, seconds(*state.queueMs), labels, kPanicLine);
      sent += sendGuarded(ch, crmMonOperationLastRc, static_cast<double>(state.rc), labels, kPanicLine);
      if (state.lastRcChange)
        sent += sendGuarded(ch, crmMonOperationLastRcChange, static_cast<double>(*state.lastRcChange), labels,
                            kPanicLine);
    }
  }
  LOG_DEBUG("Operation metrics exposed", {{"function", "exposeOperations"},
                                          {"history_nodes", static_cast<int>(history.size())},
                                          {"operations", operations},
                                          {"skipped_without_name", skipped},
                                          {"metrics_emitted", sent}});
}

}  // namespace corvane::collectors::crm_mon
