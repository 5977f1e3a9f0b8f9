// ConfigFile: the configuration file as start-up reads it, once. The common
// configuration and the exporter settings are both decoded from it, in
// their own set-up steps, each with the messages it logs of the file.
#pragma once

#include <string>

#include "config/yaml_decode.h"
#include "utils/read_file.h"

namespace corvane::config {

struct ConfigFile {
  std::string path;
  // The text, or why it could not be read.
  utils::FileContents file;
  // Whether the path names anything: a file that exists may still fail to open.
  bool found = false;
  // The text's first YAML document; parsed only when the text was read.
  detail::FirstDocument doc;
};

// Reads and parses the file at `path`. Never fails: what went wrong is kept
// for the decodings to report.
ConfigFile ReadConfigFile(const std::string& path);

}  // namespace corvane::config
