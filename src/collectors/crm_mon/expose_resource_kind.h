// What one kind of resource entry (primitives, group members, clone
// members, the resources of bundle replicas) brings to the walk of
// expose_resource_pass.h: its log texts and keys, its container's texts
// (none for primitives), how it counts, and one row per state sample.
// Adding a kind is filling one ResourceKind.
#pragma once

#include <span>

#include "collectors/crm_mon/collector.h"
#include "exposition/sample.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

// A descriptor field of the collector's catalogue.
using DescField = exposition::DescPtr crmMonCollector::*;

// Per-pass counters of the resource steps; `total` counts every sample sent.
// A member counts once per node it runs on, a primitive once.
struct ResourceCounters {
  int total = 0;
  int active = 0;
  int failed = 0;
  int blocked = 0;
  int orphaned = 0;
  int managed = 0;
  int unmanaged = 0;
  int promoted = 0;

  // Failed, blocked and orphaned states each count as one critical issue.
  int critical() const { return failed + blocked + orphaned; }
};

// A role that counts as promoted: "Master", or "Promoted" as newer Pacemaker
// releases write it. Exact texts only.
bool isPromotedRole(const std::string& role);

// Fields a state line carries after the node name.
enum class StateDetail {
  None,
  Roles,  // role, target_role
  Agent,  // resource_agent
};

// What one value of a state does besides its sample: a line (null text logs
// nothing) and a counter to raise (null counts nothing).
struct StateOutcome {
  const char* text = nullptr;
  StateDetail detail = StateDetail::None;
  int ResourceCounters::*counter = nullptr;
};

// One state sample of a member on a node, and what its value logs and counts.
struct StateRow {
  DescField desc;
  bool (*value)(const ResourceStruct&);
  logger::Level level;  // of both lines
  StateOutcome whenTrue;
  StateOutcome whenFalse = {};
  bool promotableOnly = false;  // sent only for members of multi-state clones
};

// A boolean field of a resource as a state value.
template <bool ResourceStruct::*Field>
bool stateOf(const ResourceStruct& m) {
  return m.*Field;
}

inline bool promotedState(const ResourceStruct& m) { return isPromotedRole(m.Role); }

// The lines of a pass that are worded per kind.
struct KindTexts {
  const char* starting;  // the step's first line, with the item count
  const char* noneFound;  // the step's only other line when there is nothing to walk
  const char* nodeAssignment;
  const char* statusIssues;
  const char* roleTransition;  // null: not logged
  const char* memberCompleted;
  const char* panic;  // a sample of a member on a node failed
  const char* lowerThanExpected;
  const char* summary;
  const char* completed;
  const char* foundIssues;
  const char* healthStatistics;
  const char* healthBelow;
  const char* criticalDetected;  // null: not logged
};

// The log keys and `function` values of a pass that are worded per kind.
struct KindKeys {
  const char* function;       // value of every `function` field of the pass
  const char* panicFunction;  // `function` of the panic line
  const char* count;          // item count on the first line
  const char* items;
  const char* processed;
  const char* typeStats;
  const char* roleStats;
  const char* nodeStats;
  const char* issuesCount;
};

// Members one level further in (cloned groups, bundle replicas): the label
// and log key of that level, and their state rows.
struct NestedLevel {
  const char* key;
  std::span<const StateRow> states;
};

// The texts of a kind whose members sit in a container (groups, clones, bundles).
struct ContainerTexts {
  const char* key;          // "group_id", "clone_id", "bundle_id"
  const char* issuePrefix;  // word before the container ID in critical-issue texts
  const char* processing;
  const char* indexKey;
  const char* noId;
  const char* memberProcessing;
  const char* memberNoId;
  NestedLevel nested = {};
};

// How a kind counts.
struct KindPolicy {
  // Primitives count state once per resource and take health over the
  // processed resources; members count per node, as their samples are sent,
  // and take health over the counted states.
  bool countsPerNode;
  int minSamplesPerItem;
  bool reportsPromoted;  // the closing line carries promoted_resources
};

struct ResourceKind {
  KindTexts texts;
  KindKeys keys;
  const ContainerTexts* container;  // null for primitives
  KindPolicy policy;
  std::span<const StateRow> states;  // in sending order
};

extern const ResourceKind kStandaloneKind;
extern const ResourceKind kGroupKind;
extern const ResourceKind kCloneKind;
extern const ResourceKind kBundleKind;

}  // namespace corvane::collectors::crm_mon
