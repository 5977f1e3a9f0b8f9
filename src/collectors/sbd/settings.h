// What an sbd collector is built with, and its options.
#pragma once

#include <string>
#include <vector>

#include "collector_kit/options.h"
#include "collectors/sbd/watchdogs.h"
#include "config/exporter_config.h"
#include "config/flags.h"
#include "utils/error.h"

namespace corvane::collectors::sbd {

struct SbdSettings {
  // SBD's configuration file, naming the devices: collectors.sbd.config_file
  // (of old sbd_config_file). Debian's path; RHEL and SUSE keep it in
  // /etc/sysconfig/sbd.
  std::string configFile = exporter::Config{}.SbdConfigFile;
  // Where the kernel lists its watchdogs; no option sets it, tests point it elsewhere.
  std::string watchdogClass = kWatchdogClass;
};

// sbd's options: config_file.
const std::vector<config::CollectorOption>& sbdOptions();

// The row's decoder; its settings are an SbdSettings.
utils::Error decodeSbdOptions(const kit::OptionInputs& in, kit::CollectorOptions& out);

}  // namespace corvane::collectors::sbd
