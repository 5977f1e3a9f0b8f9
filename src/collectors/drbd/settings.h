// What a drbd collector is built with.
#pragma once

#include <memory>
#include <string>

#include "collector_kit/shared_runs.h"
#include "config/exporter_config.h"

namespace corvane::collectors::drbd {

struct DrbdSettings {
  // How the tool is run; null: a run home of its own with the default settings.
  std::shared_ptr<kit::SharedRuns> runs;
  // The configuration key drbdsetup_path.
  std::string program = exporter::Config{}.DrbdsetupPath;
};

}  // namespace corvane::collectors::drbd
