// How a scrape's samples stand to the catalogue of the collector that sent
// them: a sample whose descriptor the catalogue did not build is
// undeclared, and a declared family no sample used is unsent. Families are
// shown as "name{label,...}" so a failure names them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "collector_kit/catalogue.h"
#include "exposition/sample.h"

namespace corvane::support {

struct FamilyUse {
  std::set<std::string> undeclared;
  std::set<std::string> unsent;
};

inline std::string familyText(const exposition::Desc& d) {
  std::string text = d.fqName() + "{";
  for (std::size_t i = 0; i < d.labelNames().size(); ++i) text += (i ? "," : "") + d.labelNames()[i];
  return text + "}";
}

inline FamilyUse familyUse(const kit::Catalogue& catalogue, const std::vector<exposition::Sample>& samples) {
  std::set<const exposition::Desc*> used;
  for (const auto& s : samples) used.insert(s.desc.get());
  FamilyUse out;
  std::set<const exposition::Desc*> declared;
  for (const auto& d : catalogue.descs()) {
    declared.insert(d.get());
    if (!used.contains(d.get())) out.unsent.insert(familyText(*d));
  }
  for (const auto* d : used) {
    if (!declared.contains(d)) out.undeclared.insert(familyText(*d));
  }
  return out;
}

}  // namespace corvane::support
