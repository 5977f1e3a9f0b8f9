#include "collectors/sbd/reader_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

#include "collectors/sbd/env_file.h"
#include "utils/read_file.h"

namespace corvane::collectors::sbd {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// As sbd splits SBD_DEVICE: at ';', blanks around each path dropped, empty
// entries skipped; a path named twice counts once (its samples would clash).
std::vector<std::string> splitDevices(std::string_view value) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (begin <= value.size()) {
    std::size_t end = value.find(';', begin);
    if (end == std::string_view::npos) end = value.size();
    std::string_view entry = value.substr(begin, end - begin);
    while (!entry.empty() && isSpace(entry.front())) entry.remove_prefix(1);
    while (!entry.empty() && isSpace(entry.back())) entry.remove_suffix(1);
    if (!entry.empty() && std::find(out.begin(), out.end(), entry) == out.end()) out.emplace_back(entry);
    begin = end + 1;
  }
  return out;
}

// A variable as sbd's get_env_option gives it: leading blanks dropped, and
// nothing left means unset.
std::optional<std::string> option(const std::map<std::string, std::string>& vars, const char* name) {
  const auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  std::string_view v = it->second;
  while (!v.empty() && isSpace(v.front())) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

bool startsWithNoCase(std::string_view text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return text.size() >= n && ::strncasecmp(text.data(), prefix, n) == 0;
}

// Pacemaker 2.1's crm_get_msec: a number of "0123456789." (its integer
// part is taken), then a unit by its first letters (seconds when none); -1
// where it reads no time, and less for a number without digits.
long long crmGetMsec(const std::string& text) {
  constexpr const char* kBlanks = " \t\n\r\f";
  const std::size_t numStart = std::min(text.find_first_not_of(kBlanks), text.size());
  const std::size_t numEnd = std::min(text.find_first_not_of("0123456789.", numStart), text.size());
  if (numEnd == numStart) return -1;
  std::string_view units(text);
  units.remove_prefix(std::min(text.find_first_not_of(kBlanks, numEnd), text.size()));
  long long multiplier = 1000, divisor = 1;
  if (startsWithNoCase(units, "ms")) {
    multiplier = 1;
  } else if (startsWithNoCase(units, "us")) {
    multiplier = 1;
    divisor = 1000;
  } else if (startsWithNoCase(units, "s")) {
  } else if (startsWithNoCase(units, "m")) {
    multiplier = 60 * 1000;
  } else if (startsWithNoCase(units, "h")) {
    multiplier = 60 * 60 * 1000;
  } else if (!units.empty() && units.front() != '\n' && units.front() != '\r') {
    return -1;
  }
  const char* begin = text.c_str() + numStart;
  char* end = nullptr;
  errno = 0;
  long long msec = std::strtoll(begin, &end, 10);
  if (errno != 0 && errno != ERANGE) msec = -1;
  if (end == begin) msec = -1;
  if (msec > LLONG_MAX / multiplier) return LLONG_MAX;
  return msec * multiplier / divisor;
}

// crm_is_true.
bool pacemakerTrue(const std::string& v) {
  for (const char* yes : {"true", "on", "yes", "y", "1"}) {
    if (::strcasecmp(v.c_str(), yes) == 0) return true;
  }
  return false;
}

// sbd's reading of SBD_DELAY_START: true, else a delay of whole seconds when above 0.
std::string delayStart(const std::string& v) {
  if (pacemakerTrue(v)) return "yes";
  const long long delay = crmGetMsec(v) / 1000;
  return delay > 0 ? std::to_string(delay) : "no";
}

}  // namespace

utils::Result<SbdConfig> parseSbdConfig(std::string_view text) {
  auto parsed = parseEnvironmentFile(text);
  if (parsed.err) return {{}, parsed.err};
  const auto& vars = parsed.value;
  SbdConfig config;
  if (auto v = option(vars, "SBD_DEVICE")) config.devices = splitDevices(*v);
  if (auto v = option(vars, "SBD_WATCHDOG_TIMEOUT")) {
    // sbd would go on with a timeout of whatever this error value makes.
    const long long msec = crmGetMsec(*v);
    if (msec < 0) return {{}, utils::Error::New("SBD_WATCHDOG_TIMEOUT is not a number of seconds: \"" + *v + "\"")};
    config.watchdogTimeoutSeconds = msec / 1000;
  }
  if (auto v = option(vars, "SBD_WATCHDOG_DEV")) config.watchdogDevice = *v;
  if (auto v = option(vars, "SBD_DELAY_START")) config.delayStart = delayStart(*v);
  if (auto v = option(vars, "SBD_TIMEOUT_ACTION")) config.timeoutAction = *v;
  return {std::move(config), {}};
}

SbdConfigFile readSbdConfig(const std::string& path) {
  SbdConfigFile out;
  auto file = utils::readWholeFile(path);
  if (file.openFailed && file.errnum == ENOENT) return out;
  out.present = true;
  if (file.err) {
    out.err = file.err;
    return out;
  }
  auto parsed = parseSbdConfig(file.text);
  if (parsed.err) {
    out.err = utils::Error::Wrap("parse " + path, parsed.err);
    return out;
  }
  out.config = std::move(parsed.value);
  return out;
}

}  // namespace corvane::collectors::sbd
