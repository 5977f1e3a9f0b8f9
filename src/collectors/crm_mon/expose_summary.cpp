/*
 * Turns the cluster summary into gauges: version, update and change times, DC state, node and
 * resource counts, and cluster options. exposeSummary first fills in an empty DC name or version,
 * then runs the emit steps one after another. The version step catches its own exceptions and the
 * others run inside guardedStep, so a step that fails does not stop those after it. Each guarded
 * step returns how many samples it sent, and the sum goes into the closing log lines.
 */
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/decode_time.h"
#include "collectors/crm_mon/expose_support.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

// Ten years of 365 days: 10 * 8760 hours. The age in years further down divides by the same 8760.
constexpr auto kVeryOld = std::chrono::hours(87600);

// The emit steps after the first one have no boundary of their own; a failure
// in one of them costs that step's samples, not the rest of the summary.
template <typename Step>
int guardedStep(const char* step, Step&& run) {
  // A step that throws contributes 0 even if it had already sent something: when the DC quorum
  // sample fails after the presence sample, neither is in the total. Only exceptions derived from
  // std::exception stop here.
  try {
    return run();
  } catch (const std::exception& e) {
    LOG_ERROR("Panic occurred while emitting summary metrics", {{"panic", panicValue(e)}, {"step", step}});
    return 0;
  }
}

// sys_seconds counts from 1970-01-01 00:00 UTC without leap seconds, so one minute past that gives
// 60, the Unix time that the gauges carry.
std::int64_t epochSeconds(std::chrono::sys_seconds t) { return t.time_since_epoch().count(); }

// A parsed time for a log field. The log's nanosecond clock spans only the
// years 1678 to 2261; a time outside them is logged as the tool wrote it.
logger::Value loggedTime(std::chrono::sys_seconds t, const std::string& text) {
  using Clock = std::chrono::system_clock;
  // The clock's maximum rounded down to whole seconds; with nanosecond ticks in 64 bits that is
  // 9223372036.
  const auto limit = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max()).time_since_epoch();
  // The comparison is made in seconds, before the conversion, because converting a time beyond the
  // limit to the finer clock would overflow. The limit itself is excluded on both sides.
  if (t.time_since_epoch() >= limit || t.time_since_epoch() <= -limit) return logger::Value(text);
  return logger::Time::At(Clock::time_point(t));
}

// The time a status text names, or nothing after the line that says why
// its sample is skipped.
std::optional<std::chrono::sys_seconds> timeOf(const std::string& text, const char* emptyLine,
                                                            const char* unparseableLine) {
  // A missing time is only a debug matter, while a text that is present but cannot be read gets a
  // warning.
  if (text.empty()) {
    LOG_DEBUG(emptyLine);
    return std::nullopt;
  }
  auto [parsed, err] = parseCrmMonTime(text);
  // The parsed value may be used only when no error came with it.
  if (err) {
    LOG_WARN(unparseableLine, {{"time_string", text}, {"error", err}});
    return std::nullopt;
  }
  return parsed;
}

// `text`, or "unknown" after a debug line that says so.
std::string orUnknown(const std::string& text, const char* line) {
  // Keeps the label value from being empty, so a missing text shows up as "unknown" in the series.
  if (!text.empty()) return text;
  LOG_DEBUG(line);
  return "unknown";
}

void emitBasicInfoMetric(const crmMonCollector& c, exposition::MetricSink& ch, const std::string& version) {
  LOG_DEBUG("Emitting basic info metric", {{"version", version}});
  try {
    // The value is a constant 1; the information is in the version label.
    sendGauge(ch, c.crmMonInfo, 1, {version});
    LOG_DEBUG("Basic info metric emitted successfully", {{"version", version}});
  } catch (const std::exception& e) {
    // Caught here and not passed on, so the steps that follow in exposeSummary still run.
    LOG_ERROR("Panic occurred while emitting basic info metric",
              {{"panic", panicValue(e)}, {"metric", "crm_mon_info"}, {"version", version}});
  }
}

