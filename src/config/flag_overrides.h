// The toolkit's flags that stand for keys of the configuration file: given,
// each replaces its key's value, as a collector's flag replaces its key.
#pragma once

#include "config/exporter_config.h"
#include "config/flags.h"

namespace corvane::config {

// --web.telemetry-path and --web.max-requests over metricsPath and
// max_requests. --log.level names a level the key cannot (error), so the
// logging set-up reads it; the listen flags have no key to replace, and the
// HTTP server's set-up reads them.
void applyFlagOverrides(const Flags& flags, exporter::Config& target);

}  // namespace corvane::config
