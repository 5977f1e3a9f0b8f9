// Collector: something that describes and collects samples. It is the one
// metric-source interface of the program: the exposition registry gathers
// collectors, and the exporter registry's sources are collectors too.
#pragma once

#include "exposition/sink.h"
#include "utils/request_context.h"

namespace corvane::exposition {

class Collector {
 public:
  virtual ~Collector() = default;
  // Sends the descriptors of every sample Collect may send. A collector whose
  // Describe sends nothing is "unchecked": a registry takes it without
  // descriptor checks and checks its samples only when gathering them.
  virtual void Describe(DescSink& out) = 0;
  // Sends the current samples for the request `ctx` (its deadline and its
  // cancellation); may run in several threads at once.
  virtual void Collect(MetricSink& out, const utils::RequestContext& ctx) = 0;
};

}  // namespace corvane::exposition
