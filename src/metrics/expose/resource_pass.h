// The walk that the resource expose steps (primitive resources, group
// members, clone instances and cloned-group members, the resources of bundle
// replicas) share: the opening lines, per-member statistics, the node loop
// with its status-issue and role-transition lines, the state samples of one
// member on one node inside a failure boundary, the pass summary and the
// closing report. What differs between the kinds (message
// texts, field names, descriptors, where state is counted, how health is
// computed) is one ResourceKind table per kind.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "exposition/sink.h"
#include "logger/logger.h"
#include "metrics/crm_mon_collector.h"
#include "metrics/expose/expose_support.h"

namespace corvane::metrics {

// A descriptor field of the collector's catalogue.
using DescField = exposition::DescPtr crmMonCollector::*;

// The descriptors of one kind's state samples, in sending order; `promoted`
// only for clone members.
struct StateFamilies {
  DescField promoted;
  DescField active;
  DescField orphaned;
  DescField blocked;
  DescField managed;
  DescField failed;
  DescField failureIgnored;
};

struct ResourceKind {
  const char* function;      // value of every `function` field of the pass
  const char* starting;      // the step's first line, with the item count under countKey
  const char* countKey;
  const char* noneFound;     // the step's only other line when there is nothing to walk
  const char* containerKey;  // "group_id"/"clone_id"/"bundle_id"; nullptr for primitives
  const char* issuePrefix;   // word before the container ID in critical-issue texts
  // Members one level further in (cloned groups, bundle replicas): the label
  // and log key of that level, and their descriptors.
  const char* nestedKey;
  StateFamilies nestedStates;

  // Container walk (groups and clones only).
  const char* containerProcessing;
  const char* containerIndexKey;
  const char* containerNoId;

  // Member walk (member lines are for groups and clones only).
  const char* memberProcessing;
  const char* memberNoId;
  const char* nodeAssignment;
  const char* statusIssues;
  const char* roleTransition;
  const char* memberCompleted;

  // Samples of one member on one node; a null text logs nothing (also for
  // the role transition and the unmanaged line).
  const char* panic;
  const char* panicFunction;
  const char* promoted;
  const char* active;
  const char* inactive;
  const char* orphaned;
  const char* blocked;
  const char* unmanaged;
  const char* failed;
  const char* failureIgnored;
  StateFamilies states;
  // Primitives count state once per resource (their step does it); members
  // once per node, as their samples are sent.
  bool countsPerNode;

  // End of the pass.
  int minSamplesPerItem;
  const char* lowerThanExpected;
  const char* itemsKey;
  const char* summary;
  const char* completed;
  const char* processedKey;
  const char* typeStatsKey;
  const char* roleStatsKey;
  const char* nodeStatsKey;
  const char* issuesCountKey;
  const char* foundIssues;
  const char* healthStatistics;
  const char* healthBelow;
  const char* criticalDetected;  // nullptr: no critical-issues line
  // Health over the state counts of member-and-node pairs rather than over
  // the processed resources.
  bool healthFromStates;
  bool reportsPromoted;
};

extern const ResourceKind kStandaloneKind;
extern const ResourceKind kGroupKind;
extern const ResourceKind kCloneKind;
extern const ResourceKind kBundleKind;

// Who a log line is about: a resource and, for members, its container and
// the level inside it (cloned group, bundle replica) if any.
struct ResourceSubject {
  const char* containerKey;
  const std::string* containerId;  // nullptr for primitives
  const std::string& resourceId;
  const char* nestedKey = nullptr;
  const std::string* nestedId = nullptr;
};

// Logs with the subject's container, nested level and resource ID in front
// of the fields.
#define LOG_RESOURCE(lvl, msg, subject, ...)                                                              \
  do {                                                                                                    \
    if (::corvane::logger::enabled(lvl)) {                                                                \
      const ::corvane::metrics::ResourceSubject& s_ = (subject);                                          \
      if (s_.nestedId)                                                                                    \
        ::corvane::logger::write(lvl, msg, __FILE__, __LINE__,                                            \
                                 {{s_.containerKey, *s_.containerId},                                     \
                                  {s_.nestedKey, *s_.nestedId},                                           \
                                  {"resource_id", s_.resourceId} __VA_OPT__(, ) __VA_ARGS__});            \
      else if (s_.containerId)                                                                            \
        ::corvane::logger::write(lvl, msg, __FILE__, __LINE__,                                            \
                                 {{s_.containerKey, *s_.containerId},                                     \
                                  {"resource_id", s_.resourceId} __VA_OPT__(, ) __VA_ARGS__});            \
      else                                                                                                \
        ::corvane::logger::write(lvl, msg, __FILE__, __LINE__,                                            \
                                 {{"resource_id", s_.resourceId} __VA_OPT__(, ) __VA_ARGS__});            \
    }                                                                                                     \
  } while (0)

// A role that counts as promoted: "Master", or "Promoted" as newer Pacemaker
// releases write it. Exact texts only.
bool isPromotedRole(const std::string& role);

// The key with the strictly highest count, first visited wins; "none" if empty.
std::string mostCommon(const std::map<std::string, int>& stats);

// Per-pass counters of the resource steps. Members count per node;
// `total` counts every sample sent.
struct ResourceCounters {
  int total = 0;
  int active = 0;
  int failed = 0;
  int blocked = 0;
  int orphaned = 0;
  int managed = 0;
  int unmanaged = 0;
  int promoted = 0;
  int critical = 0;
};

// The statistics of one call of an expose step.
class ResourcePass {
 public:
  ResourcePass(const ResourceKind& kind, const crmMonCollector& collector, exposition::MetricSink& out,
               std::chrono::steady_clock::time_point start);

