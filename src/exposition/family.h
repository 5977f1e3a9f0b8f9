// MetricFamily: the gathered form of every sample that shares one full name,
// ready for an encoder, with the type of its descriptors. A metric's labels are
// read sorted by label name; metrics stand in exposition order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exposition/desc.h"
#include "exposition/label_values.h"

namespace corvane::exposition {

struct Label {
  std::string_view name;
  std::string_view value;
};

// A metric keeps the descriptor it was sent with, which names its labels and
// stays alive as long as the metric does; the values are its own, one per
// label name in the descriptor's order. A metric without labels may have no
// descriptor.
struct Metric {
  DescPtr desc;
  LabelValues labelValues;
  double value = 0;

  std::size_t labelCount() const { return labelValues.size(); }
  // The i-th label in label-name order.
  Label label(std::size_t i) const {
    const std::size_t at = desc->labelOrder()[i];
    return {desc->labelNames()[at], labelValues[at]};
  }
};

struct MetricFamily {
  std::string name;
  std::string help;
  std::vector<Metric> metrics;
  MetricType type = MetricType::Gauge;
};

}  // namespace corvane::exposition
