// How tool runs behave: the settings of the run home (shared_runs.h), made
// once at set-up from the configuration and read by every run it makes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace corvane::kit {

// The default time limit of one request's wait for the tool.
inline constexpr std::chrono::seconds kDefaultCrmMonTimeout{30};
// The default bound of the tool's output.
inline constexpr std::uint64_t kDefaultCrmMonOutputLimit = std::uint64_t{128} << 20;

// Made from crm_mon's options (collectors/crm_mon/settings.h), which so
// govern every tool run of the process.
struct RunSettings {
  // A run still going this long after its start is killed, however many
  // requests joined it (crm_mon's timeout).
  std::chrono::nanoseconds timeout = kDefaultCrmMonTimeout;
  // Output beyond this many bytes ends the run as failed.
  std::uint64_t outputLimit = kDefaultCrmMonOutputLimit;
  // The text the limit was written as, and where, for the error naming it.
  std::string outputLimitText = "128MiB";
  std::string outputLimitName = "crm_mon_output_limit";
  // Requests for the same command at the same time wait for one run.
  bool shareRuns = true;
};

}  // namespace corvane::kit
