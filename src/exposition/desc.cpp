/*
 * Builds metric descriptors and enforces the naming rules they must meet. The constructor joins
 * the name parts, checks the result and then each label, and last works out the sorted label
 * order, so a descriptor that exists has passed every check. The two factory functions differ only
 * in the metric type and let the constructor's exceptions through.
 */
#include "exposition/desc.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace corvane::exposition {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ValidMetricName(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // A digit is refused only in first place: "a1" passes, "1a" does not.
    bool ok = isAlpha(c) || c == '_' || c == ':' || (i > 0 && isDigit(c));
    if (!ok) return false;
  }
  return true;
}

bool ValidLabelName(std::string_view name) {
  // Prometheus reserves the leading "__" for internal labels; a single "_" passes. Unlike metric
  // names, labels may not hold ':'.
  if (name.empty() || name.starts_with("__")) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool ok = isAlpha(c) || c == '_' || (i > 0 && isDigit(c));
    if (!ok) return false;
  }
  return true;
}

std::string FullName(std::string_view ns, std::string_view subsystem, std::string_view name) {
  std::string out;
  for (std::string_view part : {ns, subsystem, name}) {
    if (part.empty()) continue;
    // Testing `out` rather than the part avoids a leading "_": "", "node", "up" gives "node_up".
    // Three empty parts give "", which ValidMetricName refuses.
    if (!out.empty()) out += '_';
    out += part;
  }
  return out;
}

Desc::Desc(std::string_view ns, std::string_view subsystem, std::string_view name, std::string help,
           std::vector<std::string> labelNames, MetricType type)
    : fqName_(FullName(ns, subsystem, name)),
      help_(std::move(help)),
      labelNames_(std::move(labelNames)),
      type_(type) {
  if (!ValidMetricName(fqName_)) {
    throw std::invalid_argument("\"" + fqName_ + "\" is not a valid metric name");
  }
  // The views point into labelNames_, which must not change while this set is in use.
  std::unordered_set<std::string_view> seen;
  for (const auto& label : labelNames_) {
    if (!ValidLabelName(label)) {
      throw std::invalid_argument("\"" + label + "\" is not a valid label name for metric \"" + fqName_ + "\"");
    }
    if (!seen.insert(label).second) {
      throw std::invalid_argument("duplicate label name \"" + label + "\" for metric \"" + fqName_ + "\"");
    }
  }
  // Sorts positions, not names, so label values given in declared order still match: {"pod",
  // "app", "node"} gives {1, 2, 0}. The names are distinct by now, so no ties arise.
  labelOrder_.resize(labelNames_.size());
  std::iota(labelOrder_.begin(), labelOrder_.end(), std::size_t{0});
  std::sort(labelOrder_.begin(), labelOrder_.end(),
            [this](std::size_t a, std::size_t b) { return labelNames_[a] < labelNames_[b]; });
}

DescPtr NewDesc(std::string_view ns, std::string_view subsystem, std::string_view name, std::string help,
                std::vector<std::string> labelNames) {
  return std::make_shared<const Desc>(ns, subsystem, name, std::move(help), std::move(labelNames));
}

DescPtr NewCounterDesc(std::string_view ns, std::string_view subsystem, std::string_view name, std::string help,
                       std::vector<std::string> labelNames) {
  return std::make_shared<const Desc>(ns, subsystem, name, std::move(help), std::move(labelNames),
                                      MetricType::Counter);
}

}  // namespace corvane::exposition
