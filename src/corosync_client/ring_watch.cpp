/*
 * Hands a single cmap read to a Worker and flattens its outcome into an optional, so a missing
 * key, a failed read and a missed deadline all reach the caller as nothing.
 */
#include "corosync_client/ring_watch.h"

#include <algorithm>

namespace corvane::corosync_client {

const char* const kRingsInstalledKey = "stats.srp.operational_entered";

namespace {

utils::Result<std::optional<std::uint64_t>> readRings(Libraries& libraries) {
  auto got = libraries.cmapNumber(CmapMap::Stats, kRingsInstalledKey);
  if (got.err) return {std::nullopt, got.err};
  // A missing key is returned without an error, so the worker keeps its handles open.
  if (!got.value) return {std::nullopt, {}};
  return {static_cast<std::uint64_t>(*got.value), {}};
}

}  // namespace

RingWatch::RingWatch(std::unique_ptr<Libraries> libraries, std::chrono::nanoseconds wait)
    : wait_(wait), worker_(std::move(libraries), readRings) {}

std::optional<std::uint64_t> RingWatch::read(std::chrono::steady_clock::time_point deadline) {
  const auto bounded = std::min(deadline, std::chrono::steady_clock::now() + wait_);
  auto got = worker_.read(bounded);
  if (got.err) return std::nullopt;
  return got.value;
}

}  // namespace corvane::corosync_client
