// StatusReuse: when a scrape may take the status of the last crm_mon run
// instead of running the tool again. Nearly all crm_mon prints is computed
// from the CIB, whose version (cib_version.h) moves with every change; a
// status is kept with the version asked for before its run and is taken
// again only while the CIB still has that version and the status is younger
// than the maximum age. The key a status is kept with is the CIB's version
// and, where Corosync answers, its count of rings installed (reuseKey), so a
// node that Corosync sees leave or join forces a run before the CIB says so.
// The age bounds what neither carries: the fence history, fail counts whose
// failure-timeout expires.
//
// A status is kept only when its run started after the version query
// returned, so it shows the CIB at that version or later: a run that was
// already going when the query was made is used, but not kept. A failed run
// forgets what was kept. The caller passes the time, so the decision is a
// plain function of its inputs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "collectors/crm_mon/decode_struct.h"

namespace corvane::collectors::crm_mon {

// The key of a status: the CIB's version, and the count of rings Corosync
// installed when it answered. A count that appears or goes changes the key
// as a changed count does; with Corosync never answering the key is the
// version alone.
std::string reuseKey(const std::string& cibVersion, std::optional<std::uint64_t> ringsInstalled);

class StatusReuse {
 public:
  using Clock = std::chrono::steady_clock;

  // A kept status and when it was read (its run's start).
  struct Kept {
    std::shared_ptr<const CrmMonStruct> status;
    Clock::time_point readAt;
  };

  // Zero or less: never reuse.
  explicit StatusReuse(std::chrono::nanoseconds maxAge) : maxAge_(maxAge) {}

  bool on() const { return maxAge_ > std::chrono::nanoseconds::zero(); }

  // `version` is a key (reuseKey).
  // The kept status if it was kept with `version` and is younger than the
  // maximum age at `now`.
  std::optional<Kept> reusable(const std::string& version, Clock::time_point now) const;
  // A successful run that started at `started` read `status`; the CIB had
  // `version` when the query returned before `askedBy`.
  void keep(const std::string& version, Clock::time_point askedBy, Clock::time_point started,
            std::shared_ptr<const CrmMonStruct> status);
  // A run failed: the next scrape runs the tool.
  void forget();

 private:
  const std::chrono::nanoseconds maxAge_;
  mutable std::mutex mu_;
  std::string version_;
  Kept kept_;
};

}  // namespace corvane::collectors::crm_mon
