// Small pieces the expose steps share: the one place a gauge sample is built
// and sent, the 1/0 form of booleans, the failure value logged by a failure
// boundary and statistics as a log map; the steps log their closing line
// through utils::ScopeExit.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "exposition/sample.h"
#include "exposition/sink.h"
#include "logger/logger.h"
#include "utils/error.h"
#include "utils/scope_exit.h"

namespace corvane::collectors::crm_mon {

// Builds a constant gauge and sends it; throws what building or sending throws.
inline void sendGauge(exposition::MetricSink& ch, const exposition::DescPtr& desc, double value,
                      exposition::LabelValues labelValues) {
  ch.Send(exposition::MustNewConstGauge(desc, value, std::move(labelValues)));
}

inline double gaugeValue(bool b) { return b ? 1.0 : 0.0; }

// The `panic` field of a failure boundary's log line.
inline utils::Error panicValue(const std::exception& e) { return utils::Error::New(e.what()); }

// sendGauge inside its own failure boundary, for steps whose samples stand
// alone: decoded texts cannot make a sample fail; should one fail anyway,
// only that sample is lost (after `panicLine` at error level) and the step
// goes on. True if the sample was sent.
inline bool sendGuarded(exposition::MetricSink& ch, const exposition::DescPtr& desc, double value,
                        exposition::LabelValues labelValues, const char* panicLine) {
  try {
    sendGauge(ch, desc, value, std::move(labelValues));
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR(panicLine, {{"panic", panicValue(e)}, {"metric", desc->fqName()}});
    return false;
  }
}

inline logger::Map statsMap(const std::map<std::string, int>& stats) {
  logger::Map out;
  for (const auto& [key, count] : stats) out.emplace_back(key, count);
  return out;
}

// Whole milliseconds since `start`, truncated.
inline std::int64_t elapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace corvane::collectors::crm_mon
