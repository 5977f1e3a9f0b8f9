/*
 * Hands one event's environment to HandleEvent, writes the text it returns to stderr and exits 0
 * whatever that text says.
 */
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "alert_agent/agent.h"

int main() {
  const char* attributes = std::getenv(std::string(corvane::alert_agent::kAttributesSwitch).c_str());
  const std::string why = corvane::alert_agent::HandleEvent(
      corvane::alert_event::FromEnvironment,
      attributes ? std::optional<std::string_view>(attributes) : std::nullopt);
  std::fputs(why.c_str(), stderr);
  return 0;
}
