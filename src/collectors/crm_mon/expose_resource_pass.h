// The walk that the resource expose steps (primitive resources, group
// members, clone instances and cloned-group members, the resources of bundle
// replicas) share: the opening lines, per-member statistics, the node loop
// with its status-issue and role-transition lines, the state samples of one
// member on one node inside a failure boundary, the pass summary and the
// closing report. What differs between the kinds is their ResourceKind
// (expose_resource_kind.h).
#pragma once

#include <cassert>
#include <chrono>
#include <cstddef>
#include <map>
#include <new>
#include <span>
#include <type_traits>
#include <string>
#include <vector>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_resource_kind.h"
#include "collectors/crm_mon/expose_support.h"
#include "exposition/sink.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

// Who a log line is about: a resource and, for members, its container and
// the level inside it (cloned group, bundle replica) if any.
struct ResourceSubject {
  const char* containerKey;
  const std::string* containerId;  // nullptr for primitives
  const std::string& resourceId;
  const char* nestedKey = nullptr;
  const std::string* nestedId = nullptr;

  class Fields;
  // The subject's container, nested level and resource ID, then `more`.
  Fields with(logger::Fields more = {}) const;
};

// The fields of one line about a subject, kept in place: a line per state
// sample must not cost an allocation.
class ResourceSubject::Fields {
 public:
  static constexpr std::size_t kCapacity = 8;
  void push(const logger::Field& f) {
    assert(size_ < kCapacity);  // three subject fields and at most three more
    new (&storage_[size_++ * sizeof(logger::Field)]) logger::Field(f);
  }
  operator std::span<const logger::Field>() const {
    return {std::launder(reinterpret_cast<const logger::Field*>(storage_)), size_};
  }

 private:
  static_assert(std::is_trivially_destructible_v<logger::Field>);
  alignas(logger::Field) std::byte storage_[kCapacity * sizeof(logger::Field)];
  std::size_t size_ = 0;
};

// The key with the strictly highest count, first visited wins; "none" if empty.
std::string mostCommon(const std::map<std::string, int>& stats);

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

  // Sends one sample and counts it in `counts.total`; throws what sending throws.
  void send(const exposition::DescPtr& desc, double value, exposition::LabelValues labels);
  // The state counters of a primitive, once however many nodes list it.
  void countStates(const ResourceStruct& resource);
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
  // What health is taken over: the counted states of member-and-node pairs,
  // or the processed primitives.
  int healthBase() const;

 private:
  // The samples of one member on one node inside a failure boundary.
  void emitStates(const ResourceSubject& subject, const ResourceStruct& member, const ResourceNodeStruct& node,
                  bool withPromoted);
  // The line of one state's value, if its row has one.
  void logState(const ResourceSubject& subject, const ResourceStruct& member, const ResourceNodeStruct& node,
                logger::Level level, const StateOutcome& outcome) const;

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
  LOG_DEBUG(kind.texts.starting,
            {{"function", kind.keys.function}, {kind.keys.count, static_cast<int>(items.size())}});
  if (items.empty()) {
    LOG_INFO(kind.texts.noneFound, {{"function", kind.keys.function}});
    return;
  }
  ResourcePass pass(kind, collector, out, start);
  utils::ScopeExit closing([&pass] { pass.report(); });
  for (int i = 0; i < static_cast<int>(items.size()); ++i) walkItem(pass, items[i], i);
  pass.conclude();
}

}  // namespace corvane::collectors::crm_mon
