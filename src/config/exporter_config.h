// Config of the exporter: the common configuration of the server (logging,
// listen address and port, metrics path, web configuration file), built-in
// defaults first and then overridden by the configuration file.
#pragma once

#include <string>

#include "logger/config.h"

namespace corvane::exporter {

struct Config {
  logger::Config Logging;
  std::string Address = "127.0.0.1";
  int Port = 8080;
  std::string MetricsPath = "/metrics";
  // TLS and basic authentication; empty serves plain HTTP to everyone.
  std::string WebConfigFile;
};

}  // namespace corvane::exporter
