// Settings: the exporter settings of the configuration file, stored at
// start-up and read by nothing else.
#pragma once

#include <string>

namespace corvane::config {

struct Settings {
  std::string ScrapeUri;
  bool Insecure = false;
};

}  // namespace corvane::config
