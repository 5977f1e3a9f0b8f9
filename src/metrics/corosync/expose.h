// The corosync families and the expose step that turns a facts record into
// their samples. The step keeps no state and sends every family whole.
#pragma once

#include "exposition/sink.h"
#include "metrics/corosync/facts.h"

namespace corvane::metrics::corosync {

// Every descriptor, for Describe.
void describe(exposition::DescSink& out);

void exposeFacts(exposition::MetricSink& out, const Facts& facts);

}  // namespace corvane::metrics::corosync
