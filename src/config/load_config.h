// loadConfig: the setup step that reads the common configuration from the
// file. Problems are logged as warnings and the defaults stay; it never fails.
#pragma once

#include <string>

#include "config/config_file.h"
#include "config/exporter_config.h"

namespace corvane::config {

// Decodes the file read as `file` into `target`. Keys present replace the
// values in `target`; a syntax error replaces nothing; an ill-typed value
// keeps only its own field.
void loadConfig(const ConfigFile& file, exporter::Config& target);
// The same, reading the file at `path` first.
void loadConfig(const std::string& path, exporter::Config& target);

}  // namespace corvane::config
