// Config: how the configured logging phase writes, as read from the `log`
// mapping of the configuration file.
#pragma once

#include <chrono>
#include <string>

namespace corvane::logger {

struct Config {
  std::string Level = "debug";
  std::string LogPath = "/var/log/exporter.log";
  // A size with unit, parsed when logging is set up.
  std::string MaxSize = "10MB";
  std::chrono::nanoseconds MaxAge = std::chrono::hours(168);
};

}  // namespace corvane::logger
