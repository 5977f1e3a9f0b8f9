// The process_* families every Prometheus client library publishes about the
// process it runs in (CPU time, memory, descriptors, start time), with the
// names and help texts those libraries give them, read from /proc/self on
// each scrape. A figure that cannot be read is left out of that scrape, as
// the client libraries do; it never fails the scrape.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "exposition/collector.h"

namespace corvane::exporter {

// What /proc/PID/stat says of the process, in its own units.
struct ProcStat {
  std::uint64_t userTicks = 0;
  std::uint64_t systemTicks = 0;
  std::uint64_t startTicks = 0;  // after boot
  std::uint64_t virtualBytes = 0;
  std::uint64_t residentPages = 0;
};

// Parses /proc/PID/stat's line; the command name may hold spaces and parentheses.
std::optional<ProcStat> ParseProcStat(std::string_view text);
// The boot time, in seconds since the epoch, from /proc/stat's "btime" line.
std::optional<double> ParseBootTime(std::string_view text);
// The soft limit of the row of /proc/PID/limits named `row` ("Max open
// files"); "unlimited" is the largest 64-bit value, as the client libraries
// report it.
std::optional<double> ParseSoftLimit(std::string_view text, std::string_view row);

// The collector of this process's process_* samples.
std::shared_ptr<exposition::Collector> NewProcessCollector();

}  // namespace corvane::exporter
