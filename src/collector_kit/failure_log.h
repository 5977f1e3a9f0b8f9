// How the collector framework tells the log that something fails, and warns
// about odd data, without repeating itself on every scrape: a source that
// stays broken, or a value that stays odd, would otherwise fill the log.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "logger/logger.h"

namespace corvane::kit {

// Failures by what fails (`key`: a collector, a device). A line at error
// when one begins, another when its reason changes, and one at info when it
// ends; nothing while the same failure goes on. Safe from many tasks.
class FailureLog {
 public:
  // `key` fails for `reason`; when that is news, `message` is logged at
  // error with `fields`. The message carries the reason, as the line
  // formats print no error fields.
  void failing(const std::string& key, const std::string& reason, std::string_view message,
               logger::Fields fields = {});
  // `key` works; when it failed before, `message` is logged at info.
  void working(const std::string& key, std::string_view message, logger::Fields fields = {});

 private:
  std::mutex mu_;
  std::map<std::string, std::string> reasons_;  // of what fails now
};

// A warning about the data, logged the first time a value shows it: the
// data stays the same from scrape to scrape until someone changes it.
// Safe from many tasks.
class DataWarnings {
 public:
  // At most this many values are remembered; once full, all are forgotten
  // and each is warned of once more, so memory stays bounded however many
  // distinct values the data shows.
  static constexpr std::size_t kRemembered = 256;

  // Logs `message` at warn with `fields` unless `value` was warned of already.
  void warn(std::string_view value, std::string_view message, logger::Fields fields = {});

 private:
  std::mutex mu_;
  std::set<std::string, std::less<>> seen_;
};

}  // namespace corvane::kit
