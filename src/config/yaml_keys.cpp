/*
 * Walks the parsed tree depth first, through sequences and nested mappings, and returns at the
 * first repeated key it meets.
 */
#include "config/yaml_keys.h"

#include <set>

#include "utils/quote.h"

namespace corvane::config {

std::optional<std::string> DuplicateKey(const YAML::Node& node) {
  if (node.IsSequence()) {
    for (const YAML::Node& item : node) {
      if (auto found = DuplicateKey(item)) return found;
    }
  }
  if (!node.IsMap()) return std::nullopt;
  std::set<std::string> seen;
  for (const auto& entry : node) {
    // Keys compare by their text, so 1 and "1" collide; keys that are not scalars are left out.
    if (entry.first.IsScalar() && !seen.insert(entry.first.Scalar()).second) {
      return "line " + std::to_string(entry.first.Mark().line + 1) + ": key " + utils::quote(entry.first.Scalar()) +
             " given twice";
    }
    if (auto found = DuplicateKey(entry.second)) return found;
  }
  return std::nullopt;
}

}  // namespace corvane::config
