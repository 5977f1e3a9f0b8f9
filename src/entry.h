// The process entry: brings the process up, serves, and shuts it down on an
// exit signal or a serving failure, within fixed time limits. It alone
// decides how the process ends; main only carries that out.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "server/server.h"
#include "utils/error.h"
#include "utils/handover.h"

namespace corvane {

// The serving task's one result: no error after a clean end, else its error.
using ServingResult = utils::Handover<utils::Error>;

// How long the main task waits for the serving task after Stop.
inline constexpr std::chrono::seconds kShutdownWait{10};
// How much longer a tool run may go once shutdown has begun; well inside
// kShutdownWait, so a hanging tool still lets every request be answered.
inline constexpr std::chrono::seconds kRunGrace{5};
// How long the end of the process waits for killed tool runs to be reaped.
inline constexpr std::chrono::seconds kKillRunsWait{5};

// Runs the program `name` at `version` (empty means "1.0.0") with the command
// line `args` (program name first), and says how the process ends: status 0
// after a clean shutdown; status 1 and the error's text on standard error
// after a failure; what the command line asked for when it asked for
// something other than serving (help, a refused command line).
server::ProcessEnd Run(std::string name, std::string version, std::vector<std::string> args);

// Logs, prints the version record, runs SetUp and then builds the collectors
// from the server. Returns ErrProcessEnd() unlogged when the command line
// ends the process.
utils::Error setupServer(server::Server& srv);

// Raises the soft open-file limit to the hard one and logs the limit at debug.
void raiseDescriptorLimit();

// The serving task: hands over exactly one result.
void runServerWithErrorHandling(server::Server& srv, ServingResult& results);

}  // namespace corvane
