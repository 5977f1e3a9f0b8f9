// The command line: every flag of the program with its default, a parser
// that reports instead of exiting (so it can be tested), and the
// process-wide parsed values.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace corvane::config {

inline constexpr const char* kDefaultConfigPath = "/etc/vornak/corvane.yaml";

// A collector that gets --[no-]collector.NAME, from its row.
struct CollectorFlag {
  std::string name;
  bool defaultEnabled = true;
};

struct Flags {
  std::string config = kDefaultConfigPath;
  std::string scrapeUri;
  // Whether scrape_uri was named on the command line at all.
  bool scrapeUriGiven = false;
  bool insecure = false;
  std::chrono::nanoseconds rateLimitInterval = std::chrono::seconds(1);
  std::int64_t rateLimitSize = 100;
  bool useRatelimit = false;
  std::string webConfigFile;
  // Whether web.config.file was named on the command line at all.
  bool webConfigFileGiven = false;
  // --[no-]collector.NAME as given, by collector name; absent: not given.
  std::map<std::string, bool> collectors;
  bool collectorsDisableDefaults = false;
};

// Either the parsed values, or the process must end now with `exitCode`
// after writing `out` to standard output and `err` to standard error
// (help, man page and completions exit 0; a bad command line exits 1).
struct ParseOutcome {
  Flags flags;
  std::optional<int> exitCode;
  std::string out;
  std::string err;
};

// argv[0] is the command used to start the program; its last path element
// names the program in messages.
// `collectors` adds a switch for each (the built-in table's rows).
ParseOutcome ParseFlags(int argc, const char* const* argv, std::span<const CollectorFlag> collectors = {});

// Parses, stores the values in flags() and returns them; on help, a bad
// command line or another terminating flag it writes the texts and exits.
const Flags& ParseFlagsOrExit(int argc, const char* const* argv, std::span<const CollectorFlag> collectors = {});

// The process-wide flag values: the defaults until the parse step (or
// ParseFlagsOrExit) stores the parsed ones.
Flags& flags();

}  // namespace corvane::config
