/*
 * Reduces the states of a read file to one result, checked from the outside in: found, opened,
 * read, parsed, and only then decoded.
 */
#include "config/unpack.h"

#include "logger/logger.h"

namespace corvane::exporter {

utils::Error Unpack(const config::ConfigFile& f, config::Settings& target) {
  if (!f.found) {
    LOG_ERROR(f.path + " file not found");
    LOG_DEBUG("Use default config");
    return {};
  }
  if (f.file.openFailed) {
    LOG_ERROR("Failed to open config file: " + f.file.err.text());
    return f.file.err;
  }
  if (f.file.err) return f.file.err;

  // Goes before the test of present, which a syntax error also leaves false.
  if (f.doc.err) return f.doc.err;
  if (!f.doc.present) return utils::Error::New("EOF");
  return config::detail::decodeInto(f.doc.root, target);
}

utils::Error Unpack(const std::string& path, config::Settings& target) {
  return Unpack(config::ReadConfigFile(path), target);
}

}  // namespace corvane::exporter
