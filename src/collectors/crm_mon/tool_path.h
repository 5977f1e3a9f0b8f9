// The paths of the programs the collectors run. Each is defined in a file of
// its own holding that one line, so a test build can link another path
// without recompiling the runner.
#pragma once

namespace corvane::collectors::crm_mon {

// The cluster status tool.
extern const char* const crmMonCommand;

}  // namespace corvane::collectors::crm_mon
