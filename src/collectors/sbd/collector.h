// The sbd sub-collector: the SBD devices named in SBD's configuration file,
// each read directly (never written), with their header's timeouts and the
// message waiting in every allocated slot; the configuration's watchdog,
// start delay and timeout action; and the kernel's watchdogs (never opened),
// with the one SBD_WATCHDOG_DEV names. No configuration file means SBD is not
// in use here: no samples, and success. An unreadable or invalid device is
// shown by its samples and never hides the others; no watchdog class in sysfs
// leaves out the watchdog families only. Only a configuration file that
// cannot be read or parsed fails the collector.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collector_kit/pacemaker_collector.h"
#include "collectors/sbd/decode.h"
#include "collectors/sbd/reader_config.h"
#include "collectors/sbd/watchdogs.h"
#include "exposition/sink.h"
#include "collector_kit/failure_log.h"
#include "utils/error.h"

namespace corvane::collectors::sbd {

using kit::DataWarnings;
using kit::FailureLog;

// The framework's names this collector is written against.
using kit::Collector;
using kit::CollectorInputs;

// What one configured device showed on this scrape.
struct DeviceOutcome {
  std::string path;
  bool readable = false;
  // Header, slots and mailboxes, or why they are not valid.
  utils::Result<SbdDevice> decoded;
};

// The expose step: samples of the configuration and of every device, in
// configuration order, for the families of the catalogue (catalogue.h). What it leaves out of odd data goes to `warnings`.
void exposeSbd(exposition::MetricSink& out, const SbdConfig& config, const std::vector<DeviceOutcome>& devices,
               DataWarnings& warnings);

// The expose step of the configuration's watchdog facts and of the kernel's
// watchdogs (none: no such samples), in their number's order.
void exposeWatchdogs(exposition::MetricSink& out, const SbdConfig& config,
                     const std::optional<std::vector<KernelWatchdog>>& watchdogs, DataWarnings& warnings);

// The factory of the "sbd" row: the configuration file is its settings'
// (settings.h). Never fails.
utils::Result<std::shared_ptr<Collector>> NewSbdCollector(const CollectorInputs& inputs);

}  // namespace corvane::collectors::sbd
