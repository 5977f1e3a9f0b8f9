/*
 * Counts new misses by walking the ring from slot 0 until the newest one already known. read adds
 * to the tally only after slot 0 has been read again with the same time, so a ring seen to shift
 * meanwhile is walked afresh instead of being counted.
 */
#include "collectors/corosync/schedule_misses.h"

#include <string>

namespace corvane::collectors::corosync {

namespace {

constexpr unsigned kSlots = 10;
// A miss arriving while the ring is read moves its slots; the read is made
// again, and after this many attempts left to the next scrape.
constexpr int kAttempts = 3;

std::string slotKey(unsigned slot, const char* field) {
  return "stats.schedmiss." + std::to_string(slot) + "." + field;
}

}  // namespace

std::optional<ScheduleMisses> ScheduleMissTally::current() const {
  if (!newest_ && seen_ == 0) return std::nullopt;
  return ScheduleMisses{newest_, seen_};
}

utils::Result<std::optional<ScheduleMisses>> ScheduleMissTally::read(Libraries& libraries) {
  auto timestamp = [&](unsigned slot) { return libraries.cmapNumber(CmapMap::Stats, slotKey(slot, "timestamp")); };
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const auto first = timestamp(0);
    if (first.err) return {std::nullopt, first.err};
    if (!first.value) {
      // Forgetting the newest miss makes each filled slot of a later ring count as new; seen_ is
      // kept.
      newest_.reset();
      return {current(), {}};
    }
    // Nothing new: one call.
    if (newest_ && *first.value == newest_->timestampMilliseconds) return {current(), {}};

    unsigned fresh = 1;
    for (unsigned slot = 1; slot < kSlots; ++slot) {
      const auto older = timestamp(slot);
      if (older.err) return {std::nullopt, older.err};
      // With 100 known and the ring holding 130, 120, 100, the walk stops at slot 2 and fresh is
      // 2.
      if (!older.value || (newest_ && *older.value == newest_->timestampMilliseconds)) break;
      ++fresh;
    }
    const auto delay = libraries.cmapNumber(CmapMap::Stats, slotKey(0, "delay"));
    if (delay.err) return {std::nullopt, delay.err};
    const auto again = timestamp(0);
    if (again.err) return {std::nullopt, again.err};
    // A missing delay is retried like a changed time.
    if (!delay.value || again.value != first.value) continue;
    seen_ += fresh;
    newest_ = ScheduleMiss{*first.value, *delay.value};
    return {current(), {}};
  }
  return {current(), {}};
}

}  // namespace corvane::collectors::corosync
