// What one decoded message counts as: its kind, the labels of its series and
// its time. Pacemaker sets a different subset of the fields for each kind;
// a message without a field its kind needs is dropped rather than counted
// with an empty label.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "alert_event/decode.h"

namespace corvane::collectors::alerts {

enum class Kind { Resource, Node, Fencing, Attribute };
inline constexpr std::size_t kKinds = 4;
// CRM_alert_kind's values, by Kind; also the last-timestamp family's `kind` label.
inline constexpr std::array<std::string_view, kKinds> kKindNames = {"resource", "node", "fencing", "attribute"};

// Reasons beyond the decoder's (alert_event/decode.h).
namespace reason {
inline constexpr std::string_view kKind = "kind";                  // no kind, or one not counted
inline constexpr std::string_view kMissingField = "missing_field";  // a field the kind needs is absent
inline constexpr std::string_view kLabelLength = "label_length";    // a label value over kMaxLabelBytes
}  // namespace reason

// The longest label value counted. Cluster names (node, resource, task,
// attribute) are far shorter; a longer one is dropped whole rather than cut,
// because a cut name matches no object of the state families and two names
// sharing the cut prefix would add up in one series. With the series limit
// it bounds an event family's memory.
inline constexpr std::size_t kMaxLabelBytes = 256;

struct Event {
  Kind kind = Kind::Resource;
  // In the order of the kind's family (catalogue.cpp).
  std::vector<std::string> labels;
  // Seconds since the epoch: the event's own time, else `receivedAt`.
  double timestamp = 0;
};

struct Reading {
  Event event;
  // Empty when the message counts; else why it does not (a malformed reason).
  std::string_view reason;
};

// `receivedAt`: seconds since the epoch when the message arrived.
Reading readEvent(const alert_event::Message& message, double receivedAt);

}  // namespace corvane::collectors::alerts
