// A MetricSink for tests: keeps every sample in the order sent, and can be
// told to throw on the Nth send so tests can drive the failure boundaries of
// the expose steps.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "exposition/sample.h"
#include "exposition/sink.h"

namespace corvane::support {

// A sample reduced to what tests compare: full name, value, label values.
struct SentSample {
  std::string name;
  double value = 0;
  std::vector<std::string> labels;

  friend bool operator==(const SentSample&, const SentSample&) = default;
  friend void PrintTo(const SentSample& s, std::ostream* os) {
    *os << s.name << "{";
    for (size_t i = 0; i < s.labels.size(); ++i) *os << (i ? "," : "") << '"' << s.labels[i] << '"';
    *os << "} " << s.value;
  }
};

class CaptureSink : public exposition::MetricSink {
 public:
  // The nth call of Send (counting from 1, failed calls included) throws
  // exposition::SampleError with `what` and records nothing. 0 turns it off.
  void failOnSend(int n, std::string what = "injected send failure") {
    failOn_ = n;
    what_ = std::move(what);
  }

  void Send(exposition::Sample sample) override {
    ++calls_;
    if (failOn_ > 0 && calls_ == failOn_) throw exposition::SampleError(what_);
    samples_.push_back(std::move(sample));
  }

  const std::vector<exposition::Sample>& samples() const { return samples_; }

  std::vector<SentSample> sent() const {
    std::vector<SentSample> out;
    for (const auto& s : samples_) out.push_back({s.desc->fqName(), s.value, s.labelValues.toVector()});
    return out;
  }

  // Only the samples of one metric name, in order.
  std::vector<SentSample> sent(const std::string& name) const {
    std::vector<SentSample> out;
    for (auto& s : sent())
      if (s.name == name) out.push_back(std::move(s));
    return out;
  }

  int calls() const { return calls_; }

 private:
  std::vector<exposition::Sample> samples_;
  int calls_ = 0;
  int failOn_ = 0;
  std::string what_;
};

}  // namespace corvane::support
