// Unpack: decodes the configuration file's exporter settings in place.
#pragma once

#include <string>

#include "config/config_file.h"
#include "config/settings.h"
#include "utils/error.h"

namespace corvane::exporter {

// A file that cannot be found is logged and is not an error; a file that
// cannot be opened, does not decode or holds no YAML document ("EOF") is.
utils::Error Unpack(const config::ConfigFile& file, config::Settings& target);
// The same, reading the file at `path` first.
utils::Error Unpack(const std::string& path, config::Settings& target);

}  // namespace corvane::exporter
