/*
 * Declares the collector's single option and decodes it into an SbdSettings, whose member
 * initialisers supply the option's default text and the watchdogClass left unset here.
 */
#include "collectors/sbd/settings.h"

namespace corvane::collectors::sbd {

const std::vector<config::CollectorOption>& sbdOptions() {
  static const std::vector<config::CollectorOption> options{
      {.key = "config_file",
       .kind = config::OptionKind::Text,
       .help = "SBD's configuration file, naming the SBD devices; no such file: SBD is not in use",
       .defaultText = SbdSettings{}.configFile,
       .oldKey = "sbd_config_file"},
  };
  return options;
}

utils::Error decodeSbdOptions(const kit::OptionInputs& in, kit::CollectorOptions& out) {
  // The key must stay the same as the one declared in sbdOptions.
  out.settings = SbdSettings{.configFile = in.pick("config_file", in.config.SbdConfigFile).value};
  return {};
}

}  // namespace corvane::collectors::sbd
