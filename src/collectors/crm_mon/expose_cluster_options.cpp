/*
 * Exports the cluster-wide options: two timeouts in seconds, the stop-all flag, and the no-quorum
 * policy as one sample per known policy word. An option that is absent gets no sample, so it can
 * be told from one that is zero or false. The policy comes last because its absence ends the
 * method early.
 */
#include <array>
#include <string>
#include <string_view>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/expose_support.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

// Pacemaker 3.0's words; 2.1 calls "fence" "suicide".
constexpr std::array<std::string_view, 5> kNoQuorumPolicies{"stop", "freeze", "ignore", "demote", "fence"};

std::string_view policyWord(std::string_view printed) { return printed == "suicide" ? "fence" : printed; }

void sendGuarded(exposition::MetricSink& ch, const exposition::DescPtr& desc, double value,
                 exposition::LabelValues labelValues) {
  // The qualified name reaches the shared five-argument function; unqualified, the call would find
  // only this local one, which hides it.
  crm_mon::sendGuarded(ch, desc, value, std::move(labelValues), "Panic occurred while emitting cluster option metric");
}

// Divides as double to keep fractions: 1500 ms becomes 1.5.
double seconds(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

}  // namespace

void crmMonCollector::exposeClusterOptions(exposition::MetricSink& ch, const ClusterOptionsStruct& options) const {
  if (options.FencingTimeoutMs) sendGuarded(ch, crmMonFencingTimeout, seconds(*options.FencingTimeoutMs), {});
  if (options.PriorityFencingDelayMs)
    sendGuarded(ch, crmMonPriorityFencingDelay, seconds(*options.PriorityFencingDelayMs), {});
  if (options.StopAllResources) sendGuarded(ch, crmMonStopAllResources, gaugeValue(*options.StopAllResources), {});

  if (options.NoQuorumPolicy.empty()) {
    LOG_DEBUG("No-quorum policy is not printed, skipping its metric");
    return;
  }
  const std::string_view inForce = policyWord(options.NoQuorumPolicy);
  bool known = false;
  for (std::string_view policy : kNoQuorumPolicies) {
    // Runs through every word even after a match, so the whole set is sent each time. A printed
    // "suicide" is looked up as "fence": that sample is 1, the other four are 0.
    known = known || policy == inForce;
    sendGuarded(ch, crmMonNoQuorumPolicy, gaugeValue(policy == inForce), {std::string(policy)});
  }
  if (!known) LOG_WARN("Unknown no-quorum policy, every policy sample is 0", {{"policy", options.NoQuorumPolicy}});
}

}  // namespace corvane::collectors::crm_mon
