/*
 * Loads the exporter settings from a YAML file into the caller's object, going through lookup,
 * reading, parsing and decoding, and returning at the first step that fails.
 */
#include "config/unpack.h"

#include <sys/stat.h>

#include "config/yaml_decode.h"
#include "logger/logger.h"
#include "utils/read_file.h"

namespace corvane::exporter {

utils::Error Unpack(const std::string& path, config::Settings& target) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    LOG_ERROR(path + " file not found");
    LOG_DEBUG("Use default config");
    return {};
  }

  const utils::FileContents file = utils::readWholeFile(path);
  if (file.openFailed) {
    LOG_ERROR("Failed to open config file: " + file.err.text());
    return file.err;
  }
  if (file.err) return file.err;

  const config::detail::FirstDocument doc = config::detail::parseFirstDocument(file.text);
  if (doc.err) return doc.err;
  // An empty file parses without an error, so the absence of a document has to be reported
  // separately.
  if (!doc.present) return utils::Error::New("EOF");
  return config::detail::decodeInto(doc.root, target);
}

}  // namespace corvane::exporter
