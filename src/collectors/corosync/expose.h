// The expose step that turns a facts record into the samples of the
// corosync families (catalogue.h). The step keeps no state and sends every
// family whole.
#pragma once

#include "collectors/corosync/reader_facts.h"
#include "exposition/sink.h"

namespace corvane::collectors::corosync {

void exposeFacts(exposition::MetricSink& out, const Facts& facts);

}  // namespace corvane::collectors::corosync
