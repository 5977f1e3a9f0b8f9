// What a drbd collector is built with, and its options.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "collector_kit/options.h"
#include "collector_kit/shared_runs.h"
#include "config/exporter_config.h"
#include "config/flags.h"
#include "utils/error.h"

namespace corvane::collectors::drbd {

struct DrbdSettings {
  // How the tool is run; null: a run home of its own with the default settings.
  std::shared_ptr<kit::SharedRuns> runs{};
  // collectors.drbd.drbdsetup_path (of old drbdsetup_path).
  std::string program = exporter::Config{}.DrbdsetupPath;
};

// drbd's options: drbdsetup_path.
const std::vector<config::CollectorOption>& drbdOptions();

// The row's decoder; its settings are a DrbdSettings without the run home.
utils::Error decodeDrbdOptions(const kit::OptionInputs& in, kit::CollectorOptions& out);

}  // namespace corvane::collectors::drbd
