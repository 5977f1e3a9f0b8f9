/*
 * Turns the state flags of resources into gauge samples, statistics and log lines. For groups and
 * clones control runs from enterContainer through walkMembers to walkMember, which calls
 * emitStates for each named node; primitives enter at countStates and walkMember directly. These
 * steps add to the counters, maps and issue texts of one ResourcePass, and health is worked out
 * from them at the end. The walk therefore has to finish before conclude, and report comes last.
 * The ResourceKind supplies the state rows, texts and field keys, and a null text there switches
 * its line off.
 */
#include "collectors/crm_mon/expose_resource_pass.h"

#include <cstdint>
#include <exception>
#include <span>
#include <utility>

#include "utils/error.h"

namespace corvane::collectors::crm_mon {

using logger::Level;

namespace {

// A percentage on the 0 to 100 scale of healthPercentage. The comparison is strict, so 80 warns
// and exactly 85 does not.
constexpr double kHealthThreshold = 85.0;

// The words are not exclusive: a failed resource that is also unmanaged yields both.
logger::List statusIssues(const ResourceStruct& r) {
  logger::List issues;
  if (r.Failed) issues.emplace_back("failed");
  if (r.Blocked) issues.emplace_back("blocked");
  if (r.Orphaned) issues.emplace_back("orphaned");
  // Being inactive is expected when either the current or the target role is Stopped. An empty
  // target role does not count as Stopped, so an inactive resource in another role is then
  // reported.
  if (!r.Active && r.Role != "Stopped" && r.TargetRole != "Stopped") issues.emplace_back("inactive_unexpectedly");
  if (!r.Managed && r.Role != "Stopped") issues.emplace_back("unmanaged");
  return issues;
}

std::string criticalWords(const ResourceStruct& r) {
  std::string words;
  // The separator goes in front of the second and later words only, so failed plus orphaned gives
  // "failed, orphaned".
  auto add = [&](bool on, const char* word) {
    if (!on) return;
    if (!words.empty()) words += ", ";
    words += word;
  };
  add(r.Failed, "failed");
  add(r.Blocked, "blocked");
  add(r.Orphaned, "orphaned");
  return words;
}

logger::Map resourceStatus(const ResourceStruct& r) {
  return {{"active", r.Active},   {"failed", r.Failed},   {"blocked", r.Blocked},
          {"orphaned", r.Orphaned}, {"managed", r.Managed}, {"failure_ignored", r.FailureIgnored}};
}

}  // namespace

// Pacemaker has used both words for the same role, so both are accepted; the match is exact and
// case-sensitive.
bool isPromotedRole(const std::string& role) { return role == "Master" || role == "Promoted"; }

std::string mostCommon(const std::map<std::string, int>& stats) {
  std::string best = "none";
  int bestCount = 0;
  for (const auto& [key, count] : stats) {
    // The map is visited in key order and a tie does not replace the best, so {a:2, b:3, c:3}
    // gives b.
    if (count > bestCount) {
      best = key;
      bestCount = count;
    }
  }
  return best;
}

ResourceSubject::Fields ResourceSubject::with(logger::Fields more) const {
  Fields fields;
  // The key is read only when its ID is set, which is why a primitive may leave both null.
  if (containerId) fields.push({containerKey, *containerId});
  if (nestedId) fields.push({nestedKey, *nestedId});
  fields.push({"resource_id", resourceId});
  for (const logger::Field& f : more) fields.push(f);
  return fields;
}

void ResourcePass::send(const exposition::DescPtr& desc, double value, exposition::LabelValues labels) {
  sendGauge(out_, desc, value, std::move(labels));
  // Counted after the send, so a sample that throws is not part of the total.
  ++counts.total;
}

// For kinds that do not count per node. With countsPerNode set, emitStates updates the same
// counters, and calling this as well would count a state twice.
void ResourcePass::countStates(const ResourceStruct& m) {
  for (const StateRow& row : kind.states) {
    const StateOutcome& outcome = row.value(m) ? row.whenTrue : row.whenFalse;
    // The counter is a pointer to a member of ResourceCounters; null means this value of the state
    // is not counted.
    if (outcome.counter) ++(counts.*outcome.counter);
  }
}

void ResourcePass::logState(const ResourceSubject& s, const ResourceStruct& m, const ResourceNodeStruct& node,
                            Level level, const StateOutcome& outcome) const {
  // Tested before s.with() builds any fields, because this runs for each state of each member on
  // each node.
  if (!outcome.text || !logger::enabled(level)) return;
  switch (outcome.detail) {
    case StateDetail::None:
      LOG_AT(level, outcome.text, s.with({{"node_name", node.Name}}));
      break;
    case StateDetail::Roles:
      LOG_AT(level, outcome.text, s.with({{"node_name", node.Name}, {"role", m.Role}, {"target_role", m.TargetRole}}));
      break;
    case StateDetail::Agent:
      LOG_AT(level, outcome.text, s.with({{"node_name", node.Name}, {"resource_agent", m.ResourceAgent}}));
      break;
  }
}

// The boundary encloses the whole row loop: when one sample throws, the remaining states of this
// member on this node are dropped, while samples already sent and counted stay. The walk then goes
// on with the next node.
void ResourcePass::emitStates(const ResourceSubject& s, const ResourceStruct& m, const ResourceNodeStruct& node,
                              bool withPromoted) {
  const std::span<const StateRow> rows = s.nestedId ? kind.container->nested.states : kind.states;
  try {
    // Label values carry no names, so their order has to fit the descriptors of the chosen rows:
    // seven for a nested member, six for a container member, five for a primitive. A subject with
    // nestedId must also have containerId, as the first branch dereferences both.
    const exposition::LabelValues labels =
        s.nestedId ? exposition::LabelValues{m.ID,      *s.containerId,  *s.nestedId, node.Name,
                                             m.ResourceAgent, m.Role, m.TargetRole}
        : s.containerId
            ? exposition::LabelValues{m.ID, *s.containerId, node.Name, m.ResourceAgent, m.Role, m.TargetRole}
            : exposition::LabelValues{m.ID, node.Name, m.ResourceAgent, m.Role, m.TargetRole};
    for (const StateRow& row : rows) {
      if (row.promotableOnly && !withPromoted) continue;
      const bool value = row.value(m);
      send(collector_.*row.desc, gaugeValue(value), labels);
      const StateOutcome& outcome = value ? row.whenTrue : row.whenFalse;
      // Follows the send, so a state whose sample failed is not counted either. A member on three
      // nodes adds three here.
      if (kind.policy.countsPerNode && outcome.counter) ++(counts.*outcome.counter);
      logState(s, m, node, row.level, outcome);
    }
  } catch (const std::exception& e) {
    const utils::Error panic = panicValue(e);
    LOG_ERROR(kind.texts.panic,
              s.with({{"panic", panic}, {"node_name", node.Name}, {"function", kind.keys.panicFunction}}));
  }
}

ResourcePass::ResourcePass(const ResourceKind& k, const crmMonCollector& collector, exposition::MetricSink& out,
                           std::chrono::steady_clock::time_point t)
    : kind(k), start(t), collector_(collector), out_(out) {}

void ResourcePass::walkMember(const ResourceSubject& s, const ResourceStruct& m, int index, bool withPromoted) {
  if (!m.ResourceAgent.empty()) {
    ++agentStats[m.ResourceAgent];
  } else {
    ++agentStats["unknown"];
    LOG_WARN("Resource has no resource agent defined", s.with());
  }
  // Agent and role are counted once per member, whereas nodeStats grows once per named node.
  ++roleStats[m.Role.empty() ? std::string("unknown") : m.Role];

  const int nodeCount = static_cast<int>(m.Node.size());
  for (int j = 0; j < nodeCount; ++j) {
    const ResourceNodeStruct& node = m.Node[j];
    LOG_DEBUG(kind.texts.nodeAssignment, s.with({{"node_index", j}, {"node_name", node.Name}}));
    // Without a name there is no usable node label, so this entry yields a warning and no samples.
    // It still belongs to node_count in the completion line.
    if (node.Name.empty()) {
      LOG_WARN("Node name is empty for resource assignment", s.with({{"node_index", j}}));
      ++warnings;
      continue;
    }
    ++nodeStats[node.Name];
    emitStates(s, m, node, withPromoted);

    if (logger::enabled(Level::Warn)) {
      const logger::List issues = statusIssues(m);
      if (!issues.empty()) LOG_WARN(kind.texts.statusIssues, s.with({{"node_name", node.Name}, {"issues", issues}}));
    }
    // An empty target role means no target is given, so it is not taken for a transition.
    if (kind.texts.roleTransition && m.Role != m.TargetRole && !m.TargetRole.empty())
      LOG_INFO(kind.texts.roleTransition, s.with({{"node_name", node.Name},
                                                  {"current_role", m.Role},
                                                  {"target_role", m.TargetRole}}));
  }

  if (logger::enabled(Level::Debug)) {
    const logger::Map status = resourceStatus(m);
    if (s.containerId)
      LOG_DEBUG(kind.texts.memberCompleted, s.with({{"node_count", nodeCount}, {"resource_status", status}}));
    else
      LOG_DEBUG(kind.texts.memberCompleted,
                s.with({{"resource_index", index}, {"node_count", nodeCount}, {"resource_status", status}}));
  }

  // Outside the node loop, so a failed member that lists no node still leaves an issue text, and
  // one on several nodes leaves just one.
  if (m.Failed || m.Blocked || m.Orphaned) {
    std::string text;
    if (kind.container && s.containerId) text = std::string(kind.container->issuePrefix) + " " + *s.containerId + " ";
    text += "Resource " + m.ID + " has critical issues: " + criticalWords(m);
    issueTexts.push_back(std::move(text));
  }
}

bool ResourcePass::enterContainer(int index, const std::string& containerId, const logger::Field& detail) {
  const ContainerTexts& c = *kind.container;
  LOG_DEBUG(c.processing, {{c.indexKey, index}, {c.key, containerId}, detail});
  if (containerId.empty()) {
    LOG_WARN(c.noId, {{c.indexKey, index}});
    ++warnings;
    return false;
  }
  // Counted before its members are walked, so a container without members also raises the sample
  // minimum that conclude expects.
  ++processed;
  return true;
}

void ResourcePass::walkMembers(const std::string& containerId, const std::vector<ResourceStruct>& members,
                               bool withPromoted, const std::string* nestedId) {
  const ContainerTexts& c = *kind.container;
  for (int k = 0; k < static_cast<int>(members.size()); ++k) {
    const ResourceStruct& m = members[k];
    LOG_DEBUG(c.memberProcessing, {{c.key, containerId},
                                   {"resource_id", m.ID},
                                   {"resource_index", k},
                                   {"resource_agent", m.ResourceAgent},
                                   {"resource_role", m.Role}});
    if (m.ID.empty()) {
      LOG_WARN(c.memberNoId, {{c.key, containerId}, {"resource_index", k}});
      ++warnings;
      continue;
    }
    // The subject keeps a reference to the member's ID and pointers to the other IDs, so it must
    // not outlive this iteration.
    const ResourceSubject subject{c.key, &containerId, m.ID, c.nested.key, nestedId};
    walkMember(subject, m, k, withPromoted);
  }
}

int ResourcePass::healthBase() const {
  // Per node, the base is a sum of states: 8 active and 2 failed give 10, hence 80 percent. A pair
  // counted under two of these states enters twice, and one counted under none does not enter.
  return kind.policy.countsPerNode ? counts.active + counts.failed + counts.blocked + counts.orphaned : processed;
}

double ResourcePass::healthPercentage() const {
  const int base = healthBase();
  // An empty base yields 0 instead of a division by zero. The cast keeps the fraction, so 3 of 4
  // gives 75 and not 0.
  return base == 0 ? 0.0 : static_cast<double>(counts.active) / base * 100;
}

void ResourcePass::conclude() {
  // With a minimum of 5 samples per item and 3 items, 14 samples warn and 15 do not. Samples lost
  // to a failure in emitStates can cause the shortfall.
  const int expectedMin = kind.policy.minSamplesPerItem * processed;
  if (counts.total < expectedMin)
    LOG_WARN(kind.texts.lowerThanExpected,
             {{"expected_min", expectedMin}, {"actual", counts.total}, {kind.keys.items, processed}});

  if (logger::enabled(Level::Info)) {
    const logger::Map summary{
        {"total_processed", processed},
        {"health_percentage", healthPercentage()},
        {"critical_issues", counts.critical()},
        {"most_common_type", mostCommon(agentStats)},
        {"most_common_role", mostCommon(roleStats)},
        {"busiest_node", mostCommon(nodeStats)},
    };
    LOG_INFO(kind.texts.summary, {{"function", kind.keys.function}, {"summary", summary}});
  }
}

// runResourcePass calls this from a scope guard, so it also runs when the walk throws and conclude
// was never reached. The figures then cover the part that was walked.
void ResourcePass::report() const {
  const std::int64_t durationMs = elapsedMs(start);
  const logger::Map typeStats = statsMap(agentStats);
  const logger::Map roleStatsMap = statsMap(roleStats);
  const logger::Map nodeStatsMap = statsMap(nodeStats);
  const int issueCount = static_cast<int>(issueTexts.size());

  if (logger::enabled(Level::Info)) {
    const logger::Field closing[] = {
        {"function", kind.keys.function},
        {"duration_ms", durationMs},
        {"total_metrics", counts.total},
        {kind.keys.processed, processed},
        {"active_resources", counts.active},
        {"failed_resources", counts.failed},
        {"blocked_resources", counts.blocked},
        {"orphaned_resources", counts.orphaned},
        {"managed_resources", counts.managed},
        {"unmanaged_resources", counts.unmanaged},
        {kind.keys.typeStats, typeStats},
        {kind.keys.roleStats, roleStatsMap},
        {kind.keys.nodeStats, nodeStatsMap},
        {kind.keys.issuesCount, issueCount},
        {"critical_issues_count", counts.critical()},
        {"warning_issues_count", warnings},
        {"promoted_resources", counts.promoted},  // last: only where the kind reports it
    };
    const std::span<const logger::Field> fields(closing);
    // first(size - 1) cuts off the last entry, so a field added after promoted_resources would be
    // dropped in its place.
    LOG_INFO(kind.texts.completed, kind.policy.reportsPromoted ? fields : fields.first(fields.size() - 1));
  }

  if (issueCount > 0) LOG_WARN(kind.texts.foundIssues, {{"issues", issueTexts}, {"count", issueCount}});

  // When each container was skipped for lack of an ID, nothing was processed and a health figure
  // would have no meaning.
  if (processed > 0) {
    const double health = healthPercentage();
    LOG_INFO(kind.texts.healthStatistics,
             {{"health_percentage", health}, {"active_resources", counts.active}, {"total_resources", healthBase()}});
    if (health < kHealthThreshold)
      LOG_WARN(kind.texts.healthBelow, {{"health_percentage", health}, {"threshold", kHealthThreshold}});
  }

  if (kind.texts.criticalDetected && counts.critical() > 0)
    LOG_ERROR(kind.texts.criticalDetected, {{"critical_issues", counts.critical()},
                                            {"failed_resources", counts.failed},
                                            {"orphaned_resources", counts.orphaned}});
}

}  // namespace corvane::collectors::crm_mon
