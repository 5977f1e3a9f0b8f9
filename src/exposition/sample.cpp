/*
 * Builds gauge and counter samples, throwing SampleError when the arguments do not fit the
 * descriptor. Both public functions pass through newConstSample and differ only in the type they
 * demand. The number itself is not checked, so NaN and infinities pass.
 */
#include "exposition/sample.h"

#include "utils/utf8.h"

namespace corvane::exposition {

namespace {

Sample newConstSample(const DescPtr& desc, double value, LabelValues labelValues, MetricType type) {
  // Has to come first, since the later checks and their messages read the descriptor.
  if (!desc) throw SampleError("cannot build a sample without a descriptor");
  if (desc->type() != type) {
    throw SampleError("metric \"" + desc->fqName() + "\" is a " +
                      (desc->type() == MetricType::Counter ? "counter" : "gauge") + ", not a " +
                      (type == MetricType::Counter ? "counter" : "gauge"));
  }
  const auto& names = desc->labelNames();
  // Values belong to names by position, so the counts must match; this also keeps names[i] below
  // within range.
  if (labelValues.size() != names.size()) {
    throw SampleError("inconsistent label cardinality for metric \"" + desc->fqName() + "\": expected " +
                      std::to_string(names.size()) + " label values but got " +
                      std::to_string(labelValues.size()));
  }
  for (std::size_t i = 0; i < labelValues.size(); ++i) {
    if (!utils::ValidUtf8(labelValues[i])) {
      throw SampleError("label value of \"" + names[i] + "\" for metric \"" + desc->fqName() +
                        "\" is not valid UTF-8");
    }
  }
  return Sample{desc, value, std::move(labelValues), true};
}

}  // namespace

Sample MustNewConstGauge(const DescPtr& desc, double value, LabelValues labelValues) {
  return newConstSample(desc, value, std::move(labelValues), MetricType::Gauge);
}

Sample MustNewConstCounter(const DescPtr& desc, double value, LabelValues labelValues) {
  return newConstSample(desc, value, std::move(labelValues), MetricType::Counter);
}

}  // namespace corvane::exposition
