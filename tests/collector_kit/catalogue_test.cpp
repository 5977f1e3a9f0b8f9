/*
 * Checks what collectors declare about their metric families before any of it is used. Lists of
 * families per owner are turned into Catalogue objects and passed together to CheckFamilies, whose
 * error text must name the owner, the family and the broken rule. A second test looks at one
 * Catalogue alone and at which descriptors it builds and describes.
 */
#include "collector_kit/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::kit {
namespace {

using exposition::MetricType;

// One owner and its families as plain data, so that a table row can spell out several owners at
// once.
struct Owned {
  std::string owner;
  std::vector<Family> families;
};

// Builds all the catalogues before the first entry of declared is made, so the vector has stopped
// growing, and its elements have stopped moving, once entries are made from them.
utils::Error checked(const std::vector<Owned>& owners) {
  std::vector<Catalogue> catalogues;
  catalogues.reserve(owners.size());
  for (const auto& o : owners) catalogues.emplace_back(o.families);
  std::vector<DeclaredCatalogue> declared;
  for (std::size_t i = 0; i < owners.size(); ++i) declared.push_back({owners[i].owner, catalogues[i]});
  return CheckFamilies(declared);
}

const Family kUp{"x_up", {"node"}, "Whether it is up."};

// A name may repeat within one owner as long as the label sets differ, as x_up does with {node}
// and {node,group}. Across owners the name alone clashes: x_up with {other} in d is refused
// although its labels and help would pass within c.
TEST(CheckFamiliesTest, RefusesEachBadDeclarationNamingOwnerAndFamily) {
  // These two vary one part and keep the others valid, so that the name or the labels alone can
  // cause the refusal.
  const auto withName = [](std::string name) { return Family{std::move(name), {"node"}, "Help."}; };
  const auto withLabels = [](std::vector<std::string> labels) { return Family{"x_a", std::move(labels), "Help."}; };
  struct Case {
    const char* what;
    std::vector<Owned> owners;
    const char* want;  // empty: accepted
  } cases[] = {
      {"good: one name with several label sets, as the resource families have",
       {{"c", {kUp, {"x_up", {"node", "group"}, "Whether it is up."}, {"x_runs_total", {}, "Runs.", MetricType::Counter}}},
        {"d", {{"y_up", {}, "Up."}}}},
       ""},
      {"metric name starting with a digit", {{"c", {withName("9lives")}}}, "c: family \"9lives\": not a valid metric name"},
      {"metric name with a dash", {{"c", {withName("x-a")}}}, "c: family \"x-a\": not a valid metric name"},
      {"empty metric name", {{"c", {withName("")}}}, "c: family \"\": not a valid metric name"},
      {"label reserved", {{"c", {withLabels({"node", "__name"})}}},
       "c: family \"x_a\": \"__name\" is not a valid label name"},
      {"label with a colon", {{"c", {withLabels({"a:b"})}}}, "c: family \"x_a\": \"a:b\" is not a valid label name"},
      {"empty label", {{"c", {withLabels({""})}}}, "c: family \"x_a\": \"\" is not a valid label name"},
      {"label twice", {{"c", {withLabels({"node", "id", "node"})}}}, "c: family \"x_a\": label \"node\" given twice"},
      {"empty help", {{"c", {{"x_a", {}, ""}}}}, "c: family \"x_a\": no help text"},
      {"unknown type", {{"c", {{"x_a", {}, "Help.", static_cast<MetricType>(7)}}}}, "c: family \"x_a\": unknown type 7"},
      {"counter without _total", {{"c", {{"x_runs", {}, "Runs.", MetricType::Counter}}}},
       "c: family \"x_runs\": a counter whose name does not end in _total"},
      {"one name in two owners", {{"c", {kUp}}, {"d", {{"x_up", {"other"}, "Whether it is up."}}}},
       "d: family \"x_up\": declared by c too"},
      {"same labels twice in one owner", {{"c", {kUp, kUp}}}, "c: family \"x_up\": declared twice with labels {node}"},
      {"same labels in another order",
       {{"c", {{"x_a", {"b", "a"}, "Help."}, {"x_a", {"a", "b"}, "Help."}}}},
       "c: family \"x_a\": declared twice with labels {a,b}"},
      {"help differs within one owner", {{"c", {kUp, {"x_up", {"group"}, "Up or not."}}}},
       "c: family \"x_up\": help text differs between its declarations"},
      {"type differs within one owner",
       {{"c", {{"x_total", {}, "Runs."}, {"x_total", {"node"}, "Runs.", MetricType::Counter}}}},
       "c: family \"x_total\": type differs between its declarations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    utils::Error err;
    ASSERT_NO_THROW(err = checked(c.owners)) << "a bad declaration is reported, never thrown";
    // Compares the whole text, so an accepted row also proves that no error was set.
    EXPECT_EQ(err.text(), c.want);
  }
}

// A declaration that fails the check gets no descriptor (building one would
// throw); the good ones are built and described in declaration order.
TEST(CheckFamiliesTest, CatalogueBuildsDescriptorsOnlyForGoodDeclarations) {
  const Catalogue catalogue({kUp, {"x-bad", {}, "Help."}, {"x_runs_total", {"node"}, "Runs.", MetricType::Counter}});
  // The bad declaration keeps its slot as a null pointer, so descs() stays in step with the
  // declarations: index 1 is x-bad and index 2 is still x_runs_total.
  ASSERT_EQ(catalogue.descs().size(), 3u);
  EXPECT_EQ(catalogue.descs()[1], nullptr);
  // Notes each descriptor it is sent as name and type; a type other than Counter is written as
  // gauge.
  struct Names : exposition::DescSink {
    std::vector<std::string> names;
    void Send(exposition::DescPtr d) override {
      names.push_back(d->fqName() + (d->type() == MetricType::Counter ? " counter" : " gauge"));
    }
  } described;
  catalogue.Describe(described);
  // Two names from three slots: Describe passes over the null one instead of sending it to the
  // sink.
  EXPECT_EQ(described.names, (std::vector<std::string>{"x_up gauge", "x_runs_total counter"}));
}

}  // namespace
}  // namespace corvane::kit
