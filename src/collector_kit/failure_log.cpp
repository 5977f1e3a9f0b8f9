/*
 * Decides under a mutex whether a log line is news, by comparing it with what was remembered from
 * earlier calls.
 */
#include "collector_kit/failure_log.h"

namespace corvane::kit {

void FailureLog::failing(const std::string& key, const std::string& reason, std::string_view message,
                         logger::Fields fields) {
  std::lock_guard lock(mu_);
  // An existing entry is left alone by try_emplace, so `it->second` still holds the previous
  // reason to compare with the new one.
  auto [it, fresh] = reasons_.try_emplace(key, reason);
  if (!fresh && it->second == reason) return;
  it->second = reason;
  LOG_ERROR(message, fields);
}

void FailureLog::working(const std::string& key, std::string_view message, logger::Fields fields) {
  std::lock_guard lock(mu_);
  if (reasons_.erase(key) == 0) return;
  LOG_INFO(message, fields);
}

void DataWarnings::warn(std::string_view value, std::string_view message, logger::Fields fields) {
  {
    std::lock_guard lock(mu_);
    if (seen_.contains(value)) return;
    if (seen_.size() >= kRemembered) seen_.clear();
    seen_.emplace(value);
  }
  LOG_WARN(message, fields);
}

}  // namespace corvane::kit
