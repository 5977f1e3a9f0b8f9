// Desc: a metric's identity. Full name from namespace, subsystem and name,
// help text, variable label names in order and the metric's type (a gauge
// unless built as a counter); no constant labels. Built once and only read
// afterwards.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::exposition {

// The exposition types this program publishes.
enum class MetricType { Gauge, Counter };

class Desc {
 public:
  // Joins the non-empty parts of namespace, subsystem and name with "_".
  // Throws std::invalid_argument for an invalid metric or label name.
  Desc(std::string_view ns, std::string_view subsystem, std::string_view name, std::string help,
       std::vector<std::string> labelNames, MetricType type = MetricType::Gauge);

  const std::string& fqName() const { return fqName_; }
  const std::string& help() const { return help_; }
  const std::vector<std::string>& labelNames() const { return labelNames_; }
  MetricType type() const { return type_; }
  // Positions in labelNames() taken in the order of the names themselves:
  // the order labels are written in.
  const std::vector<std::size_t>& labelOrder() const { return labelOrder_; }

 private:
  std::string fqName_;
  std::string help_;
  std::vector<std::string> labelNames_;
  std::vector<std::size_t> labelOrder_;
  MetricType type_;
};

using DescPtr = std::shared_ptr<const Desc>;

// The full name: the non-empty parts joined with "_".
std::string FullName(std::string_view ns, std::string_view subsystem, std::string_view name);
// The exposition's name rules, which a Desc enforces and which declarations
// are checked against before any Desc is built.
bool ValidMetricName(std::string_view name);
bool ValidLabelName(std::string_view name);

// Convenience: a shared descriptor.
DescPtr NewDesc(std::string_view ns, std::string_view subsystem, std::string_view name, std::string help,
                std::vector<std::string> labelNames);
// A shared descriptor of a counter: its name should end in "_total".
DescPtr NewCounterDesc(std::string_view ns, std::string_view subsystem, std::string_view name, std::string help,
                       std::vector<std::string> labelNames);

}  // namespace corvane::exposition
