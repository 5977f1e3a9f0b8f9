// Config of the exporter: the common configuration of the server (logging,
// listen address and port, metrics path, web configuration file), built-in
// defaults first and then overridden by the configuration file.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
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

  // Taken off the scraper's timeout; checked when the HTTP server is set up.
  std::chrono::nanoseconds ScrapeTimeoutOffset = std::chrono::milliseconds(500);
  // Requests of the metrics path, /xml and /html in progress at once.
  int MaxRequests = 40;
  // Connections holding a partial request head or handshake at once; while
  // that many do, new ones are closed at accept.
  int MaxConnections = 256;
  // The mappings under `collectors:`, by collector name, as written; each is
  // decoded by its collector's row at set-up, which knows the names and keys.
  std::map<std::string, YAML::Node> Collectors;

  // The flat keys the collectors' settings had before each collector got its
  // own mapping, still accepted: a collector's row reads them when its own
  // key and flag are not given. Their defaults are the collectors' own.
  std::chrono::nanoseconds CrmMonTimeout = std::chrono::seconds(30);
  // A size with unit, like the log's max_size.
  std::string CrmMonOutputLimit = "128MiB";
  bool ShareToolRuns = true;
  // The sections of every collector, by name; absent: every one.
  std::optional<std::vector<std::string>> ExposedSections;
  std::string DrbdsetupPath = "/usr/sbin/drbdsetup";
  std::string SbdConfigFile = "/etc/default/sbd";
  // The top-level keys the file gave a value, so a row can tell a flat key
  // written out from one left at its default.
  std::set<std::string> GivenKeys;
};

}  // namespace corvane::exporter
