/*
 * Connects the scrape to the reader: Update asks for one set of facts within the request's
 * deadline and hands it to the expose step.
 */
#include "collectors/corosync/collector.h"

#include "collectors/corosync/catalogue.h"
#include "collectors/corosync/expose.h"
#include "logger/logger.h"

namespace corvane::collectors::corosync {

CorosyncCollector::CorosyncCollector(std::unique_ptr<Libraries> libraries) : reader_(std::move(libraries)) {}

utils::Error CorosyncCollector::Update(exposition::MetricSink& out, const utils::RequestContext& ctx) {
  auto facts = reader_.read(ctx.deadline);
  // Returning before anything is sent keeps a failed read from publishing half a scrape.
  if (facts.err) return utils::Error::Wrap("couldn't read Corosync", facts.err);
  exposeFacts(out, facts.value);
  return {};
}

const kit::Catalogue& CorosyncCollector::families() const { return corosyncFamilies().catalogue; }

utils::Result<std::shared_ptr<kit::Collector>> NewCorosyncCollector(const CollectorInputs&) {
  return {std::make_shared<CorosyncCollector>(NewLibraries()), {}};
}

}  // namespace corvane::collectors::corosync
