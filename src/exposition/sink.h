// MetricSink: where a scrape's samples are sent. Many tasks may send into the
// same sink at once; a send returns once the sample is accepted.
#pragma once

#include <mutex>
#include <vector>

#include "exposition/desc.h"
#include "exposition/sample.h"

namespace corvane::exposition {

class MetricSink {
 public:
  virtual ~MetricSink() = default;
  virtual void Send(Sample sample) = 0;
  // Takes a batch whole, in its order; by default one Send each.
  virtual void SendAll(Samples samples);
};

class DescSink {
 public:
  virtual ~DescSink() = default;
  virtual void Send(DescPtr desc) = 0;
};

// The thread-safe sink that gathering collects into; gathering owns what it holds.
class MetricQueue : public MetricSink {
 public:
  void Send(Sample sample) override;
  // Moves only the smaller of the batch and what it holds already.
  void SendAll(Samples samples) override;
  Samples Drain();

 private:
  std::mutex mu_;
  Samples samples_;
};

}  // namespace corvane::exposition
