// Turns one scrape's samples into sorted metric families: samples of one
// full name merge into one family (their help texts must agree), families
// are sorted by name, and inside a family metrics with fewer labels come
// first, the rest ordered by label values in label-name order. A sample
// whose name and label set were already seen fails the gathering.
#pragma once

#include <string>
#include <vector>

#include "exposition/family.h"
#include "exposition/sample.h"
#include "utils/error.h"

namespace corvane::exposition {

// Consumes `samples`. Problems found earlier (`errors`) are reported with
// those found here. On error the families hold what gathered cleanly.
utils::Result<std::vector<MetricFamily>> GatherSamples(Samples samples,
                                                       std::vector<std::string> errors = {});

}  // namespace corvane::exposition
