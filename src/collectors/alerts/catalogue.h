// The alerts collector's catalogue: counters of the events Pacemaker's alert
// agent forwards, the time of the last event of each kind, and counts of
// what was refused, could not be read or went over a series cap, and since
// when the socket listens.
#pragma once

#include "collector_kit/catalogue.h"
#include "exposition/desc.h"

namespace corvane::collectors::alerts {

struct AlertsDescs {
  exposition::DescPtr resourceOperations;
  exposition::DescPtr nodeChanges;
  exposition::DescPtr fencing;
  exposition::DescPtr attributeChanges;
  exposition::DescPtr lastTimestamp;
  exposition::DescPtr malformed;
  exposition::DescPtr refused;
  exposition::DescPtr seriesOverflow;
  exposition::DescPtr listenStart;
};

// Built on first use.
const kit::DeclaredFamilies<AlertsDescs>& alertsFamilies();

}  // namespace corvane::collectors::alerts
