// The CIB's version: what tells a scrape whether the cluster changed since the
// last crm_mon run. It is asked for with `cibadmin -Q -n`, which prints the
// CIB's root element alone, through the run home like every tool run (same
// deadline, output limit and kill rules), and is read from the root's
// admin_epoch, epoch and num_updates, which move with every configuration
// change and every status update. The root's have-quorum and dc-uuid are part
// of it as well, as they are printed on the same element.
#pragma once

#include <string>
#include <string_view>

#include "collector_kit/executor.h"
#include "collector_kit/shared_runs.h"
#include "utils/error.h"
#include "utils/request_context.h"

namespace corvane::collectors::crm_mon {

// The query, of `program` (a cibadmin). Its failures are logged by the
// collector once when they begin and once when they end, not per run.
kit::ToolCommand cibVersionCommand(std::string program);

// The version in the root element `text`, as one comparable text; fails on
// anything but a <cib> element carrying the three counters as numbers.
utils::Result<std::string> parseCibVersion(std::string_view text);

// Runs the query through `runs` and reads the version it printed.
utils::Result<std::string> QueryCibVersion(kit::SharedRuns& runs, const utils::RequestContext& ctx,
                                           const kit::ToolCommand& command);

}  // namespace corvane::collectors::crm_mon
