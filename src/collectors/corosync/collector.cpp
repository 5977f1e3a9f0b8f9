#include "collectors/corosync/collector.h"

#include "collectors/corosync/expose.h"
#include "logger/logger.h"

namespace corvane::collectors::corosync {

CorosyncCollector::CorosyncCollector(std::unique_ptr<Libraries> libraries) : reader_(std::move(libraries)) {}

utils::Error CorosyncCollector::Update(exposition::MetricSink& out, const utils::RequestContext& ctx) {
  auto facts = reader_.read(ctx.deadline);
  noteOutcome(facts.err);
  if (facts.err) return utils::Error::Wrap("couldn't read Corosync", facts.err);
  exposeFacts(out, facts.value);
  return {};
}

void CorosyncCollector::noteOutcome(const utils::Error& err) {
  std::lock_guard lock(mu_);
  const std::string reason = err ? err.text() : std::string();
  if (err && reason != failure_) {
    // Logged again when the reason changes (Corosync not yet up, then access refused), so the
    // log shows the cause that holds now. The line format prints no error fields, so the reason
    // goes in the message.
    LOG_ERROR("The corosync collector fails (logged again once it works): " + reason);
  } else if (!err && !failure_.empty()) {
    LOG_INFO("The corosync collector works again");
  }
  failure_ = reason;
}

utils::Result<std::shared_ptr<kit::Collector>> NewCorosyncCollector(const CollectorInputs&) {
  return {std::make_shared<CorosyncCollector>(NewLibraries()), {}};
}

}  // namespace corvane::collectors::corosync
