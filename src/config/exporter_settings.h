// applyExporterConfig: the setup step that unpacks the exporter settings and
// applies the scrape_uri flag. Problems are logged as warnings and the
// defaults stay; it never fails.
#pragma once

#include <string>

#include "config/config_file.h"
#include "config/settings.h"

namespace corvane::config {

// Unpacks the file read as `file` into `target`, replaces ScrapeUri by the
// flag's value when the flag was given, then resets an invalid scrape URI
// to the default and warns about insecure mode.
void applyExporterConfig(const ConfigFile& file, Settings& target, const std::string& scrapeUriFlag,
                         bool scrapeUriGiven);
// The same, reading the file at `path` first.
void applyExporterConfig(const std::string& path, Settings& target, const std::string& scrapeUriFlag,
                         bool scrapeUriGiven);

}  // namespace corvane::config
