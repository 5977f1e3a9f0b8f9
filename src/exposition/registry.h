// Registry: the set of collectors one exposition serves. A collector that
// describes its metrics is checked against the descriptors already
// registered; one whose Describe sends nothing is accepted unchecked, and its
// samples are only checked when gathered.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "exposition/collector.h"
#include "exposition/family.h"
#include "utils/error.h"

namespace corvane::exposition {

class Registry {
 public:
  // Refuses a null collector, a second registration of the same described
  // collector, and descriptors that clash with registered ones.
  utils::Error Register(std::shared_ptr<Collector> collector);

  // Collects every registered collector for the request `ctx` and returns
  // the sorted families.
  utils::Result<std::vector<MetricFamily>> Gather(const utils::RequestContext& ctx);

 private:
  struct DescEntry {
    std::string help;
    std::vector<std::string> labelNames;
  };

  std::mutex mu_;
  std::vector<std::shared_ptr<Collector>> collectors_;
  std::unordered_map<std::string, DescEntry> descsByName_;
};

}  // namespace corvane::exposition
