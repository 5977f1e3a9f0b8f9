// The setup steps that read the configuration: the common configuration
// from the file, then the exporter settings with the scrape_uri flag applied.
// Problems are logged as warnings and the defaults stay; nothing here fails.
#pragma once

#include <string>

#include "config/common_config.h"
#include "config/config.h"

namespace corvane::config {

// Reads the file at `path` into `target`. Keys present replace the values
// in `target`; a syntax error replaces nothing; an ill-typed value keeps
// only its own field.
void loadConfig(const std::string& path, exporter::Config& target);

// Unpacks the file into `target`, replaces ScrapeUri by the flag's value
// when the flag was given, then resets an invalid scrape URI to the default
// and warns about insecure mode.
void applyExporterConfig(const std::string& path, Settings& target, const std::string& scrapeUriFlag,
                         bool scrapeUriGiven);

}  // namespace corvane::config
