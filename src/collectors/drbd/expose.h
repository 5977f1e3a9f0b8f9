// The expose step over a decoded events2 output, for the DRBD families of
// the catalogue (catalogue.h). A state is one 0/1 sample per state the
// tables know, so a series keeps its identity when the state changes; a word
// the tables do not know is sent as a sample of its own (and logged once),
// never a failure.
#pragma once

#include <string>

#include "collectors/drbd/decode.h"
#include "exposition/sink.h"

namespace corvane::collectors::drbd {

// drbd_kernel_module_info{version} = 1.
void exposeModule(exposition::MetricSink& out, const std::string& version);

// Every resource, device, connection and peer device of the output.
void exposeEvents2(exposition::MetricSink& out, const Events2State& state);

}  // namespace corvane::collectors::drbd
