// Sample: one constant value of a descriptor, with label values in the
// descriptor's label order. Building one checks the descriptor's type, the
// label count and that every label value is valid UTF-8; a failure throws SampleError, which the
// expose steps' failure boundaries catch.
#pragma once

#include <deque>

#include <stdexcept>
#include <string>
#include <vector>

#include "exposition/desc.h"
#include "exposition/label_values.h"

namespace corvane::exposition {

class SampleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Sample;
// A scrape's samples as they arrive: stored in fixed blocks, so tens of
// thousands of them never hold twice their size (nor three times while a
// growing array moves) as one growing array would.
using Samples = std::deque<Sample>;

struct Sample {
  DescPtr desc;
  double value = 0;
  LabelValues labelValues;
  // Set by the builders below once the label values were checked, so
  // gathering does not check them again; a sample made by hand is checked there.
  bool labelsChecked = false;
};

// Throw SampleError on a descriptor of the other type, a label-count
// mismatch or invalid UTF-8.
Sample MustNewConstGauge(const DescPtr& desc, double value, LabelValues labelValues);
Sample MustNewConstCounter(const DescPtr& desc, double value, LabelValues labelValues);

}  // namespace corvane::exposition
