#include "config/config_file.h"

#include <sys/stat.h>

namespace corvane::config {

ConfigFile ReadConfigFile(const std::string& path) {
  ConfigFile f;
  f.path = path;
  f.file = utils::readWholeFile(path);
  struct stat info {};
  // An opened file was found; one that could not be opened may still exist.
  f.found = !f.file.openFailed || ::stat(path.c_str(), &info) == 0;
  if (!f.file.err) f.doc = detail::parseFirstDocument(f.file.text);
  return f;
}

}  // namespace corvane::config