// The two times are handled independently: an empty or unreadable update time does not hold back
// the change time. The result is 0, 1 or 2.
int emitTimeMetrics(const crmMonCollector& c, exposition::MetricSink& ch, const SummaryStruct& summary) {
  LOG_DEBUG("Processing time metrics", {{"last_update_time", summary.LastUpdate.Time},
                                        {"last_change_time", summary.LastChange.Time},
                                        {"stack_type", summary.Stack.Type}});
  int count = 0;

  if (const auto parsed = timeOf(summary.LastUpdate.Time, "Last update time is empty, skipping metric",
                                 "Failed to parse last update time, skipping metric")) {
    const auto now = logger::Time::Now();
    // Rounded down to whole seconds, the resolution of the parsed time, so that the two can be
    // compared and subtracted directly. At 12:00:00.7 a parsed 12:00:00 has age 0.
    const auto nowSeconds = std::chrono::floor<std::chrono::seconds>(now.wall);
    // This check and the age check below only log. The sample goes out with the time as parsed, so
    // a doubtful value stays visible in the metric.
    if (*parsed > nowSeconds) {
      LOG_WARN("Last update time is in the future, this might indicate a parsing error",
               {{"parsed_time", loggedTime(*parsed, summary.LastUpdate.Time)}, {"current_time", now}});
    }
    const auto age = nowSeconds - *parsed;
    // A time in the future gives a negative age and cannot trigger this warning as well.
    if (age > kVeryOld) {
      // Counted in hours first: 96360 hours divided by 8760 is 11 years. Leap days are ignored,
      // which is close enough for a log line.
      const double ageYears = std::chrono::duration<double, std::ratio<3600>>(age).count() / 8760.0;
      LOG_WARN("Last update time is very old, this might indicate a parsing error",
               {{"parsed_time", loggedTime(*parsed, summary.LastUpdate.Time)}, {"age_years", ageYears}});
    }
    std::string stack = summary.Stack.Type;
    // Replaced before the send, since the stack type is the only label of this sample.
    if (stack.empty()) {
      LOG_WARN("Stack type is empty, using 'unknown' as default");
      stack = "unknown";
    }
    const std::int64_t seconds = epochSeconds(*parsed);
    // The gauge takes a double, which holds whole seconds exactly up to 2^53, far beyond
    // present-day times.
    sendGauge(ch, c.crmMonLastUpdate, static_cast<double>(seconds), {stack});
    ++count;
    LOG_DEBUG("Last update time metric emitted successfully", {{"timestamp", seconds}, {"stack_type", stack}});
  }

  if (const auto parsed = timeOf(summary.LastChange.Time, "Last change time is empty, skipping metric",
                                 "Failed to parse last change time, skipping metric")) {
    // The three labels are settled only once the time has parsed, so the lines about "unknown" do
    // not appear for a sample that is skipped.
    const std::string user =
        orUnknown(summary.LastChange.User, "Last change user is empty, using 'unknown' as default");
    const std::string client =
        orUnknown(summary.LastChange.Client, "Last change client is empty, using 'unknown' as default");
    const std::string origin =
        orUnknown(summary.LastChange.Origin, "Last change origin is empty, using 'unknown' as default");
    const std::int64_t seconds = epochSeconds(*parsed);
    sendGauge(ch, c.crmMonLastChange, static_cast<double>(seconds), {user, client, origin});
    ++count;
    LOG_DEBUG("Last change time metric emitted successfully",
              {{"timestamp", seconds}, {"user", user}, {"client", client}, {"origin", origin}});
  }

  LOG_DEBUG("Time metrics processing completed", {{"metrics_count", count}});
  return count;
}

// Both samples go out even when no DC is present; the label is then whatever name exposeSummary
// settled on, "unknown" if it was empty. The count is returned only after both sends have
// succeeded.
int emitDCStatusMetrics(const crmMonCollector& c, exposition::MetricSink& ch, bool present, bool quorum,
                        const std::string& name) {
  LOG_DEBUG("Processing DC status metrics", {{"dc_name", name}, {"dc_present", present}, {"dc_quorum", quorum}});
  sendGauge(ch, c.crmMonDCPresent, gaugeValue(present), {name});
  LOG_DEBUG("DC present metric emitted", {{"dc_name", name}, {"value", gaugeValue(present)}});
  sendGauge(ch, c.crmMonDCQuorum, gaugeValue(quorum), {name});
  LOG_DEBUG("DC status metrics processing completed", {{"dc_name", name}, {"metrics_count", 2}});
  return 2;
}

