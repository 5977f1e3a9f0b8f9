// SBD's configuration file (/etc/default/sbd, /etc/sysconfig/sbd): the
// variables the sbd daemon gets from it, read as systemd's EnvironmentFile=
// reads it (env_file.h), then each taken as sbd 1.5 takes it: blanks before a
// value dropped, a value of blanks only as unset, times through Pacemaker's
// crm_get_msec. Every variable not named here is skipped.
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
  // diskless SBD (watchdog only). Each is the string sbd is given, even one
  // it cannot open.
  std::vector<std::string> devices;
  // SBD_WATCHDOG_TIMEOUT in seconds, when set.
  std::optional<std::int64_t> watchdogTimeoutSeconds;
  // SBD_WATCHDOG_DEV; /dev/null means no watchdog.
  std::string watchdogDevice = "/dev/watchdog";
  // SBD_DELAY_START as sbd reads it: "no"; "yes" (msgwait, or twice the
  // watchdog timeout); or a delay in whole seconds, such as "90".
  std::string delayStart = "no";
  // SBD_TIMEOUT_ACTION as given.
  std::string timeoutAction = "flush,reboot";
};

// Parses the file's text. Errors name the line: an unterminated quote, a
// NUL byte or invalid UTF-8 (for which systemd loads nothing), or a watchdog
// timeout that is no time.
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
