// Sets TZ for a scope, so tests of local-time texts do not depend on the
// machine's zone.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace corvane::collectors::crm_mon::testing {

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

}  // namespace corvane::collectors::crm_mon::testing