int emitNodeConfigMetrics(const crmMonCollector& c, exposition::MetricSink& ch, const SummaryStruct& summary) {
  double nodes = summary.NodesConfigured.Number;
  std::string votes = summary.NodesConfigured.ExpectedVotes;
  LOG_DEBUG("Processing node configuration metrics", {{"nodes_configured", nodes}, {"expected_votes", votes}});
  // The warning carries the number as read, and only then is it raised to 0: -3 is logged as -3
  // and sent as 0.
  if (nodes < 0) {
    LOG_WARN("Node count is negative, this seems incorrect", {{"node_count", nodes}});
    nodes = 0;
  }
  // The expected votes stay text because they serve as a label and not as a value.
  votes = orUnknown(votes, "Expected votes is empty, using 'unknown' as default");
  // Exactly 1000 passes without a warning, and a higher count is still sent unchanged.
  if (nodes > 1000) LOG_WARN("Node count seems unusually high", {{"node_count", nodes}});
  sendGauge(ch, c.crmMonNodesConfigured, nodes, {votes});
  LOG_DEBUG("Node configuration metric emitted successfully", {{"node_count", nodes}, {"expected_votes", votes}});
  return 1;
}

// Works on copies of the three counts in a fixed order: negative ones become 0, then they are
// compared, then sent. A failed comparison changes nothing in the samples.
int emitResourceConfigMetrics(const crmMonCollector& c, exposition::MetricSink& ch, const SummaryStruct& summary) {
  const std::string& name = summary.CurrentDC.Name;
  double configured = summary.ResourcesConfigured.Number;
  double disabled = summary.ResourcesConfigured.Disabled;
  double blocked = summary.ResourcesConfigured.Blocked;
  LOG_DEBUG("Processing resource configuration metrics", {{"resources_configured", configured},
                                                          {"resources_disabled", disabled},
                                                          {"resources_blocked", blocked},
                                                          {"dc_name", name}});
  if (configured < 0) {
    LOG_WARN("Configured resources count is negative", {{"resources_configured", configured}});
    configured = 0;
  }
  if (disabled < 0) {
    LOG_WARN("Disabled resources count is negative", {{"resources_disabled", disabled}});
    disabled = 0;
  }
  if (blocked < 0) {
    LOG_WARN("Blocked resources count is negative", {{"resources_blocked", blocked}});
    blocked = 0;
  }
  // Compared after the clamping: configured -1 with disabled 2 becomes 0 and 2, so both the
  // negative count and the excess are reported.
  if (configured < disabled) {
    LOG_WARN("Disabled resources count exceeds configured resources count",
             {{"disabled", disabled}, {"configured", configured}});
  }
  // Disabled and blocked are each held against the configured count, not their sum: 5 configured
  // with 3 disabled and 4 blocked gives no warning.
  if (configured < blocked) {
    LOG_WARN("Blocked resources count exceeds configured resources count",
             {{"blocked", blocked}, {"configured", configured}});
  }
  sendGauge(ch, c.crmMonResourcesConfigured, configured, {name});
  sendGauge(ch, c.crmMonResourcesDisabled, disabled, {name});
  sendGauge(ch, c.crmMonResourcesBlocked, blocked, {name});
  LOG_DEBUG("Resource configuration metrics emitted successfully", {{"dc_name", name},
                                                                    {"metrics_count", 3},
                                                                    {"configured", configured},
                                                                    {"disabled", disabled},
                                                                    {"blocked", blocked}});
  return 3;
}

