#pragma once

// corvane-alert-agent: what it does with the one event Pacemaker runs it for.
// Pacemaker logs an agent's standard error, so that is where a dropped event
// is explained; the agent's exit status is always 0, since a failure of the
// exporter is no failure of the cluster's alert handling.

#include <optional>
#include <string>
#include <string_view>

#include "alert_event/encode.h"

namespace corvane::alert_agent {

// The alert's instance attribute that asks for attribute events to be
// forwarded; Pacemaker passes it in the agent's environment.
inline constexpr std::string_view kAttributesSwitch = "corvane_attributes";

// Handles one event: `fields` are the event's CRM_alert_* values (the
// recipient is the socket, the default one when empty), `attributes_switch`
// the value of kAttributesSwitch if set. Attribute events are left out
// unless it is true in one of Pacemaker's words for true. Returns the line
// for standard error: empty when the event went through or was left out on
// purpose.
std::string HandleEvent(const alert_event::FieldLookup& fields, std::optional<std::string_view> attributes_switch);

}  // namespace corvane::alert_agent
