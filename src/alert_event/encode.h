#pragma once

// The agent's end of the message (wire.h): one Pacemaker alert event, read
// from the CRM_alert_* variables Pacemaker sets, made into the message the
// exporter reads.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::alert_event {

// The value of CRM_alert_<name>, or nothing when it is not set.
using FieldLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

// Looks fields up in the process's environment.
std::optional<std::string_view> FromEnvironment(std::string_view name);

// The message for one event: kHeader, then a line for each field of kFields
// that `lookup` has a value for (an empty value included), in kFields's
// order. A byte that does not belong to well-formed UTF-8 becomes U+FFFD,
// and a control byte the message does not allow becomes a space. When the
// fields do not fit in kMaxMessageBytes, every value longer than some length
// is cut to that length (at a character, never inside an escape), the length
// chosen as large as fits: short fields such as kind, node and rc always come
// whole, and a long description or attribute value gives way.
std::string EncodeEvent(const FieldLookup& lookup);

}  // namespace corvane::alert_event
