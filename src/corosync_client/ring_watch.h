// RingWatch: the cheapest sign that Corosync's membership changed, for a
// caller that keeps something only while the membership stands. Every ring
// Corosync installs (a node left or joined, a token was lost and the
// membership formed again) passes through totem's operational state once,
// and Corosync counts those entries in the statistics map
// (stats.srp.operational_entered): one cmap read over handles kept open,
// where the ring id itself would take a quorum notification round.
//
// The count is absent, never an error, when Corosync does not answer: not
// running, the connection refused, or stuck past the wait given. A read
// waits at most `wait` of its deadline, so a stuck Corosync holds up no
// caller for longer, and once a read has outlived it every later one is
// absent at once until it ends (worker.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "corosync_client/libraries.h"
#include "corosync_client/worker.h"

namespace corvane::corosync_client {

class RingWatch {
 public:
  RingWatch(std::unique_ptr<Libraries> libraries, std::chrono::nanoseconds wait);

  // The count of rings installed, or nothing when Corosync does not answer
  // by `deadline` or within the wait.
  std::optional<std::uint64_t> read(std::chrono::steady_clock::time_point deadline);

 private:
  const std::chrono::nanoseconds wait_;
  Worker<std::optional<std::uint64_t>> worker_;
};

// The statistics key read.
extern const char* const kRingsInstalledKey;

}  // namespace corvane::corosync_client
