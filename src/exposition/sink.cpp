#include "exposition/sink.h"

#include <algorithm>
#include <iterator>

namespace corvane::exposition {

void MetricSink::SendAll(Samples samples) {
  for (auto& sample : samples) Send(std::move(sample));
}

void MetricQueue::Send(Sample sample) {
  std::lock_guard lock(mu_);
  samples_.push_back(std::move(sample));
}

void MetricQueue::SendAll(Samples samples) {
  std::lock_guard lock(mu_);
  if (samples.size() > samples_.size()) {
    // What came before stays first: it goes in front of the batch, last one first.
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) samples.push_front(std::move(*it));
    samples_.swap(samples);
  } else {
    std::move(samples.begin(), samples.end(), std::back_inserter(samples_));
  }
}

Samples MetricQueue::Drain() {
  Samples out;
  std::lock_guard lock(mu_);
  out.swap(samples_);
  return out;
}

}  // namespace corvane::exposition
