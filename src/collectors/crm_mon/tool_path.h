// The paths of the programs the collectors run. Each is defined in a file of
// its own holding that one line (the cibadmin one in cibadmin_path.cpp), so a test build can link another path
// without recompiling the runner.
#pragma once

namespace corvane::collectors::crm_mon {

// The cluster status tool.
extern const char* const crmMonCommand;
// The CIB's administration tool, which asks for the CIB's version.
extern const char* const cibadminCommand;

}  // namespace corvane::collectors::crm_mon
