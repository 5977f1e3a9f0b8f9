/*
 * Applies a file that was already read and parsed to a record in place, turning each failure into
 * a logged warning so that the caller has no error to handle.
 */
#include "config/load_config.h"

#include <cerrno>

#include "logger/logger.h"

namespace corvane::config {

void loadConfig(const ConfigFile& f, exporter::Config& target) {
  const std::string& path = f.path;
  if (f.file.openFailed && f.file.errnum == ENOENT) {
    LOG_WARN("Config file not found, using default configuration", {{"config_file", path}});
    return;
  }
  if (f.file.err) {
    LOG_WARN("Failed to read config file, using default configuration", {{"config_file", path}, {"error", f.file.err}});
    return;
  }

  utils::Error err = f.doc.err;
  // A file without any document skips decoding and counts as loaded, with target unchanged.
  if (!err && f.doc.present) err = detail::decodeInto(f.doc.root, target);
  if (err) {
    LOG_WARN("Failed to parse config file, using default configuration", {{"config_file", path}, {"error", err}});
    return;
  }
  LOG_INFO("Configuration loaded successfully", {{"config_file", path}});
}

void loadConfig(const std::string& path, exporter::Config& target) { loadConfig(ReadConfigFile(path), target); }

}  // namespace corvane::config
