/*
 * Decides whether one event is forwarded, then encodes it and delivers it to the recipient's
 * socket. Attribute events need the switch set to a true word. A failed delivery comes back as a
 * line of text, so the caller only has to print it.
 */
#include "alert_agent/agent.h"

#include <array>

#include "alert_agent/deliver.h"
#include "alert_event/wire.h"
#include "utils/equal_fold.h"

namespace corvane::alert_agent {
namespace {

// The words Pacemaker itself takes for true in a boolean setting.
bool PacemakerTrue(std::string_view value) {
  constexpr std::array<std::string_view, 5> kTrue = {"true", "on", "yes", "y", "1"};
  for (std::string_view word : kTrue) {
    if (utils::EqualFold(value, word)) return true;
  }
  return false;
}

}  // namespace

std::string HandleEvent(const alert_event::FieldLookup& fields, std::optional<std::string_view> attributes_switch) {
  // An event without a kind compares unequal and is forwarded.
  if (fields("kind") == std::optional<std::string_view>("attribute") &&
      !(attributes_switch && PacemakerTrue(*attributes_switch))) {
    return {};
  }
  std::string_view socket_path = fields("recipient").value_or("");
  if (socket_path.empty()) socket_path = alert_event::kDefaultSocket;
  const utils::Error err = Deliver(socket_path, alert_event::EncodeEvent(fields));
  if (!err) return {};
  return "corvane-alert-agent: event dropped: " + err.text() + "\n";
}

}  // namespace corvane::alert_agent
