/*
 * Builds the table of the collector's metric families once and hands out the same object on each
 * call. A row ties a descriptor field of SbdDescs to the parts of its name, its label names and
 * its help text. The collector reports the catalogue half as its families, and a new family needs
 * both a field in the struct and a row here.
 */
#include "collectors/sbd/catalogue.h"

#include <string>
#include <vector>

namespace corvane::collectors::sbd {

const kit::DeclaredFamilies<SbdDescs>& sbdFamilies() {
  // A local static is initialised by one thread while others wait, so concurrent first calls still
  // build a single table.
  static const auto families = [] {
    using D = SbdDescs;
    // Shared by the rows whose only label is the device; in the kernel_watchdog rows that label
    // stands for a watchdog, not an SBD device.
    const std::vector<std::string> device{"device"};
    // Rows name their field by member pointer, so their order does not have to follow the struct.
    return kit::DeclareFamilies<D>(
        "sbd",
        {
            {&D::configuredDevices, "", "configured_devices", {},
             "Number of SBD devices in SBD's configuration; 0 is diskless SBD."},
            {&D::watchdogTimeout, "", "watchdog_timeout_seconds", {},
             "SBD_WATCHDOG_TIMEOUT of SBD's configuration, when set."},
            {&D::deviceReadable, "device", "readable", device, "Whether the SBD device could be opened and read."},
            {&D::deviceHeaderValid, "device", "header_valid", device,
             "Whether the SBD device holds a valid SBD header and all the slots it names."},
            {&D::deviceWatchdogTimeout, "device", "watchdog_timeout_seconds", device,
             "Watchdog timeout in the SBD device's header."},
            {&D::deviceMsgwaitTimeout, "device", "msgwait_timeout_seconds", device,
             "Msgwait timeout in the SBD device's header."},
            {&D::deviceAllocateTimeout, "device", "allocate_timeout_seconds", device,
             "Allocate timeout in the SBD device's header."},
            {&D::deviceLoopTimeout, "device", "loop_timeout_seconds", device,
             "Loop timeout in the SBD device's header."},
            {&D::deviceSlots, "device", "slots", device, "Number of node slots on the SBD device."},
            {&D::deviceSlotsAllocated, "device", "slots_allocated", device,
             "Number of node slots allocated to a node on the SBD device."},
            {&D::slotMessage, "slot", "message", {"device", "node", "message"},
             "Whether the message of this kind is in the node's slot on the SBD device; clear means none."},
            {&D::configInfo, "config", "info", {"watchdog_device", "delay_start", "timeout_action"},
             "SBD_WATCHDOG_DEV, SBD_DELAY_START and SBD_TIMEOUT_ACTION as sbd reads them, defaults where unset; "
             "always 1."},
            {&D::kernelWatchdogTimeout, "kernel_watchdog", "timeout_seconds", device,
             "Timeout of the kernel watchdog, where its driver provides it."},
            {&D::kernelWatchdogInfo, "kernel_watchdog", "info", {"device", "identity", "state"},
             "Identity and state of the kernel watchdog, empty where its driver provides none; always 1."},
            {&D::kernelWatchdogSelected, "kernel_watchdog", "selected", device,
             "Whether SBD_WATCHDOG_DEV names this kernel watchdog."},
        });
  }();
  // The reference stays valid until the program exits, so callers may keep it.
  return families;
}

}  // namespace corvane::collectors::sbd
