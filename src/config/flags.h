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
#include <string_view>
#include <vector>

namespace corvane::config {

inline constexpr const char* kDefaultConfigPath = "/etc/vornak/corvane.yaml";

// How an option of a collector is written, in its flag and in its mapping
// under `collectors:`.
enum class OptionKind { Text, Duration, Size, List, Switch };

// One setting a collector owns: the key `collectors.NAME.KEY` of the
// configuration file and the flag --collector.NAME.KEY-WITH-DASHES, both
// from its row.
struct CollectorOption {
  // snake_case; the flag spells it in kebab-case.
  std::string key{};
  OptionKind kind = OptionKind::Text;
  std::string help{};
  // Shown in the usage text and the man page.
  std::string defaultText{};
  // The flat top-level key it replaces, still accepted; empty: none.
  std::string oldKey{};
};

// A collector that gets --[no-]collector.NAME and its options' flags, from its row.
struct CollectorFlag {
  std::string name;
  bool defaultEnabled = true;
  std::vector<CollectorOption> options{};
};

// "collector.crm_mon.output-limit" for the key output_limit of crm_mon.
std::string OptionFlagName(std::string_view collector, std::string_view key);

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
  // --collector.NAME.OPTION as given, by collector name and then by the
  // option's key; the text as written (a switch's is "true" or "false"),
  // decoded and checked by the collector's row at set-up.
  std::map<std::string, std::map<std::string, std::string>> collectorOptions;

  // The toolkit's flags, each over its key of --config when given.
  // --web.listen-address, every one given, in order; empty: address and port of --config.
  std::vector<std::string> listenAddresses;
  // --web.systemd-socket: listen on the sockets systemd passes instead.
  bool systemdSocket = false;
  std::optional<std::string> telemetryPath;  // over metricsPath
  std::optional<std::int64_t> maxRequests;   // over max_requests
  std::optional<std::string> logLevel;       // over log.level; a name logger::FlagLevel knows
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
