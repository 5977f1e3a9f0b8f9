/*
 * Fills the exporter settings from a configuration file, then puts the scrape URI flag over them
 * and checks the result. The URI is validated only after the flag is applied, so a bad one from
 * either source is replaced by the default. Problems are logged, and the caller gets no error
 * back.
 */
#include "config/exporter_settings.h"

#include "config/unpack.h"
#include "logger/logger.h"
#include "utils/uri.h"

namespace corvane::config {

namespace {

const Settings kDefaultSettings;

}  // namespace

void applyExporterConfig(const ConfigFile& file, Settings& target, const std::string& scrapeUriFlag,
                         bool scrapeUriGiven) {
  if (utils::Error err = exporter::Unpack(file, target)) {
    LOG_WARN("Failed to unpack config, using default", {{"error", err}});
  }
  if (scrapeUriGiven) {
    LOG_INFO("Overriding scrape URL with command-line parameter");
    target.ScrapeUri = scrapeUriFlag;
  }

  // An empty URI is not validated and stays empty, even when the flag gave it.
  if (!target.ScrapeUri.empty()) {
    if (utils::Error err = utils::ValidateURI(target.ScrapeUri)) {
      LOG_WARN("Invalid scrape uri: " + err.text());
      LOG_WARN("Use default scrape uri: " + kDefaultSettings.ScrapeUri);
      target.ScrapeUri = kDefaultSettings.ScrapeUri;
    }
  }
  if (target.Insecure) {
    LOG_WARN("Insecure mode enabled, this is not recommended for production use.");
  }
}

void applyExporterConfig(const std::string& path, Settings& target, const std::string& scrapeUriFlag,
                         bool scrapeUriGiven) {
  applyExporterConfig(ReadConfigFile(path), target, scrapeUriFlag, scrapeUriGiven);
}

}  // namespace corvane::config
