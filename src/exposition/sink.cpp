/*
 * A mutex guards the list: Send appends to it, Drain swaps everything out and leaves it empty.
 */
#include "exposition/sink.h"

namespace corvane::exposition {

void MetricQueue::Send(Sample sample) {
  std::lock_guard lock(mu_);
  samples_.push_back(std::move(sample));
}

Samples MetricQueue::Drain() {
  Samples out;
  std::lock_guard lock(mu_);
  out.swap(samples_);
  return out;
}

}  // namespace corvane::exposition
