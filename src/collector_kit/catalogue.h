// A collector's catalogue: the metric families it may send, declared once in
// a table of rows and built into descriptors on first use. Every collector
// hands its catalogue to the framework, which checks all of them together
// when the program sets up (CheckFamilies), before any scrape.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exposition/desc.h"
#include "exposition/sink.h"
#include "utils/error.h"

namespace corvane::kit {

// One declared family: everything its descriptor is built from.
struct Family {
  std::string name;  // the full name
  // In the order the expose steps give the values.
  std::vector<std::string> labels;
  std::string help;
  exposition::MetricType type = exposition::MetricType::Gauge;
};

// Declared families and their descriptors, in declaration order.
class Catalogue {
 public:
  Catalogue() = default;
  // Builds a descriptor for every family that passes the checks; one that
  // does not gets none, and set-up fails on it before any scrape.
  explicit Catalogue(std::vector<Family> families);

  const std::vector<Family>& families() const { return families_; }
  // One per family, in the same order.
  const std::vector<exposition::DescPtr>& descs() const { return descs_; }
  // Sends every descriptor in declaration order.
  void Describe(exposition::DescSink& out) const;

 private:
  std::vector<Family> families_;
  std::vector<exposition::DescPtr> descs_;
};

// One row of a collector's family table: the field of its descriptor struct
// that the family's descriptor goes into, and the family.
template <class Descs>
struct FamilyRow {
  exposition::DescPtr Descs::*field;
  std::string_view subsystem;
  std::string_view name;
  std::vector<std::string> labels;
  std::string_view help;
  exposition::MetricType type = exposition::MetricType::Gauge;
};

// A collector's families as built from its table: the catalogue it hands the
// framework, and the same descriptors by field for its expose steps.
template <class Descs>
struct DeclaredFamilies {
  Catalogue catalogue;
  Descs descs;
};

// Builds a table's families under namespace `ns`. A collector keeps the
// result in a function-local static, so it is built once.
template <class Descs>
DeclaredFamilies<Descs> DeclareFamilies(std::string_view ns, const std::vector<FamilyRow<Descs>>& rows) {
  std::vector<Family> families;
  families.reserve(rows.size());
  for (const auto& row : rows) {
    families.push_back({exposition::FullName(ns, row.subsystem, row.name), row.labels, std::string(row.help),
                        row.type});
  }
  DeclaredFamilies<Descs> out{Catalogue(std::move(families)), {}};
  for (std::size_t i = 0; i < rows.size(); ++i) out.descs.*rows[i].field = out.catalogue.descs()[i];
  return out;
}

// The catalogue of one family owner, as the check's messages name it
// ("collector \"drbd\"").
struct DeclaredCatalogue {
  std::string owner;
  const Catalogue& catalogue;
};

// Checks the catalogues of everything one aggregate sends: every family has
// a valid name, valid and distinct label names, a help text and a known
// type, and a counter's name ends in "_total"; a name belongs to one owner
// only; one owner may declare a name with several label sets (the resource
// families do) but not the same set twice, and always with one help text
// and one type. The first problem found is the error.
utils::Error CheckFamilies(const std::vector<DeclaredCatalogue>& catalogues);

}  // namespace corvane::kit
