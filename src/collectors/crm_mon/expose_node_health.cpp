/*
 * Exports each named node's health as one sample per possible value, and its feature set as a
 * label on a constant 1.
 */
#include <array>
#include <string>
#include <string_view>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_support.h"

namespace corvane::collectors::crm_mon {

namespace {

// Every value the decoder lets through, in the order their samples go out.
constexpr std::array<std::string_view, 3> kHealthValues{"green", "yellow", "red"};

constexpr const char* kPanicLine = "Panic occurred while emitting node health metric";

}  // namespace

void crmMonCollector::exposeNodeHealth(exposition::MetricSink& ch, const std::vector<NodeStruct>& nodes) const {
  for (const NodeStruct& node : nodes) {
    if (node.Name.empty()) continue;
    // Health and feature set are tested separately, so a node with only one of them still gets
    // that one. A health of "yellow" gives green 0, yellow 1, red 0.
    if (!node.Health.empty()) {
      for (std::string_view value : kHealthValues)
        sendGuarded(ch, crmMonNodeHealth, gaugeValue(value == node.Health), {node.Name, std::string(value)},
                    kPanicLine);
    }
    if (!node.FeatureSet.empty()) sendGuarded(ch, crmMonNodeFeatureSet, 1, {node.Name, node.FeatureSet}, kPanicLine);
  }
}

}  // namespace corvane::collectors::crm_mon
