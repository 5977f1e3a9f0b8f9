/*
 * Reads a YAML file and decodes it over the values already in the caller's configuration, turning
 * each kind of failure into a warning and returning normally.
 */
#include "config/load_config.h"

#include <cerrno>

#include "config/yaml_decode.h"
#include "logger/logger.h"
#include "utils/read_file.h"

namespace corvane::config {

void loadConfig(const std::string& path, exporter::Config& target) {
  const utils::FileContents file = utils::readWholeFile(path);
  if (file.openFailed && file.errnum == ENOENT) {
    LOG_WARN("Config file not found, using default configuration", {{"config_file", path}});
    return;
  }
  if (file.err) {
    LOG_WARN("Failed to read config file, using default configuration", {{"config_file", path}, {"error", file.err}});
    return;
  }

  const detail::FirstDocument doc = detail::parseFirstDocument(file.text);
  utils::Error err = doc.err;
  // A file without any document is no error here: decoding is skipped, the target stays as it was,
  // and success is logged.
  if (!err && doc.present) err = detail::decodeInto(doc.root, target);
  if (err) {
    LOG_WARN("Failed to parse config file, using default configuration", {{"config_file", path}, {"error", err}});
    return;
  }
  LOG_INFO("Configuration loaded successfully", {{"config_file", path}});
}

}  // namespace corvane::config
