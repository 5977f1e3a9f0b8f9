#include "config/flag_overrides.h"

namespace corvane::config {

void applyFlagOverrides(const Flags& flags, exporter::Config& target) {
  if (flags.telemetryPath) target.MetricsPath = *flags.telemetryPath;
  // The parser has kept the value within int.
  if (flags.maxRequests) target.MaxRequests = static_cast<int>(*flags.maxRequests);
}

}  // namespace corvane::config
