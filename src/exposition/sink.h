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
  std::vector<Sample> Drain();

 private:
  std::mutex mu_;
  std::vector<Sample> samples_;
};

// A metric source: the exposition registry calls Collect on every gathering.
// A collector whose Describe sends nothing is "unchecked".
class Collector {
 public:
  virtual ~Collector() = default;
  virtual void Describe(DescSink& out) = 0;
  virtual void Collect(MetricSink& out) = 0;
};

}  // namespace corvane::exposition
