// What an alerts collector is built with, and its options.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "alert_event/wire.h"
#include "collector_kit/options.h"
#include "collectors/alerts/counts.h"
#include "config/flags.h"
#include "utils/error.h"

namespace corvane::collectors::alerts {

struct AlertsSettings {
  // collectors.alerts.socket.
  std::string socket{alert_event::kDefaultSocket};
  // Whether `socket` was configured; the default one is used only where its directory exists.
  bool socketGiven = false;
  // collectors.alerts.series_limit: series per event family.
  std::size_t seriesLimit = kDefaultSeriesLimit;
  // The account Pacemaker runs alert agents as.
  std::string sender = "hacluster";
};

// alerts' options: socket, series_limit.
const std::vector<config::CollectorOption>& alertsOptions();

// The row's decoder; refuses a series limit that is not a whole number from 1 on.
utils::Error decodeAlertsOptions(const kit::OptionInputs& in, kit::CollectorOptions& out);

}  // namespace corvane::collectors::alerts
