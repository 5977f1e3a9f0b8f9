// The alerts collector's counters: written by the listener as events
// arrive, read by scrapes as a snapshot, under one lock. Bounded: each
// event family holds at most `seriesLimit` series; an event that would add
// one more is counted in the overflow family instead, and the first such
// event of a family is logged at warn.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alert_event/decode.h"
#include "collectors/alerts/event.h"
#include "exposition/sink.h"

namespace corvane::collectors::alerts {

// A connection that sent no message within the listener's time for one.
inline constexpr std::string_view kTimeoutReason = "timeout";
// A sender that is not the account Pacemaker runs alert agents as.
inline constexpr std::string_view kSenderReason = "sender";

// Every reason the malformed family has, shown at zero until it happens.
inline constexpr std::array<std::string_view, 8> kMalformedReasons = {
    alert_event::reason::kOversized, alert_event::reason::kHeader, alert_event::reason::kField,
    alert_event::reason::kEncoding,  reason::kMissingField,        reason::kKind,
    reason::kLabelLength,            kTimeoutReason};

inline constexpr std::size_t kDefaultSeriesLimit = 10'000;

class EventCounts {
 public:
  explicit EventCounts(std::size_t seriesLimit = kDefaultSeriesLimit);

  // Decodes and counts one received message: as an event, or as malformed.
  void countMessage(std::string_view bytes, double receivedAt);
  void countEvent(const Event& event);
  void countMalformed(std::string_view reason);
  void countRefused(std::string_view reason);
  // From now on events can arrive: shown as the listen start time.
  void listening(double since);

  // Sends every family's samples as they are now.
  void expose(exposition::MetricSink& out) const;

 private:
  struct Family {
    std::map<std::vector<std::string>, double> series;
    std::optional<double> last;
    double overflow = 0;
  };

  const std::size_t seriesLimit_;
  mutable std::mutex mu_;
  std::array<Family, kKinds> families_;
  std::map<std::string, double, std::less<>> malformed_;
  std::map<std::string, double, std::less<>> refused_;
  std::optional<double> listenStart_;
};

}  // namespace corvane::collectors::alerts
