/*
 * Holds the running totals between the listener's thread, which adds to them, and scrapes, which
 * read them. A received message is decoded, read as an event, and ends in either countEvent or
 * countMalformed. Each counting method takes mu_ itself, so none may be called with the lock
 * already held.
 */
#include "collectors/alerts/counts.h"

#include "collectors/alerts/catalogue.h"
#include "exposition/sample.h"
#include "logger/logger.h"

namespace corvane::collectors::alerts {

namespace {

// Each kind's counter family, by Kind.
constexpr std::array<exposition::DescPtr AlertsDescs::*, kKinds> kFamilyOf = {
    &AlertsDescs::resourceOperations, &AlertsDescs::nodeChanges, &AlertsDescs::fencing,
    &AlertsDescs::attributeChanges};

// The index is Kind's numeric value, so kFamilyOf, kKindNames and the enum must keep the same
// order.
const exposition::DescPtr& familyDesc(std::size_t kind) { return alertsFamilies().descs.*kFamilyOf[kind]; }

}  // namespace

EventCounts::EventCounts(std::size_t seriesLimit) : seriesLimit_(seriesLimit) {
  // Besides showing zeros, this fixes the reasons that can be counted: countMalformed and
  // countRefused only add to entries that exist, so a new reason must be entered here first.
  for (auto reason : kMalformedReasons) malformed_.emplace(reason, 0);
  refused_.emplace(kSenderReason, 0);
}

// Decoding runs without the lock, so a scrape never waits for it.
void EventCounts::countMessage(std::string_view bytes, double receivedAt) {
  const auto decoded = alert_event::decodeMessage(bytes);
  if (!decoded.reason.empty()) return countMalformed(decoded.reason);
  const auto reading = readEvent(decoded.message, receivedAt);
  if (!reading.reason.empty()) return countMalformed(reading.reason);
  countEvent(reading.event);
}

void EventCounts::countEvent(const Event& event) {
  const auto kind = static_cast<std::size_t>(event.kind);
  std::lock_guard lock(mu_);
  Family& family = families_[kind];
  // Events may arrive out of order: after one at 100, one at 90 leaves the time at 100. This comes
  // before the limit check, so events that overflow move it too.
  family.last = family.last ? std::max(*family.last, event.timestamp) : event.timestamp;
  // Known series are looked up before the limit is checked, so a full family keeps counting them.
  // With a limit of 2 and series A and B held, another A adds to A, while C goes to overflow.
  if (auto it = family.series.find(event.labels); it != family.series.end()) {
    it->second += 1;
    return;
  }
  if (family.series.size() < seriesLimit_) {
    family.series.emplace(event.labels, 1);
    return;
  }
  if (family.overflow == 0) {
    LOG_WARN("An event family reached its series limit; events of new series are not counted",
             {{"family", familyDesc(kind)->fqName()}, {"limit", static_cast<std::int64_t>(seriesLimit_)}});
  }
  family.overflow += 1;
}

void EventCounts::countMalformed(std::string_view reason) {
  std::lock_guard lock(mu_);
  // The reasons are a fixed set; an unknown one would be a programming fault.
  if (auto it = malformed_.find(reason); it != malformed_.end()) it->second += 1;
}

void EventCounts::countRefused(std::string_view reason) {
  std::lock_guard lock(mu_);
  if (auto it = refused_.find(reason); it != refused_.end()) it->second += 1;
}

void EventCounts::listening(double since) {
  std::lock_guard lock(mu_);
  listenStart_ = since;
}

void EventCounts::expose(exposition::MetricSink& out) const {
  const auto& descs = alertsFamilies().descs;
  exposition::Samples samples;
  {
    // One lock over all families makes the scrape a picture of a single moment. It is released
    // before SendAll, so a slow sink does not hold up the listener.
    std::lock_guard lock(mu_);
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
      const Family& family = families_[kind];
      for (const auto& [labels, value] : family.series) {
        samples.push_back(exposition::MustNewConstCounter(familyDesc(kind), value, labels));
      }
      // A kind has no time until its first event, whereas its overflow count is sent from the
      // start.
      if (family.last) {
        samples.push_back(
            exposition::MustNewConstGauge(descs.lastTimestamp, *family.last, {std::string(kKindNames[kind])}));
      }
      samples.push_back(
          exposition::MustNewConstCounter(descs.seriesOverflow, family.overflow, {familyDesc(kind)->fqName()}));
    }
    for (const auto& [reason, value] : malformed_) {
      samples.push_back(exposition::MustNewConstCounter(descs.malformed, value, {reason}));
    }
    for (const auto& [reason, value] : refused_) {
      samples.push_back(exposition::MustNewConstCounter(descs.refused, value, {reason}));
    }
    if (listenStart_) samples.push_back(exposition::MustNewConstGauge(descs.listenStart, *listenStart_, {}));
  }
  out.SendAll(std::move(samples));
}

}  // namespace corvane::collectors::alerts