// Sends the three switches under the DC name, then logs remarks on the settings.
int emitClusterOptionsMetrics(const crmMonCollector& c, exposition::MetricSink& ch, const SummaryStruct& summary) {
  const std::string& name = summary.CurrentDC.Name;
  const auto& options = summary.ClusterOptions;
  LOG_DEBUG("Processing cluster options metrics", {{"stonith_enabled", options.StonithEnabled},
                                                   {"symmetric_cluster", options.SymmetricCluster},
                                                   {"maintenance_mode", options.MaintenanceMode},
                                                   {"dc_name", name}});
  sendGauge(ch, c.crmMonStonith, gaugeValue(options.StonithEnabled), {name});
  LOG_DEBUG("STONITH metric emitted",
            {{"dc_name", name}, {"enabled", options.StonithEnabled}, {"value", gaugeValue(options.StonithEnabled)}});
  sendGauge(ch, c.crmMonSymmetricCluster, gaugeValue(options.SymmetricCluster), {name});
  LOG_DEBUG("Symmetric cluster metric emitted", {{"dc_name", name},
                                                 {"symmetric", options.SymmetricCluster},
                                                 {"value", gaugeValue(options.SymmetricCluster)}});
  sendGauge(ch, c.crmMonMaintenanceMode, gaugeValue(options.MaintenanceMode), {name});
  LOG_DEBUG("Maintenance mode metric emitted", {{"dc_name", name},
                                                {"maintenance", options.MaintenanceMode},
                                                {"value", gaugeValue(options.MaintenanceMode)}});
  // Placed after the samples, so a send that throws also skips these remarks. They are repeated on
  // each call for as long as the setting lasts.
  if (!options.StonithEnabled) {
    LOG_WARN("STONITH is disabled, this is not recommended for production clusters", {{"dc_name", name}});
  }
  if (options.MaintenanceMode) LOG_INFO("Cluster is in maintenance mode", {{"dc_name", name}});
  LOG_DEBUG("Cluster options metrics processing completed", {{"dc_name", name}, {"metrics_count", 3}});
  return 3;
}

}  // namespace

// The summary is taken by value because empty DC fields are overwritten below; the caller's data
// stays as it was.
void crmMonCollector::exposeSummary(exposition::MetricSink& ch, SummaryStruct summary) const {
  const auto start = std::chrono::steady_clock::now();
  // A reference into the local copy, so the replaced name also reaches the steps that read
  // summary.CurrentDC themselves.
  auto& dc = summary.CurrentDC;
  LOG_DEBUG("Starting to expose summary metrics", {{"function", "exposeSummary"},
                                                   {"dc_name", dc.Name},
                                                   {"dc_version", dc.Version},
                                                   {"dc_present", dc.Present},
                                                   {"dc_quorum", dc.Quorum}});
  // Has to come before the first emit step, as the name is a label on the DC, resource and option
  // samples.
  if (dc.Name.empty()) {
    LOG_WARN("DC name is empty, using default value", {{"function", "exposeSummary"}});
    dc.Name = "unknown";
  }
  if (dc.Version.empty()) {
    LOG_WARN("DC version is empty, using default value", {{"function", "exposeSummary"}});
    dc.Version = "unknown";
  }

  int metricsCount = 0;
  // Captures by reference and runs on leaving the function, so it logs the final count and not the
  // 0 of this point. It is declared after the variables it reads, which therefore still exist when
  // it runs.
  utils::ScopeExit completed([&] {
    LOG_DEBUG("Summary metrics exposure completed", {{"function", "exposeSummary"},
                                                     {"duration_ms", elapsedMs(start)},
                                                     {"metrics_count", metricsCount},
                                                     {"dc_name", dc.Name}});
  });

  LOG_DEBUG("Emitting crm_mon_info metric", {{"metric", "crm_mon_info"}});
  emitBasicInfoMetric(*this, ch, dc.Version);
  metricsCount = 1;
  // When every step completes, the total is 1 + 2 + 2 + 1 + 3 + 3 = 12. With both times empty, the
  // time step adds 0 and the total is 10.
  metricsCount += guardedStep("time", [&] { return emitTimeMetrics(*this, ch, summary); });
  metricsCount +=
      guardedStep("dc_status", [&] { return emitDCStatusMetrics(*this, ch, dc.Present, dc.Quorum, dc.Name); });
  metricsCount += guardedStep("node_config", [&] { return emitNodeConfigMetrics(*this, ch, summary); });
  metricsCount += guardedStep("resource_config", [&] { return emitResourceConfigMetrics(*this, ch, summary); });
  metricsCount += guardedStep("cluster_options", [&] { return emitClusterOptionsMetrics(*this, ch, summary); });

  LOG_INFO("Successfully exposed all summary metrics",
           {{"function", "exposeSummary"}, {"total_metrics", metricsCount}, {"dc_name", dc.Name}});
}

}  // namespace corvane::collectors::crm_mon
