/*
 * Declares the collector's single option and decodes it into DrbdSettings, whose own default is
 * also the one declared.
 */
#include "collectors/drbd/settings.h"

namespace corvane::collectors::drbd {

const std::vector<config::CollectorOption>& drbdOptions() {
  static const std::vector<config::CollectorOption> options{
      {.key = "drbdsetup_path",
       .kind = config::OptionKind::Text,
       .help = "DRBD's tool, run on every scrape where the DRBD kernel module is loaded",
       .defaultText = DrbdSettings{}.program,
       .oldKey = "drbdsetup_path"},
  };
  return options;
}

utils::Error decodeDrbdOptions(const kit::OptionInputs& in, kit::CollectorOptions& out) {
  // The key has to stay the same as in drbdOptions(); the run home is left null here.
  out.settings = DrbdSettings{.program = in.pick("drbdsetup_path", in.config.DrbdsetupPath).value};
  return {};
}

}  // namespace corvane::collectors::drbd
