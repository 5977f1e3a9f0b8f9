#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/decode_time.h"
#include "collectors/crm_mon/expose_support.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

constexpr std::string_view kSuccess = "success";
constexpr std::string_view kFailed = "failed";
constexpr std::string_view kPending = "pending";
constexpr std::array<std::string_view, 3> kStatuses{kSuccess, kFailed, kPending};

// The failure log's key: the history is one source.
const std::string kHistoryKey = "fence_history";

// What the history holds for one target and action.
struct Series {
  std::optional<FenceTime> lastSuccess;
  std::optional<FenceTime> lastFailure;
  std::map<std::string_view, int> byStatus;
  // The last event: a pending one, else the one completed last; the tool
  // lists the newest first, so the first of equal times is kept.
  const FenceEventStruct* last = nullptr;
  std::optional<FenceTime> lastCompleted;
};

using Key = std::pair<std::string, std::string>;  // target, action

// Folds a completed event's time into `latest`.
void keepLatest(std::optional<FenceTime>& latest, FenceTime t) {
  if (!latest || t > *latest) latest = t;
}

// Every (target, action) of the history, or why the history cannot be read:
// the tool could not get it, or an event has a status or time of a form this
// reader does not know. Nothing is guessed.
utils::Result<std::map<Key, Series>> fold(const FenceHistoryStruct& history) {
  using R = utils::Result<std::map<Key, Series>>;
  if (!history.Status.empty())
    return R{{}, utils::Error::New("crm_mon could not read the fence history (exit code " + history.Status + ")")};
  std::map<Key, Series> out;
  for (const FenceEventStruct& e : history.FenceEvent) {
    const auto status = std::find(kStatuses.begin(), kStatuses.end(), e.Status);
    if (status == kStatuses.end())
      return R{{}, utils::Error::New("fence event of " + e.Target + " has an unknown status \"" + e.Status + "\"")};
    Series& s = out[{e.Target, e.Action}];
    ++s.byStatus[*status];
    const bool pendingIsLast = s.last != nullptr && !s.lastCompleted;
    if (*status == kPending) {
      if (!pendingIsLast) {
        s.last = &e;
        s.lastCompleted.reset();
      }
      continue;
    }
    auto completed = parseFenceTime(e.Completed);
    if (completed.err) return R{{}, utils::Error::Wrap("fence event of " + e.Target, completed.err)};
    keepLatest(*status == kSuccess ? s.lastSuccess : s.lastFailure, completed.value);
    if (!pendingIsLast && (!s.lastCompleted || completed.value > *s.lastCompleted)) {
      s.last = &e;
      s.lastCompleted = completed.value;
    }
  }
  return R{std::move(out), {}};
}

double unixSeconds(FenceTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

void sendGuarded(exposition::MetricSink& ch, const exposition::DescPtr& desc, double value,
                 exposition::LabelValues labelValues) {
  crm_mon::sendGuarded(ch, desc, value, std::move(labelValues), "Panic occurred while emitting fence history metric");
}

}  // namespace

void crmMonCollector::exposeFenceHistory(exposition::MetricSink& ch, const FenceHistoryStruct& history) const {
  auto folded = fold(history);
  if (folded.err) {
    const std::string reason = folded.err.text();
    fenceHistoryLog_.failing(kHistoryKey, reason, "Fence history left out: " + reason,
                             {{"events", static_cast<int>(history.FenceEvent.size())}});
    return;
  }
  fenceHistoryLog_.working(kHistoryKey, "Fence history readable again");
  for (const auto& [key, s] : folded.value) {
    const auto& [target, action] = key;
    if (s.lastSuccess) sendGuarded(ch, crmMonFenceLastSuccess, unixSeconds(*s.lastSuccess), {target, action});
    if (s.lastFailure) sendGuarded(ch, crmMonFenceLastFailure, unixSeconds(*s.lastFailure), {target, action});
    // A structured binding is named in the capture list: clang 14 cannot capture one implicitly.
    const auto count = [&byStatus = s.byStatus](std::string_view status) {
      const auto it = byStatus.find(status);
      return it == byStatus.end() ? 0.0 : static_cast<double>(it->second);
    };
    sendGuarded(ch, crmMonFencePending, count(kPending), {target, action});
    for (std::string_view status : kStatuses)
      sendGuarded(ch, crmMonFenceEvents, count(status), {target, action, std::string(status)});
    const FenceEventStruct& last = *s.last;
    sendGuarded(ch, crmMonFenceLastEventInfo, 1,
                {target, action, last.Status, last.Delegate, last.Origin, last.Client, last.ExitReason});
  }
  LOG_DEBUG("Fence history metrics exposed", {{"events", static_cast<int>(history.FenceEvent.size())},
                                              {"series", static_cast<int>(folded.value.size())}});
}

}  // namespace corvane::collectors::crm_mon
