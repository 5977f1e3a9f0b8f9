/*
 * Declares the metric families of the drbd collector. Each row ties a member of DrbdDescs to a
 * name, its label names and its help text, and marks running totals as counters. Four label lists
 * are shared between the rows, and state families extend one of them by a final label. The result
 * is built once and handed out by reference.
 */
#include "collectors/drbd/catalogue.h"

#include <string>
#include <vector>

namespace corvane::collectors::drbd {

const kit::DeclaredFamilies<DrbdDescs>& drbdFamilies() {
  // The lambda runs once, on the first call; C++ makes the initialization of a local static
  // thread-safe, so concurrent first callers get the same finished object.
  static const auto families = [] {
    using D = DrbdDescs;
    using enum exposition::MetricType;
    using Labels = std::vector<std::string>;
    // Label values are sent without their names, so code that sends a sample must list them in the
    // order given here. Changing an order here means changing the senders too.
    const Labels resource{"resource"};
    const Labels device{"resource", "volume", "minor"};
    const Labels connection{"resource", "peer"};
    const Labels peerDevice{"resource", "peer", "volume"};
    // A state family: one sample per state, the state as the last label.
    const auto with = [](Labels labels, const char* last) {
      // `labels` is a copy, so the shared list stays as it was: with(device, "state") gives
      // resource, volume, minor, state, while `device` keeps three names.
      labels.emplace_back(last);
      return labels;
    };
    // The rows whose names end in _total are the ones marked Counter; keep the two together when
    // adding a row. Families named in bytes need a conversion, as drbdsetup reports KiB: a size of
    // 4 must be sent as 4096. Likewise a resync at 50 percent must be sent as 0.5.
    return kit::DeclareFamilies<D>(
        "drbd",
        {
            {&D::moduleInfo, "kernel", "module_info", {"version"}, "The loaded DRBD kernel module, by version."},
            {&D::resourceRole, "resource", "role", with(resource, "role"),
             "The resource's role on this node: 1 for the current one."},
            {&D::resourceSuspended, "resource", "suspended", resource, "Whether the resource's I/O is suspended."},
            {&D::diskState, "device", "disk_state", with(device, "state"),
             "The local disk's state: 1 for the current one."},
            {&D::sizeBytes, "device", "size_bytes", device, "Size of the device."},
            {&D::readBytes, "device", "read_bytes_total", device, "Data read from the local disk.", Counter},
            {&D::writtenBytes, "device", "written_bytes_total", device, "Data written to the local disk.", Counter},
            {&D::alWrites, "device", "activity_log_writes_total", device, "Updates of the activity log.", Counter},
            {&D::bmWrites, "device", "bitmap_writes_total", device, "Updates of the bitmap.", Counter},
            {&D::upperPending, "device", "upper_pending", device, "Requests from above not yet answered."},
            {&D::lowerPending, "device", "lower_pending", device, "Requests to the local disk not yet answered."},
            {&D::quorum, "device", "quorum", device, "Whether the device has quorum (DRBD 9)."},
            {&D::connectionState, "connection", "state", with(connection, "state"),
             "The connection's state: 1 for the current one."},
            {&D::peerRole, "connection", "peer_role", with(connection, "role"),
             "The peer's role: 1 for the current one."},
            {&D::congested, "connection", "congested", connection,
             "Whether the connection's send buffer is congested."},
            {&D::replicationState, "peer_device", "replication_state", with(peerDevice, "state"),
             "The replication state towards the peer: 1 for the current one."},
            {&D::peerDiskState, "peer_device", "peer_disk_state", with(peerDevice, "state"),
             "The peer's disk state: 1 for the current one."},
            {&D::outOfSyncBytes, "peer_device", "out_of_sync_bytes", peerDevice, "Data that differs from the peer's."},
            {&D::receivedBytes, "peer_device", "received_bytes_total", peerDevice, "Data received from the peer.",
             Counter},
            {&D::sentBytes, "peer_device", "sent_bytes_total", peerDevice, "Data sent to the peer.", Counter},
            {&D::resyncDone, "peer_device", "resync_done_ratio", peerDevice,
             "How far the running resync or verify has come, from 0 to 1."},
        });
  }();
  return families;
}

}  // namespace corvane::collectors::drbd
