#include <cstdint>
#include <set>

#include "collectors/sbd/collector.h"
#include "logger/logger.h"
#include "utils/utf8.h"

namespace corvane::collectors::sbd {

namespace {

// One family: its descriptor's place, name, labels and help.
struct Family {
  exposition::DescPtr SbdDescs::*field;
  const char* name;
  std::vector<std::string> labels;
  const char* help;
};

// A header value published per device: the family and the header field.
struct HeaderValue {
  exposition::DescPtr SbdDescs::*desc;
  std::uint32_t SbdHeader::*field;
};

const HeaderValue kHeaderValues[] = {
    {&SbdDescs::deviceWatchdogTimeout, &SbdHeader::watchdogTimeout},
    {&SbdDescs::deviceMsgwaitTimeout, &SbdHeader::msgwaitTimeout},
    {&SbdDescs::deviceAllocateTimeout, &SbdHeader::allocateTimeout},
    {&SbdDescs::deviceLoopTimeout, &SbdHeader::loopTimeout},
    {&SbdDescs::deviceSlots, &SbdHeader::slots},
};

}  // namespace

const SbdDescs& sbdDescs() {
  static const SbdDescs descs = [] {
    const std::vector<std::string> device{"device"};
    const Family families[] = {
        {&SbdDescs::configuredDevices, "configured_devices", {},
         "Number of SBD devices in SBD's configuration; 0 is diskless SBD."},
        {&SbdDescs::watchdogTimeout, "watchdog_timeout_seconds", {},
         "SBD_WATCHDOG_TIMEOUT of SBD's configuration, when set."},
        {&SbdDescs::deviceReadable, "device_readable", device, "Whether the SBD device could be opened and read."},
        {&SbdDescs::deviceHeaderValid, "device_header_valid", device,
         "Whether the SBD device holds a valid SBD header and all the slots it names."},
        {&SbdDescs::deviceWatchdogTimeout, "device_watchdog_timeout_seconds", device,
         "Watchdog timeout in the SBD device's header."},
        {&SbdDescs::deviceMsgwaitTimeout, "device_msgwait_timeout_seconds", device,
         "Msgwait timeout in the SBD device's header."},
        {&SbdDescs::deviceAllocateTimeout, "device_allocate_timeout_seconds", device,
         "Allocate timeout in the SBD device's header."},
        {&SbdDescs::deviceLoopTimeout, "device_loop_timeout_seconds", device,
         "Loop timeout in the SBD device's header."},
        {&SbdDescs::deviceSlots, "device_slots", device, "Number of node slots on the SBD device."},
        {&SbdDescs::deviceSlotsAllocated, "device_slots_allocated", device,
         "Number of node slots allocated to a node on the SBD device."},
        {&SbdDescs::slotMessage, "slot_message", {"device", "node", "message"},
         "Whether the message of this kind is in the node's slot on the SBD device; clear means none."},
    };
    SbdDescs d;
    for (const Family& f : families) d.*f.field = exposition::NewDesc("", "sbd", f.name, f.help, f.labels);
    return d;
  }();
  return descs;
}

void exposeSbd(exposition::MetricSink& out, const SbdConfig& config, const std::vector<DeviceOutcome>& devices,
               DataWarnings& warnings) {
  const SbdDescs& d = sbdDescs();
  out.Send(exposition::MustNewConstGauge(d.configuredDevices, static_cast<double>(config.devices.size()), {}));
  if (config.watchdogTimeoutSeconds) {
    out.Send(exposition::MustNewConstGauge(d.watchdogTimeout, static_cast<double>(*config.watchdogTimeoutSeconds), {}));
  }
  for (const DeviceOutcome& device : devices) {
    if (!utils::ValidUtf8(device.path)) {
      warnings.warn("path " + device.path, "SBD device path is not valid UTF-8, left out", {{"device", device.path}});
      continue;
    }
    const auto& path = device.path;
    const bool valid = device.readable && !device.decoded.err;
    out.Send(exposition::MustNewConstGauge(d.deviceReadable, device.readable ? 1 : 0, {path}));
    out.Send(exposition::MustNewConstGauge(d.deviceHeaderValid, valid ? 1 : 0, {path}));
    if (!valid) continue;
    const SbdDevice& sbd = device.decoded.value;
    for (const HeaderValue& v : kHeaderValues) {
      out.Send(exposition::MustNewConstGauge(d.*v.desc, static_cast<double>(sbd.header.*v.field), {path}));
    }
    out.Send(exposition::MustNewConstGauge(d.deviceSlotsAllocated, static_cast<double>(sbd.slots.size()), {path}));
    std::set<std::string> seen;
    for (const SbdSlot& slot : sbd.slots) {
      if (!seen.insert(slot.node).second) {
        // sbd never allocates a name twice; a damaged device might show it.
        warnings.warn("twice " + path + " " + slot.node, "SBD node name in more than one slot, later slots left out",
                      {{"device", path}, {"node", slot.node}, {"slot", static_cast<int>(slot.index)}});
        continue;
      }
      if (!utils::ValidUtf8(slot.node)) {
        warnings.warn("name " + path + " " + slot.node, "SBD slot's node name is not valid UTF-8, left out",
                      {{"device", path}, {"slot", static_cast<int>(slot.index)}});
        continue;
      }
      if (slot.message < 0 || slot.message >= static_cast<int>(kMessageNames.size())) {
        warnings.warn("kind " + path + " " + slot.node + " " + std::to_string(slot.message),
                      "SBD slot holds a message of unknown kind",
                      {{"device", path}, {"node", slot.node}, {"message", slot.message}});
      }
      for (std::size_t kind = 0; kind < kMessageNames.size(); ++kind) {
        const double value = slot.message == static_cast<int>(kind) ? 1 : 0;
        out.Send(exposition::MustNewConstGauge(d.slotMessage, value, {path, slot.node, std::string(kMessageNames[kind])}));
      }
    }
  }
}

}  // namespace corvane::collectors::sbd
