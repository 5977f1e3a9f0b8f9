// Config of the exporter: the common configuration of the server (logging,
// listen address and port, metrics path, web configuration file), built-in
// defaults first and then overridden by the configuration file.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "logger/config.h"

namespace corvane::exporter {

struct Config {
  logger::Config Logging;
  std::string Address = "127.0.0.1";
  int Port = 8080;
  std::string MetricsPath = "/metrics";
  // TLS and basic authentication; empty serves plain HTTP to everyone.
  std::string WebConfigFile;

  // How requests wait for the status tool; checked when the HTTP server is set up.
  std::chrono::nanoseconds CrmMonTimeout = std::chrono::seconds(30);
  std::chrono::nanoseconds ScrapeTimeoutOffset = std::chrono::milliseconds(500);
  // A size with unit, like the log's max_size.
  std::string CrmMonOutputLimit = "128MiB";
  bool ShareToolRuns = true;
  // Requests of the metrics path, /xml and /html in progress at once.
  int MaxRequests = 40;
  // Connections holding a partial request head or handshake at once; while
  // that many do, new ones are closed at accept.
  int MaxConnections = 256;
  // The expose steps a scrape runs, by section name; absent: every one.
  std::optional<std::vector<std::string>> ExposedSections;
  // The DRBD tool, run only on a node with the DRBD kernel module loaded.
  std::string DrbdsetupPath = "/usr/sbin/drbdsetup";
  // SBD's configuration file, naming the SBD devices; Debian's path
  // (RHEL and SUSE keep it in /etc/sysconfig/sbd).
  std::string SbdConfigFile = "/etc/default/sbd";
  // The mappings under `collectors:`, by collector name, as written; each is
  // decoded by its collector's row at set-up, which knows the names and keys.
  std::map<std::string, YAML::Node> Collectors;
};

}  // namespace corvane::exporter
