// What a crm_mon collector is built with, the sections it owns: one per
// expose step (the step table is in collector.cpp), and its options.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collector_kit/options.h"
#include "collector_kit/shared_runs.h"
#include "collectors/crm_mon/tool_path.h"
#include "config/flags.h"
#include "utils/error.h"

namespace corvane::collectors::crm_mon {

// The section keys, one per expose step, in the order a scrape runs them.
const std::vector<std::string>& crmMonSections();
// The keys of the sections a scrape exposes when the configuration names
// none, in the same order.
const std::vector<std::string>& crmMonDefaultSections();

struct CrmMonSettings {
  // How the tool is run; null: a run home of its own with the default settings.
  std::shared_ptr<kit::SharedRuns> runs;
  std::string program = crmMonCommand;
  // The expose steps every scrape runs, by section key; names that are no
  // key of crmMonSections() are not its own and are passed over.
  std::vector<std::string> sections = crmMonDefaultSections();

  // Status reuse (status_reuse.h): the longest a status is taken again while
  // the CIB's version stays the same; zero: every scrape runs the tool.
  std::chrono::nanoseconds reuseStatusMaxAge{0};
  // The version query's program.
  std::string cibadminProgram = cibadminCommand;
  // With reuse on, a sign that Corosync's membership changed, read with the
  // version (corosync_client/ring_watch.h): a count that moves with every
  // ring installed, nothing when Corosync does not answer by the deadline.
  // Null: no such sign, and reuse goes by the version alone.
  std::function<std::optional<std::uint64_t>(std::chrono::steady_clock::time_point)> membership = nullptr;
};

// The chosen section keys as a set of step indices.
std::uint32_t crmMonSectionSet(const std::vector<std::string>& names);

// crm_mon's options (settings.cpp): timeout, output_limit, share_tool_runs,
// sections and reuse_status_max_age. The first three are the run home's settings, so they govern
// every tool run of the process: drbdsetup's, /xml's and /html's as well as
// crm_mon's, as the flat keys they replace always did.
const std::vector<config::CollectorOption>& crmMonOptions();

// What crm_mon's options chose besides the run home's settings.
struct CrmMonOptions {
  // Given in a new form: the expose steps, overriding crm_mon's names in
  // exposed_sections; absent: exposed_sections decides.
  std::optional<std::vector<std::string>> sections;

  // reuse_status_max_age; zero: off.
  std::chrono::nanoseconds reuseStatusMaxAge{0};
};

// The row's decoder: the run settings' checks (the same texts as ever for
// the flat keys) and the sections, which must be crm_mon's own.
utils::Error decodeCrmMonOptions(const kit::OptionInputs& in, kit::CollectorOptions& out);

}  // namespace corvane::collectors::crm_mon
