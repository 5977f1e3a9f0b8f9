/*
 * Turns the parsed configuration and the outcome of each device read into gauges. Every device
 * with a usable path gets its readable and header-valid samples; only a valid one goes on to the
 * header values, the slot count and the slots' messages. What cannot become a label is warned
 * about and left out, and the loop goes on with the next slot or device.
 */
#include <cstdint>
#include <set>

#include "collectors/sbd/catalogue.h"
#include "collectors/sbd/collector.h"
#include "logger/logger.h"
#include "utils/utf8.h"

namespace corvane::collectors::sbd {

namespace {

// A header value published per device: the family and the header field.
struct HeaderValue {
  exposition::DescPtr SbdDescs::*desc;
  std::uint32_t SbdHeader::*field;
};

// The loop in exposeSbd sends one gauge per row through these member pointers, so a further 32-bit
// header field needs only a row here.
const HeaderValue kHeaderValues[] = {
    {&SbdDescs::deviceWatchdogTimeout, &SbdHeader::watchdogTimeout},
    {&SbdDescs::deviceMsgwaitTimeout, &SbdHeader::msgwaitTimeout},
    {&SbdDescs::deviceAllocateTimeout, &SbdHeader::allocateTimeout},
    {&SbdDescs::deviceLoopTimeout, &SbdHeader::loopTimeout},
    {&SbdDescs::deviceSlots, &SbdHeader::slots},
};

}  // namespace

void exposeSbd(exposition::MetricSink& out, const SbdConfig& config, const std::vector<DeviceOutcome>& devices,
               DataWarnings& warnings) {
  const SbdDescs& d = sbdFamilies().descs;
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
    // An unreadable device reports 0 for both gauges, and decoded.value is used only when this
    // holds.
    const bool valid = device.readable && !device.decoded.err;
    out.Send(exposition::MustNewConstGauge(d.deviceReadable, device.readable ? 1 : 0, {path}));
    out.Send(exposition::MustNewConstGauge(d.deviceHeaderValid, valid ? 1 : 0, {path}));
    if (!valid) continue;
    const SbdDevice& sbd = device.decoded.value;
    for (const HeaderValue& v : kHeaderValues) {
      out.Send(exposition::MustNewConstGauge(d.*v.desc, static_cast<double>(sbd.header.*v.field), {path}));
    }
    // Counts every decoded slot, including those the loop below leaves out.
    out.Send(exposition::MustNewConstGauge(d.deviceSlotsAllocated, static_cast<double>(sbd.slots.size()), {path}));
    std::set<std::string> seen;
    for (const SbdSlot& slot : sbd.slots) {
      // A second slot of the same name would repeat the label set of path, node and kind. The set
      // is made anew per device, so one node may appear on several devices.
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
      // Only warns: the slot still gets its samples below, all of them 0, since no known kind
      // matches.
      if (slot.message < 0 || slot.message >= static_cast<int>(kMessageNames.size())) {
        warnings.warn("kind " + path + " " + slot.node + " " + std::to_string(slot.message),
                      "SBD slot holds a message of unknown kind",
                      {{"device", path}, {"node", slot.node}, {"message", slot.message}});
      }
      // One sample per known kind: message 0 gives 1 for kMessageNames[0] and 0 for the rest.
      for (std::size_t kind = 0; kind < kMessageNames.size(); ++kind) {
        const double value = slot.message == static_cast<int>(kind) ? 1 : 0;
        out.Send(exposition::MustNewConstGauge(d.slotMessage, value, {path, slot.node, std::string(kMessageNames[kind])}));
      }
    }
  }
}

}  // namespace corvane::collectors::sbd
