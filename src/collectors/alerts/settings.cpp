/*
 * Declares the collector's two options and turns their configured texts into the AlertsSettings
 * that the factory reads. An option that was not given keeps the default from the struct. The
 * result is stored only after both have passed, so a refused value leaves `out` untouched.
 */
#include "collectors/alerts/settings.h"

#include <charconv>

#include "utils/quote.h"

namespace corvane::collectors::alerts {

const std::vector<config::CollectorOption>& alertsOptions() {
  static const std::vector<config::CollectorOption> options{
      {.key = "socket",
       .kind = config::OptionKind::Text,
       .help = "The socket the alert agent sends Pacemaker's events to; by default used only where its directory "
               "exists",
       .defaultText = std::string(alert_event::kDefaultSocket)},
      {.key = "series_limit",
       .kind = config::OptionKind::Text,
       .help = "Series each event family may hold; events of further series are counted as overflow",
       .defaultText = std::to_string(kDefaultSeriesLimit)},
  };
  return options;
}

utils::Error decodeAlertsOptions(const kit::OptionInputs& in, kit::CollectorOptions& out) {
  AlertsSettings settings;
  if (auto it = in.given.find("socket"); it != in.given.end()) {
    settings.socket = std::get<std::string>(it->second.value);
    // Set even when the configured path equals the default, which makes a failure to listen there
    // an error for the factory.
    settings.socketGiven = true;
    if (settings.socket.empty() || settings.socket.front() != '/') {
      return utils::Error::New(it->second.source + ": the socket's path must be absolute");
    }
  }
  if (auto it = in.given.find("series_limit"); it != in.given.end()) {
    const auto& text = std::get<std::string>(it->second.value);
    std::size_t limit = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    // from_chars stops at the first character that does not fit, so 100x is caught by the end
    // check; -5 and numbers too large for size_t give an error code. Zero would send every event
    // to overflow.
    if (ec != std::errc() || ptr != text.data() + text.size() || limit == 0) {
      return utils::Error::New(it->second.source + ": want a whole number from 1 on, got " + utils::quote(text));
    }
    settings.seriesLimit = limit;
  }
  out.settings = std::move(settings);
  return {};
}

}  // namespace corvane::collectors::alerts