  const ResourceKind& kind;
  std::chrono::steady_clock::time_point start;
  int processed = 0;  // resources for primitives, containers otherwise
  int warnings = 0;
  ResourceCounters counts;
  std::map<std::string, int> agentStats;
  std::map<std::string, int> roleStats;
  std::map<std::string, int> nodeStats;
  std::vector<std::string> issueTexts;

  // Statistics, node loop with the state samples, completion line and
  // critical-issue text of one member. `withPromoted` adds the promoted
  // sample (members of multi-state clones).
  void walkMember(const ResourceSubject& subject, const ResourceStruct& member, int index, bool withPromoted = false);
  // The opening line of one group or clone, with `detail` after its index
  // and ID; counts it as processed, or returns false after a warning for
  // one without an ID, which is skipped.
  bool enterContainer(int index, const std::string& containerId, const logger::Field& detail);
  // The members of one group or clone, or of one cloned group or bundle
  // replica (`nestedId`) inside it, skipping those without an ID.
  void walkMembers(const std::string& containerId, const std::vector<ResourceStruct>& members,
                   bool withPromoted = false, const std::string* nestedId = nullptr);
  // The sample-count check and the summary line.
  void conclude();
  // The closing report; run it once, on every way out of the step.
  void report() const;

  double healthPercentage() const;

 private:
  // The samples of one member on one node inside a failure boundary.
  void emitStates(const ResourceSubject& subject, const ResourceStruct& member, const ResourceNodeStruct& node,
                  bool withPromoted);

  const crmMonCollector& collector_;
  exposition::MetricSink& out_;
};

// One resource step over `items`: the opening line, the "none found" line
// for an empty list, and otherwise a pass that calls walkItem(pass, item,
// index) for each item, then its summary, with the closing report on every
// way out.
template <typename Item, typename WalkItem>
void runResourcePass(const ResourceKind& kind, const crmMonCollector& collector, exposition::MetricSink& out,
                     const std::vector<Item>& items, WalkItem&& walkItem) {
  const auto start = std::chrono::steady_clock::now();
  LOG_DEBUG(kind.starting, {{"function", kind.function}, {kind.countKey, static_cast<int>(items.size())}});
  if (items.empty()) {
    LOG_INFO(kind.noneFound, {{"function", kind.function}});
    return;
  }
  ResourcePass pass(kind, collector, out, start);
  utils::ScopeExit closing([&pass] { pass.report(); });
  for (int i = 0; i < static_cast<int>(items.size()); ++i) walkItem(pass, items[i], i);
  pass.conclude();
}

}  // namespace corvane::metrics
