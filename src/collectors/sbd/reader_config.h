// SBD's configuration file (/etc/default/sbd, /etc/sysconfig/sbd): the
// variables the sbd service reads from it, in the environment-file syntax
// systemd and the init scripts both accept. Only SBD_DEVICE and
// SBD_WATCHDOG_TIMEOUT matter here; every other variable is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace corvane::collectors::sbd {

struct SbdConfig {
  // SBD_DEVICE split at ';', each path trimmed as sbd trims it; empty:
  // diskless SBD (watchdog only).
  std::vector<std::string> devices;
  // SBD_WATCHDOG_TIMEOUT in seconds, when set.
  std::optional<std::int64_t> watchdogTimeoutSeconds;
};

// Parses the file's text. Errors name the line: an unterminated quote, a
// line that is no assignment, a watchdog timeout that is no number.
utils::Result<SbdConfig> parseSbdConfig(std::string_view text);

struct SbdConfigFile {
  // False when the file does not exist: SBD is not in use on this node.
  bool present = false;
  SbdConfig config;
  utils::Error err;
};

// Reads and parses the file at `path`.
SbdConfigFile readSbdConfig(const std::string& path);

}  // namespace corvane::collectors::sbd
