#include "collectors/crm_mon/status_reuse.h"

#include <utility>

namespace corvane::collectors::crm_mon {

std::string reuseKey(const std::string& cibVersion, std::optional<std::uint64_t> ringsInstalled) {
  // The version's last field is length-prefixed, so nothing after it can
  // make two keys alike.
  if (!ringsInstalled) return cibVersion;
  return cibVersion + " rings " + std::to_string(*ringsInstalled);
}

std::optional<StatusReuse::Kept> StatusReuse::reusable(const std::string& version, Clock::time_point now) const {
  if (!on()) return std::nullopt;
  std::lock_guard lock(mu_);
  if (!kept_.status || version != version_) return std::nullopt;
  if (now - kept_.readAt >= maxAge_) return std::nullopt;
  return kept_;
}

void StatusReuse::keep(const std::string& version, Clock::time_point askedBy, Clock::time_point started,
                       std::shared_ptr<const CrmMonStruct> status) {
  if (!on() || !status) return;
  std::lock_guard lock(mu_);
  // A run already going when the version was read may show an older CIB.
  if (started < askedBy) return;
  // Runs that overlap end in any order; the newer status stays.
  if (kept_.status && kept_.readAt > started) return;
  version_ = version;
  kept_ = {std::move(status), started};
}

void StatusReuse::forget() {
  std::lock_guard lock(mu_);
  version_.clear();
  kept_ = {};
}

}  // namespace corvane::collectors::crm_mon
