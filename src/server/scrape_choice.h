// The collectors one scrape asks for, from node_exporter's query parameters
// of the metrics path: collect[] keeps only the named ones, exclude[] leaves
// the named ones out (each repeatable, never both at once).
#pragma once

#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace corvane::server {

struct ScrapeChoice {
  // Null: every collector (neither parameter given).
  std::shared_ptr<const std::set<std::string>> collectors;
  // Not empty: the request is refused with 400 and this plain-text body.
  std::string refusal;
};

// `target` is the request target as sent (path and query); `enabled` the
// collectors that are on, the only names a scrape may give.
ScrapeChoice ChooseCollectors(std::string_view target, std::span<const std::string> enabled);

}  // namespace corvane::server
