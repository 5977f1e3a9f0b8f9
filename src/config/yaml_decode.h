// Decoding the configuration file's YAML into the configuration records in
// place: present keys replace, absent keys keep, unknown keys are ignored,
// and an ill-typed value leaves only its own field untouched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "config/exporter_config.h"
#include "config/settings.h"
#include "utils/error.h"

namespace corvane::config::detail {

struct FirstDocument {
  YAML::Node root;
  bool present = false;  // false for empty text or only comments
  utils::Error err;      // a syntax error; nothing is decoded then
};

FirstDocument parseFirstDocument(std::string_view text);

utils::Error decodeInto(const YAML::Node& root, exporter::Config& target);
utils::Error decodeInto(const YAML::Node& root, Settings& target);

// Every key the two decodings read, by full name ("log.level" for `level`
// under `log`), in reading order: the keys the program documents. The flat
// collector keys of before are read as well but left out; the collectors'
// own keys come from their rows.
std::vector<std::string> acceptedKeys();

}  // namespace corvane::config::detail
