// The walk that the three resource expose steps (primitive resources, group
// members, clone instances) share: per-member statistics, the node loop with
// its status-issue and role-transition lines, the six state samples of one
// member on one node inside a failure boundary, the pass summary and the
// closing report. What differs between the kinds (message texts, field
// names, where state is counted, how health is computed) is one
// ResourceKind table per kind.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exposition/sink.h"
#include "logger/logger.h"
#include "metrics/crm_mon_collector.h"
#include "metrics/expose/expose_support.h"

namespace corvane::metrics {

struct ResourceKind {
  const char* function;      // value of every `function` field of the pass
  const char* containerKey;  // "group_id"/"clone_id"; nullptr for primitives
  const char* issuePrefix;   // word before the container ID in critical-issue texts

  // Member walk (member lines are for groups and clones only).
  const char* memberProcessing;
  const char* memberNoId;
  const char* nodeAssignment;
  const char* statusIssues;
  const char* roleTransition;
  const char* memberCompleted;

  // Samples of one member on one node; a null text logs nothing.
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
  // Primitives count state once per resource; members once per node.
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

// Who a log line is about: a resource and, for members, its container.
struct ResourceSubject {
  const char* containerKey;
  const std::string* containerId;  // nullptr for primitives
  const std::string& resourceId;
};

// Logs with the subject's container and resource ID in front of the fields.
#define LOG_RESOURCE(lvl, msg, subject, ...)                                                              \
  do {                                                                                                    \
    if (::corvane::logger::enabled(lvl)) {                                                                \
      const ::corvane::metrics::ResourceSubject& s_ = (subject);                                          \
      if (s_.containerId)                                                                                 \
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

// The descriptors of the state samples of one kind; `promoted` only for
// multi-state clones.
struct StateDescs {
  exposition::DescPtr promoted;
  exposition::DescPtr active;
  exposition::DescPtr orphaned;
  exposition::DescPtr blocked;
  exposition::DescPtr managed;
  exposition::DescPtr failed;
  exposition::DescPtr failureIgnored;
};

// Sends the samples of one member on one node inside a failure boundary.
// `total` gains 1 per sample sent; `perNode`, when given, gains the state
// counts of this member-and-node pair.
void emitStateSamples(const ResourceKind& kind, const ResourceSubject& subject, const ResourceStruct& member,
                      const ResourceNodeStruct& node, exposition::MetricSink& ch, const StateDescs& descs,
                      int& total, ResourceCounters* perNode);

// The statistics of one call of an expose step.
class ResourcePass {
 public:
  using Emit = std::function<void(const ResourceStruct&, const ResourceNodeStruct&)>;

  ResourcePass(const ResourceKind& kind, std::chrono::steady_clock::time_point start);

  const ResourceKind& kind;
  std::chrono::steady_clock::time_point start;
  int processed = 0;  // resources for primitives, containers otherwise
  int warnings = 0;
  ResourceCounters counts;
  std::map<std::string, int> agentStats;
  std::map<std::string, int> roleStats;
  std::map<std::string, int> nodeStats;
  std::vector<std::string> issueTexts;

  // Statistics, node loop, completion line and critical-issue text of one member.
  void walkMember(const ResourceSubject& subject, const ResourceStruct& member, int index, const Emit& emit);
  // The members of one group or clone, skipping those without an ID.
  void walkMembers(const std::string& containerId, const std::vector<ResourceStruct>& members, const Emit& emit);
  // The sample-count check and the summary line.
  void conclude();
  // The closing report; run it once, on every way out of the step.
  void report() const;

  double healthPercentage() const;
};

}  // namespace corvane::metrics
