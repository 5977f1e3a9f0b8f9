#include "exposition/sink.h"

namespace corvane::exposition {

void MetricQueue::Send(Sample sample) {
  std::lock_guard lock(mu_);
  samples_.push_back(std::move(sample));
}

std::vector<Sample> MetricQueue::Drain() {
  std::vector<Sample> out;
  std::lock_guard lock(mu_);
  out.swap(samples_);
  return out;
}

}  // namespace corvane::exposition
