// MetricFamily: the gathered form of every sample that shares one full name,
// ready for an encoder. All metrics here are gauges. Labels of a metric stand
// sorted by label name; metrics stand in exposition order.
#pragma once

#include <string>
#include <vector>

namespace corvane::exposition {

struct LabelPair {
  std::string name;
  std::string value;
};

struct Metric {
  std::vector<LabelPair> labels;
  double value = 0;
};

struct MetricFamily {
  std::string name;
  std::string help;
  std::vector<Metric> metrics;
};

}  // namespace corvane::exposition
