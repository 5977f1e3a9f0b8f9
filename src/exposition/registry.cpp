/*
 * Keeps the collectors and the descriptors they announced, and turns a scrape into families.
 * Register checks a collector's descriptors against the known ones and among themselves, and
 * stores them only once all checks have passed, so a refused collector leaves no trace. Gather
 * runs the collectors one after another into a single queue and hands its samples to
 * GatherSamples. The mutex guards both containers but is not held while collector code runs.
 */
#include "exposition/registry.h"

#include <algorithm>
#include <exception>

#include "exposition/gather.h"

namespace corvane::exposition {

namespace {

class DescList : public DescSink {
 public:
  void Send(DescPtr desc) override {
    if (desc) descs.push_back(std::move(desc));
  }
  std::vector<DescPtr> descs;
};

// Sorted, so that descriptors naming the same labels in a different order count as equal.
std::vector<std::string> sortedLabels(const Desc& d) {
  std::vector<std::string> names = d.labelNames();
  std::sort(names.begin(), names.end());
  return names;
}

std::string describeDesc(const Desc& d) {
  std::string out = "Desc{fqName: \"" + d.fqName() + "\", help: \"" + d.help() + "\", variableLabels: {";
  for (std::size_t i = 0; i < d.labelNames().size(); ++i) {
    if (i > 0) out += ',';
    out += d.labelNames()[i];
  }
  return out + "}}";
}

}  // namespace

utils::Error Registry::Register(std::shared_ptr<Collector> collector) {
  if (!collector) return utils::Error::New("cannot register a null collector");
  DescList described;
  // Called before locking, so a slow Describe does not hold up other users of the registry.
  collector->Describe(described);

  std::lock_guard lock(mu_);
  if (described.descs.empty()) {
    collectors_.push_back(std::move(collector));
    return {};
  }

  std::unordered_map<std::string, DescEntry> fresh;
  bool anyKnown = false;
  bool allKnown = true;
  for (const auto& d : described.descs) {
    DescEntry entry{d->help(), sortedLabels(*d)};
    auto known = descsByName_.find(d->fqName());
    if (known != descsByName_.end()) {
      if (known->second.help != entry.help || known->second.labelNames != entry.labelNames) {
        return utils::Error::New("a previously registered descriptor with the same fully-qualified name as " +
                                 describeDesc(*d) + " has different label names or a different help string");
      }
      anyKnown = true;
      continue;
    }
    allKnown = false;
    // A collector may send the same name twice if help and labels agree; the repeat is then
    // ignored.
    auto [it, inserted] = fresh.try_emplace(d->fqName(), entry);
    if (!inserted && (it->second.help != entry.help || it->second.labelNames != entry.labelNames)) {
      return utils::Error::New(
          "descriptors reported by collector have inconsistent label names or help strings for the same "
          "fully-qualified name, offending descriptor: " +
          describeDesc(*d));
    }
  }
  // With A and B registered, a collector describing both is taken for a duplicate, while one
  // describing A and a new C fails the next check.
  if (allKnown) return utils::Error::New("duplicate metrics collector registration attempted");
  if (anyKnown) return utils::Error::New("a descriptor of this collector is already registered by another collector");

  descsByName_.merge(fresh);
  collectors_.push_back(std::move(collector));
  return {};
}

utils::Result<std::vector<MetricFamily>> Registry::Gather(const utils::RequestContext& ctx) {
  std::vector<std::shared_ptr<Collector>> collectors;
  {
    std::lock_guard lock(mu_);
    // Copying the pointers keeps each collector alive through the scrape and lets Register proceed
    // meanwhile.
    collectors = collectors_;
  }
  MetricQueue queue;
  std::vector<std::string> failures;
  for (const auto& c : collectors) {
    try {
      c->Collect(queue, ctx);
    } catch (const std::exception& e) {
      // One failing collector does not stop the others; its message is passed on as an error of
      // the whole gathering.
      failures.push_back(std::string("collector failed: ") + e.what());
    }
  }
  return GatherSamples(queue.Drain(), std::move(failures));
}

}  // namespace corvane::exposition
