#include "collectors/alerts/event.h"

#include <charconv>
#include <optional>

namespace corvane::collectors::alerts {

namespace {

using alert_event::Message;

// A whole decimal integer (Pacemaker's rc, status and times), or nullopt.
std::optional<long long> integer(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::string valueOr(const Message& m, std::string_view name) {
  const std::string* v = m.field(name);
  return v ? *v : std::string();
}

// The event's time, or `receivedAt` when it does not say (or says nonsense).
double timestampOf(const Message& m, double receivedAt) {
  const std::string* epoch = m.field("timestamp_epoch");
  const auto seconds = epoch ? integer(*epoch) : std::nullopt;
  if (!seconds || *seconds < 0) return receivedAt;
  double at = static_cast<double>(*seconds);
  if (const std::string* usec = m.field("timestamp_usec")) {
    if (const auto micros = integer(*usec); micros && *micros >= 0 && *micros < 1'000'000) {
      at += static_cast<double>(*micros) / 1e6;
    }
  }
  return at;
}

// Status 2 is Pacemaker's "timed out" and 1 its "cancelled" (a recurring
// monitor ended by a stop or a reschedule, which says nothing of the
// resource's health); success is status 0 with the rc the cluster expected.
std::string operationResult(const Message& m) {
  const std::string status = valueOr(m, "status");
  if (status == "2") return "timeout";
  if (status == "1") return "cancelled";
  const std::string* rc = m.field("rc");
  const std::string* target = m.field("target_rc");
  if (status == "0" && rc && target && integer(*rc) && integer(*rc) == integer(*target)) return "success";
  return "failure";
}

// Pacemaker's fencing alerts carry the notification's type in the task
// ("st_notify_fence") and the action only in the description, which begins
// "Operation <action> of <target> by ...". The task stays when the
// description does not read so.
std::string fencingAction(const Message& m) {
  std::string task = valueOr(m, "task");
  constexpr std::string_view kLead = "Operation ";
  const std::string* desc = m.field("desc");
  if (!desc || !desc->starts_with(kLead)) return task;
  const std::string_view rest = std::string_view(*desc).substr(kLead.size());
  const std::size_t end = rest.find(" of ");
  if (end == 0 || end == std::string_view::npos || end > 32) return task;
  const std::string_view action = rest.substr(0, end);
  for (char c : action) {
    if (!((c >= 'a' && c <= 'z') || c == '_' || c == '-')) return task;
  }
  return std::string(action);
}

bool hasAll(const Message& m, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    if (!m.field(name)) return false;
  }
  return true;
}

}  // namespace

Reading readEvent(const Message& m, double receivedAt) {
  const std::string* kindText = m.field("kind");
  if (!kindText) return {{}, reason::kKind};
  std::size_t kind = 0;
  while (kind < kKinds && kKindNames[kind] != *kindText) ++kind;
  if (kind == kKinds) return {{}, reason::kKind};

  Reading out;
  out.event.kind = static_cast<Kind>(kind);
  out.event.timestamp = timestampOf(m, receivedAt);
  switch (out.event.kind) {
    case Kind::Resource:
      if (!hasAll(m, {"node", "rsc", "task"})) return {{}, reason::kMissingField};
      out.event.labels = {valueOr(m, "node"), valueOr(m, "rsc"), valueOr(m, "task"), operationResult(m),
                          valueOr(m, "rc"), valueOr(m, "target_rc")};
      break;
    case Kind::Node:
      if (!hasAll(m, {"node", "desc"})) return {{}, reason::kMissingField};
      out.event.labels = {valueOr(m, "node"), valueOr(m, "desc")};
      break;
    case Kind::Fencing:
      if (!hasAll(m, {"node", "task", "rc"})) return {{}, reason::kMissingField};
      out.event.labels = {valueOr(m, "node"), fencingAction(m), valueOr(m, "rc") == "0" ? "success" : "failure"};
      break;
    case Kind::Attribute:
      if (!hasAll(m, {"node", "attribute_name"})) return {{}, reason::kMissingField};
      out.event.labels = {valueOr(m, "node"), valueOr(m, "attribute_name")};
      break;
  }
  for (const auto& label : out.event.labels) {
    if (label.size() > kMaxLabelBytes) return {{}, reason::kLabelLength};
  }
  return out;
}

}  // namespace corvane::collectors::alerts
