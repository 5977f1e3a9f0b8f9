// Helpers for the expose-step tests: a scoped time zone, the status tool's
// time layout, and picking the one log record with a message.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include "logger/capture.h"

namespace corvane::metrics::testing {

// Sets TZ for the scope and restores the previous setting afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    if (const char* old = ::getenv("TZ")) previous_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTZ() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

 private:
  std::optional<std::string> previous_;
};

// `t` in the status tool's layout ("Tue Mar  5 08:07:06 2024"), in UTC.
inline std::string toolTimeUTC(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return buf;
}

// The single record with `message`; a failed expectation (and an empty
// record) when there is none or more than one.
inline logger::CapturedRecord oneRecord(const logger::Capture& cap, std::string_view message) {
  auto found = cap.find(message);
  EXPECT_EQ(found.size(), 1u) << "records with message \"" << message << "\"";
  if (found.size() != 1) return {logger::Level::Trace, std::string(message), {}};
  return found.front();
}

// The kind of a field, or nullopt when the record lacks it.
inline std::optional<logger::Kind> kindOf(const logger::CapturedRecord& r, std::string_view key) {
  const auto* f = r.field(key);
  if (f == nullptr) return std::nullopt;
  return f->kind;
}

}  // namespace corvane::metrics::testing
