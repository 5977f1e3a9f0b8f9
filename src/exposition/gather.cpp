/*
 * Groups samples into families by full name and puts them in exposition order, dropping each
 * sample that breaks a rule and recording an error for it. A first pass counts samples per
 * descriptor to reserve room; a second checks each sample and moves it into its family, using a
 * plan kept per descriptor; the last sorts families and metrics and removes duplicates. The result
 * can carry both families and an error, so a bad sample does not cost the good ones.
 */
#include "exposition/gather.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "utils/float_text.h"
#include "utils/utf8.h"

namespace corvane::exposition {

namespace {

// Per descriptor: its family and whether its help and type agree with the
// family's.
struct DescPlan {
  // An index, not a pointer: the vector of families may reallocate as it grows.
  std::size_t family = 0;
  bool helpAgrees = true;
  bool typeAgrees = true;
};

// Fewer labels first, then values in label-name order, then the names.
int compareMetrics(const Metric& a, const Metric& b) {
  const std::size_t n = a.labelValues.size();
  if (n != b.labelValues.size()) return n < b.labelValues.size() ? -1 : 1;
  // Also keeps metrics without labels, whose descriptor may be null, away from the dereferences
  // below.
  if (n == 0) return 0;
  const auto& orderA = a.desc->labelOrder();
  const auto& orderB = b.desc->labelOrder();
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = a.labelValues[orderA[i]].compare(b.labelValues[orderB[i]]); c != 0) return c;
  }
  // One descriptor means the same names, so only metrics of different descriptors need the second
  // pass.
  if (a.desc == b.desc) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& namesA = a.desc->labelNames();
    const auto& namesB = b.desc->labelNames();
    if (int c = namesA[orderA[i]].compare(namesB[orderB[i]]); c != 0) return c;
  }
  return 0;
}

// Expose steps send each descriptor's metrics mostly in order, so a family
// is a few ordered runs: merging them costs far fewer comparisons than
// sorting from scratch.
void sortMetrics(std::vector<Metric>& metrics) {
  auto less = [](const Metric& a, const Metric& b) { return compareMetrics(a, b) < 0; };
  // Start of each ordered run, closed by the total size: values 1 3 2 5 4 give {0, 2, 4, 5}. Each
  // round merges neighbours, giving {0, 4, 5} and then {0, 5}.
  std::vector<std::size_t> runs{0};
  for (std::size_t i = 1; i < metrics.size(); ++i) {
    if (less(metrics[i], metrics[i - 1])) runs.push_back(i);
  }
  runs.push_back(metrics.size());
  while (runs.size() > 2) {
    std::size_t kept = 1;
    for (std::size_t r = 0; r + 2 < runs.size(); r += 2) {
      auto first = metrics.begin();
      // The merge is stable, so equal metrics stay in the order they were collected and the
      // duplicate check keeps the earliest.
      std::inplace_merge(first + runs[r], first + runs[r + 1], first + runs[r + 2], less);
      runs[kept++] = runs[r + 2];
    }
    // An even count of bounds means an odd count of runs: the last one has no partner, and its end
    // is carried into the next round.
    if (runs.size() % 2 == 0) runs[kept++] = runs.back();
    runs.resize(kept);
  }
}

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string describeMetric(const std::string& name, const Metric& m) {
  std::string out = "collected metric ";
  appendQuoted(out, name);
  out += " {";
  for (std::size_t i = 0; i < m.labelCount(); ++i) {
    if (i > 0) out += ", ";
    const Label l = m.label(i);
    out += l.name;
    out += '=';
    appendQuoted(out, l.value);
  }
  out += "} value ";
  utils::AppendFloat(out, m.value, utils::NegativeZero::AsZero);
  return out;
}

const char* typeName(MetricType t) { return t == MetricType::Counter ? "counter" : "gauge"; }

utils::Error joinErrors(const std::vector<std::string>& errors) {
  std::string text = std::to_string(errors.size()) + " error(s) occurred:";
  for (const auto& e : errors) {
    text += "\n* ";
    text += e;
  }
  return utils::Error::New(std::move(text));
}

}  // namespace

