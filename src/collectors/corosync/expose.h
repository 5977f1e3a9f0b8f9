// The corosync families and the expose step that turns a facts record into
// their samples. The step keeps no state and sends every family whole.
#pragma once

#include "collectors/corosync/reader_facts.h"
#include "exposition/sink.h"

namespace corvane::collectors::corosync {

// Every descriptor, for Describe.
void describe(exposition::DescSink& out);

void exposeFacts(exposition::MetricSink& out, const Facts& facts);

}  // namespace corvane::collectors::corosync
