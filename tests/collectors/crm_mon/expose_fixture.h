// The shared fixture of the expose-step tests: a collector, a sink that keeps
// what is sent and the test's log; builders of small status records and of
// the samples they should give; and checks of log records.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collectors/crm_mon/collector.h"
#include "logger/capture.h"
#include "support/capture_sink.h"

namespace corvane::collectors::crm_mon::testing {

using support::CaptureSink;
using support::SentSample;

class ExposeTest : public ::testing::Test {
 protected:
  // A fresh log and sink for the next case of a table.
  void fresh() {
    cap_.clear();
    sink_ = CaptureSink();
  }

  logger::Capture cap_{logger::Level::Trace};
  crmMonCollector c_;
  CaptureSink sink_;
};

// --- Status records ---------------------------------------------------------

// An online member node that is expected up and runs three resources.
inline NodeStruct healthyNode(std::string name, std::string id, std::string type = "member") {
  NodeStruct n;
  n.Name = std::move(name);
  n.ID = std::move(id);
  n.Type = std::move(type);
  n.Online = true;
  n.ExpectedUp = true;
  n.ResourcesRunning = 3;
  return n;
}

// A started, active, managed resource listed on `nodes`.
inline ResourceStruct running(std::string id, std::vector<std::string> nodes,
                              std::string agent = "ocf::heartbeat:IPaddr2") {
  ResourceStruct r;
  r.ID = std::move(id);
  r.ResourceAgent = std::move(agent);
  r.Role = "Started";
  r.Active = true;
  r.Managed = true;
  for (auto& n : nodes) {
    r.Node.emplace_back();
    r.Node.back().Name = std::move(n);
  }
  return r;
}

// A stopped instance: listed on no node.
inline ResourceStruct stopped(std::string id, std::string agent = "ocf::heartbeat:IPaddr2") {
  ResourceStruct r = running(std::move(id), {}, std::move(agent));
  r.Role = "Stopped";
  r.Active = false;
  return r;
}

inline GroupStruct group(std::string id, double numberResources, std::vector<ResourceStruct> members) {
  return {.ID = std::move(id), .NumberResources = numberResources, .Resource = std::move(members)};
}

inline CloneStruct clone(std::string id, bool multiState, std::vector<ResourceStruct> members) {
  CloneStruct c;
  c.ID = std::move(id);
  c.MultiState = multiState;
  c.Resource = std::move(members);
  return c;
}

// A failed monitor operation that completed with "not running".
inline FailureStruct failure(std::string node, std::string opKey, std::string call = "12") {
  return {.OpKey = std::move(opKey),
          .ID = "",
          .Node = std::move(node),
          .ExitStatus = "not running",
          .ExitReason = "",
          .ExitCode = "7",
          .Call = std::move(call),
          .Status = "complete",
          .Task = "monitor"};
}

// --- Expected samples -------------------------------------------------------

inline double gauge(bool b) { return b ? 1.0 : 0.0; }

// The eleven samples of one node, in sending order.
inline std::vector<SentSample> nodeSamples(const NodeStruct& n, double running) {
  return {
      {"pacemaker_node_id", 1, {n.Name, n.Type, n.ID}},
      {"pacemaker_node_online", gauge(n.Online), {n.Name}},
      {"pacemaker_node_standby", gauge(n.Standby), {n.Name}},
      {"pacemaker_node_standby_on_fail", gauge(n.StandbyOnFail), {n.Name}},
      {"pacemaker_node_maintenance", gauge(n.Maintenance), {n.Name}},
      {"pacemaker_node_pending", gauge(n.Pending), {n.Name}},
      {"pacemaker_node_unclean", gauge(n.Unclean), {n.Name}},
      {"pacemaker_node_shutdown", gauge(n.Shutdown), {n.Name}},
      {"pacemaker_node_expected_up", gauge(n.ExpectedUp), {n.Name}},
      {"pacemaker_node_is_dc", gauge(n.IsDC), {n.Name}},
      {"pacemaker_node_resource_running", running, {n.Name}},
  };
}

// The state samples of a group member or clone instance on one node;
// `promoted` >= 0 puts the promoted sample (multi-state clones) in front.
inline std::vector<SentSample> memberSamples(const ResourceStruct& m, const std::string& containerId,
                                             const std::string& node, int promoted = -1) {
  const std::vector<std::string> l{m.ID, containerId, node, m.ResourceAgent, m.Role, m.TargetRole};
  std::vector<SentSample> out;
  if (promoted >= 0) out.push_back({"pacemaker_resource_promoted", double(promoted), l});
  for (SentSample s : std::vector<SentSample>{{"pacemaker_resource_active", gauge(m.Active), l},
                                              {"pacemaker_resource_orphaned", gauge(m.Orphaned), l},
                                              {"pacemaker_resource_blocked", gauge(m.Blocked), l},
                                              {"pacemaker_resource_managed", gauge(m.Managed), l},
                                              {"pacemaker_resource_failed", gauge(m.Failed), l},
                                              {"pacemaker_resource_failure_ignored", gauge(m.FailureIgnored), l}})
    out.push_back(std::move(s));
  return out;
}

// The same for a member one level further in: a cloned group's member
// (container the clone, nested the group instance) or a bundle replica's
// resource (the bundle and the replica).
inline std::vector<SentSample> nestedMemberSamples(const ResourceStruct& m, const std::string& containerId,
                                                   const std::string& nestedId, const std::string& node,
                                                   int promoted = -1) {
  std::vector<SentSample> out = memberSamples(m, containerId, node, promoted);
  for (SentSample& s : out) s.labels.insert(s.labels.begin() + 2, nestedId);
  return out;
}

inline void append(std::vector<SentSample>& to, const std::vector<SentSample>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

inline std::vector<SentSample> joined(std::initializer_list<std::vector<SentSample>> parts) {
  std::vector<SentSample> out;
  for (const auto& p : parts) append(out, p);
  return out;
}

// --- Log checks -------------------------------------------------------------

// The single record with `message`; a failed expectation (and an empty
// record) when there is none or more than one.
inline logger::CapturedRecord oneRecord(const logger::Capture& cap, std::string_view message) {
  auto found = cap.find(message);
  EXPECT_EQ(found.size(), 1u) << "records with message \"" << message << "\"";
  if (found.size() != 1) return {logger::Level::Trace, std::string(message), {}};
  return found.front();
}

// The kind of a field, or nullopt when the record lacks it.
inline std::optional<logger::Kind> kindOf(const logger::CapturedRecord& r, std::string_view key) {
  const auto* f = r.field(key);
  if (f == nullptr) return std::nullopt;
  return f->kind;
}

// Expects the field to be there with this kind and text form.
inline void expectField(const logger::CapturedRecord& r, std::string_view key, logger::Kind kind,
                        std::string_view text) {
  const logger::CapturedField* f = r.field(key);
  ASSERT_NE(f, nullptr) << r.message << ": no field " << key;
  EXPECT_EQ(f->kind, kind) << r.message << ": kind of " << key;
  EXPECT_EQ(f->text, text) << r.message << ": " << key;
}

// Expects `key` with an ordinary integer value.
inline void expectInt(const logger::CapturedRecord& r, std::string_view key, int value) {
  expectField(r, key, logger::Kind::Int, std::to_string(value));
}

// The failure-boundary line `message`: expects it once, at error level, with
// the failure's text `what` in its `panic` error field.
inline logger::CapturedRecord panicRecord(const logger::Capture& cap, std::string_view message,
                                          std::string_view what) {
  auto r = oneRecord(cap, message);
  EXPECT_EQ(r.level, logger::Level::Error) << message;
  expectField(r, "panic", logger::Kind::Error, what);
  return r;
}

// Expects each key with an ordinary integer value.
inline void expectInts(const logger::CapturedRecord& r,
                       std::initializer_list<std::pair<std::string_view, int>> fields) {
  for (const auto& [key, value] : fields) expectInt(r, key, value);
}

// Expects the warning `logged` once (none when null) and no other of
// `possible`; the logged one carries `key` as a floating-point field with
// `value`.
inline void expectOnlyWarning(const logger::Capture& cap, std::initializer_list<const char*> possible,
                              const char* logged, std::string_view key, double value) {
  for (const char* warning : possible)
    EXPECT_EQ(cap.find(warning).size(), warning == logged ? 1u : 0u) << warning;
  if (logged == nullptr) return;
  const auto r = oneRecord(cap, logged);
  EXPECT_EQ(r.level, logger::Level::Warn);
  ASSERT_EQ(kindOf(r, key), logger::Kind::Double) << key;
  EXPECT_EQ(std::stod(r.text(key)), value) << key;
}

// The messages of every record at `level`, in order.
inline std::vector<std::string> messagesAt(const logger::Capture& cap, logger::Level level) {
  std::vector<std::string> out;
  for (const auto& r : cap.records())
    if (r.level == level) out.push_back(r.message);
  return out;
}

}  // namespace corvane::collectors::crm_mon::testing