utils::Result<std::vector<MetricFamily>> GatherSamples(Samples samples, std::vector<std::string> errors) {
  std::vector<MetricFamily> families;
  std::unordered_map<std::string, std::size_t> familyByName;
  // Keyed by address, which stays unique because each descriptor is held by its sample, or by the
  // metric it moved into, throughout the loop.
  std::unordered_map<const Desc*, DescPlan> plans;
  // Each family gets room for its metrics at once: grown by doubling, the
  // families would hold up to twice the samples' size.
  std::unordered_map<const Desc*, std::size_t> perDesc;
  {
    // Samples of one descriptor mostly come in a row: counted by runs.
    const Desc* run = nullptr;
    std::size_t length = 0;
    for (const auto& s : samples) {
      // For descriptors A A B A the runs add up to A 3 and B 1. Samples without a descriptor form
      // a null run and are not counted.
      if (s.desc.get() != run) {
        if (run) perDesc[run] += length;
        run = s.desc.get();
        length = 0;
      }
      ++length;
    }
    if (run) perDesc[run] += length;
  }

  const Desc* lastDesc = nullptr;
  DescPlan* plan = nullptr;
  for (auto& s : samples) {
    if (!s.desc) {
      errors.push_back("collected a sample without a descriptor");
      continue;
    }
    const Desc& desc = *s.desc;
    // Consecutive samples of one descriptor skip the lookup. The pointer stays valid as plans
    // grows, since unordered_map does not move its elements when rehashing.
    if (&desc != lastDesc) {
      auto [it, fresh] = plans.try_emplace(&desc);
      plan = &it->second;
      lastDesc = &desc;
      if (fresh) {
        auto [fit, newFamily] = familyByName.try_emplace(desc.fqName(), families.size());
        // The first descriptor of a name sets the family's help and type; later ones are measured
        // against it.
        if (newFamily) families.push_back(MetricFamily{desc.fqName(), desc.help(), {}, desc.type()});
        plan->family = fit->second;
        auto& room = families[plan->family].metrics;
        room.reserve(room.size() + perDesc[&desc]);
        plan->helpAgrees = families[plan->family].help == desc.help();
        plan->typeAgrees = families[plan->family].type == desc.type();
      }
    }
    MetricFamily& family = families[plan->family];
    // Must come before the checks below that call describeMetric, since label() uses each value's
    // index to look up a label name and would read out of range.
    if (s.labelValues.size() != desc.labelNames().size()) {
      errors.push_back("collected metric \"" + desc.fqName() + "\" has " + std::to_string(s.labelValues.size()) +
                       " label values but its descriptor has " + std::to_string(desc.labelNames().size()) +
                       " label names");
      continue;
    }
    if (!s.labelsChecked && !std::all_of(s.labelValues.begin(), s.labelValues.end(), utils::ValidUtf8)) {
      errors.push_back("collected metric \"" + desc.fqName() + "\" has a label value that is not valid UTF-8");
      continue;
    }
    // The sample is dropped here, so its values can be moved into the message.
    if (!plan->helpAgrees) {
      std::string text = describeMetric(family.name, Metric{s.desc, std::move(s.labelValues), s.value}) + " has help ";
      appendQuoted(text, desc.help());
      text += " but should have ";
      appendQuoted(text, family.help);
      errors.push_back(std::move(text));
      continue;
    }
    if (!plan->typeAgrees) {
      errors.push_back(describeMetric(family.name, Metric{s.desc, std::move(s.labelValues), s.value}) +
                       " is a " + typeName(desc.type()) + " but its family is a " + typeName(family.type));
      continue;
    }
    family.metrics.push_back(Metric{std::move(s.desc), std::move(s.labelValues), s.value});
  }
  // Everything was moved out; what is left is the blocks that held it.
  Samples().swap(samples);

  // Sorting makes the indices in plans and familyByName stale; neither is read from here on.
  std::sort(families.begin(), families.end(),
            [](const MetricFamily& a, const MetricFamily& b) { return a.name < b.name; });
  for (auto& family : families) {
    auto& metrics = family.metrics;
    sortMetrics(metrics);
    // Packs the kept metrics to the front: for a a b, the second a becomes an error and b moves
    // into its place. Comparing with the last kept one is enough, because sorting put equals side
    // by side.
    auto keep = metrics.begin();
    for (auto it = metrics.begin(); it != metrics.end(); ++it) {
      if (keep != metrics.begin() && compareMetrics(*std::prev(keep), *it) == 0) {
        errors.push_back(describeMetric(family.name, *it) +
                         " was collected before with the same name and label values");
        continue;
      }
      // Skips moving a metric onto itself while nothing has been dropped yet.
      if (keep != it) *keep = std::move(*it);
      ++keep;
    }
    metrics.erase(keep, metrics.end());
  }
  // A family is created before its samples are checked, so it can end up with none.
  std::erase_if(families, [](const MetricFamily& f) { return f.metrics.empty(); });

  utils::Result<std::vector<MetricFamily>> out;
  out.value = std::move(families);
  if (!errors.empty()) out.err = joinErrors(errors);
  return out;
}

}  // namespace corvane::exposition
