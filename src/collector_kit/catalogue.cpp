/*
 * Checks metric family declarations and builds descriptors from the sound ones. problemOf judges a
 * family alone and serves both sides: the constructor leaves a null descriptor where it finds a
 * problem, and CheckFamilies turns the same finding into an error naming the owner. CheckFamilies
 * also compares families across catalogues and stops at the first conflict.
 */
#include "collector_kit/catalogue.h"

#include <algorithm>
#include <map>
#include <set>

namespace corvane::kit {

namespace {

using exposition::MetricType;

// What is wrong with one family on its own; empty when nothing is.
std::string problemOf(const Family& f) {
  if (!exposition::ValidMetricName(f.name)) return "not a valid metric name";
  std::set<std::string_view> seen;
  for (const auto& label : f.labels) {
    if (!exposition::ValidLabelName(label)) return "\"" + label + "\" is not a valid label name";
    if (!seen.insert(label).second) return "label \"" + label + "\" given twice";
  }
  if (f.help.empty()) return "no help text";
  if (f.type != MetricType::Gauge && f.type != MetricType::Counter) {
    return "unknown type " + std::to_string(static_cast<int>(f.type));
  }
  if (f.type == MetricType::Counter && !f.name.ends_with("_total")) return "a counter whose name does not end in _total";
  return {};
}

// Sorting makes label order irrelevant to the duplicate check: labels b, a and labels a, b both
// give "a,b".
std::string sortedLabels(const Family& f) {
  std::vector<std::string> labels = f.labels;
  std::sort(labels.begin(), labels.end());
  std::string out;
  for (const auto& l : labels) out += (out.empty() ? "" : ",") + l;
  return out;
}

utils::Error refused(const std::string& owner, const std::string& family, const std::string& problem) {
  return utils::Error::New(owner + ": family \"" + family + "\": " + problem);
}

}  // namespace

Catalogue::Catalogue(std::vector<Family> families) : families_(std::move(families)) {
  descs_.reserve(families_.size());
  for (const Family& f : families_) {
    // The null keeps descs_ in step with families_, since DeclareFamilies picks descriptors by row
    // index.
    descs_.push_back(problemOf(f).empty()
                         ? std::make_shared<const exposition::Desc>("", "", f.name, f.help, f.labels, f.type)
                         : nullptr);
  }
}

void Catalogue::Describe(exposition::DescSink& out) const {
  for (const auto& desc : descs_) {
    if (desc) out.Send(desc);
  }
}

utils::Error CheckFamilies(const std::vector<DeclaredCatalogue>& catalogues) {
  // By name: the owner and the first declaration.
  std::map<std::string, std::pair<const std::string*, const Family*>> byName;
  std::set<std::pair<std::string, std::string>> labelSets;  // name, sorted labels
  for (const auto& [owner, catalogue] : catalogues) {
    for (const Family& f : catalogue.families()) {
      if (std::string problem = problemOf(f); !problem.empty()) return refused(owner, f.name, problem);
      // The map holds pointers into `catalogues` and the families it refers to, so neither may
      // change during the loop. A name already present keeps its first entry, so later
      // declarations are compared with the first one.
      auto [known, fresh] = byName.try_emplace(f.name, &owner, &f);
      if (!fresh) {
        const auto& [firstOwner, first] = known->second;
        if (*firstOwner != owner) return refused(owner, f.name, "declared by " + *firstOwner + " too");
        if (first->help != f.help) return refused(owner, f.name, "help text differs between its declarations");
        if (first->type != f.type) return refused(owner, f.name, "type differs between its declarations");
      }
      const std::string labels = sortedLabels(f);
      // A family without labels has the empty text as its set, so one unlabelled declaration of a
      // name passes and a second is refused.
      if (!labelSets.emplace(f.name, labels).second) {
        return refused(owner, f.name, "declared twice with labels {" + labels + "}");
      }
    }
  }
  return {};
}

}  // namespace corvane::kit
