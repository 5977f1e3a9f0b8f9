// What a crm_mon collector is built with, and the sections it owns in
// exposed_sections: one per expose step (the step table is in collector.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collector_kit/shared_runs.h"
#include "collectors/crm_mon/tool_path.h"

namespace corvane::collectors::crm_mon {

// The section keys, one per expose step, in the order a scrape runs them.
const std::vector<std::string>& crmMonSections();

struct CrmMonSettings {
  // How the tool is run; null: a run home of its own with the default settings.
  std::shared_ptr<kit::SharedRuns> runs;
  std::string program = crmMonCommand;
  // The expose steps every scrape runs, by section key; names that are no
  // key of crmMonSections() are not its own and are passed over.
  std::vector<std::string> sections = crmMonSections();
};

// The chosen section keys as a set of step indices.
std::uint32_t crmMonSectionSet(const std::vector<std::string>& names);

}  // namespace corvane::collectors::crm_mon
