// Checks on the keys of a YAML document that yaml-cpp does not make.
#pragma once

#include <optional>
#include <string>

#include <yaml-cpp/yaml.h>

namespace corvane::config {

// The first key given twice in one mapping, anywhere in `node`, as
// `line 3: key "port" given twice`; nothing when there is none. yaml-cpp
// keeps both entries and a lookup finds the first, so such a file would not
// do what it seems to say.
std::optional<std::string> DuplicateKey(const YAML::Node& node);

}  // namespace corvane::config
