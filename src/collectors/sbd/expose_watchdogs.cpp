/*
 * Publishes the configured watchdog settings and what the kernel tells of each of its watchdogs.
 * The settings go out first, as they do not depend on the kernel's list; without a list nothing
 * more is sent. Otherwise selectedWatchdog picks at most one entry by its index, and the loop
 * marks that entry.
 */
#include "collectors/sbd/catalogue.h"
#include "collectors/sbd/collector.h"
#include "utils/utf8.h"

namespace corvane::collectors::sbd {

void exposeWatchdogs(exposition::MetricSink& out, const SbdConfig& config,
                     const std::optional<std::vector<KernelWatchdog>>& watchdogs, DataWarnings& warnings) {
  const SbdDescs& d = sbdFamilies().descs;
  // What systemd hands sbd may be any bytes; a label takes UTF-8 only.
  if (utils::ValidUtf8(config.watchdogDevice) && utils::ValidUtf8(config.delayStart) &&
      utils::ValidUtf8(config.timeoutAction)) {
    out.Send(exposition::MustNewConstGauge(d.configInfo, 1,
                                           {config.watchdogDevice, config.delayStart, config.timeoutAction}));
  } else {
    warnings.warn("config info", "SBD's watchdog settings are not valid UTF-8, left out");
  }
  if (!watchdogs) return;
  const auto selected = selectedWatchdog(config.watchdogDevice, *watchdogs);
  for (std::size_t i = 0; i < watchdogs->size(); ++i) {
    const KernelWatchdog& w = (*watchdogs)[i];
    // An unknown timeout gives no sample, not a 0.
    if (w.timeoutSeconds) {
      out.Send(exposition::MustNewConstGauge(d.kernelWatchdogTimeout, static_cast<double>(*w.timeoutSeconds),
                                             {w.device}));
    }
    if (utils::ValidUtf8(w.identity) && utils::ValidUtf8(w.state)) {
      out.Send(exposition::MustNewConstGauge(d.kernelWatchdogInfo, 1, {w.device, w.identity, w.state}));
    } else {
      warnings.warn("identity " + w.device, "Kernel watchdog's identity or state is not valid UTF-8, left out",
                    {{"device", w.device}});
    }
    // An empty selected equals no index, so when nothing matches the configured path every
    // watchdog reports 0.
    out.Send(exposition::MustNewConstGauge(d.kernelWatchdogSelected, selected == i ? 1 : 0, {w.device}));
  }
}

}  // namespace corvane::collectors::sbd
