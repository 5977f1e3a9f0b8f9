/*
 * Keeps a registry of named sub-collectors and runs the enabled ones concurrently on a scrape.
 * Start-up registration fills two maps under the same names, one with enable flags and one with
 * factories, then builds the aggregate from them and hands it to the exporter registry. Collect
 * gives each sub-collector a task in execute, which times it and turns its outcome into two
 * gauges. The sink therefore receives samples from several threads at once.
 */
#include "metrics/pacemaker_collector.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "exposition/sample.h"
#include "logger/logger.h"
#include "metrics/corosync/collector.h"
#include "metrics/crm_mon_collector.h"

namespace corvane::metrics {

namespace {

// Created on first use and never freed, so registration during static initialisation can rely on
// it and no exit-time destructor removes it.
std::map<std::string, std::shared_ptr<bool>>& collectorEnabled() {
  static auto* m = new std::map<std::string, std::shared_ptr<bool>>();
  return *m;
}

std::map<std::string, CollectorFactory>& collectorFactories() {
  static auto* m = new std::map<std::string, CollectorFactory>();
  return *m;
}

const exposition::DescPtr& collectorDurationDesc() {
  static const auto desc = exposition::NewDesc("pacemaker", "scrape", "collector_duration_seconds",
                                               "corvane: Duration of a collector scrape.", {"collector"});
  return desc;
}

const exposition::DescPtr& collectorSuccessDesc() {
  static const auto desc = exposition::NewDesc("pacemaker", "scrape", "collector_success",
                                               "corvane: Whether a collector succeeded.", {"collector"});
  return desc;
}

std::string format(const char* fmt, const std::string& name, double seconds, const std::string& error = {}) {
  // The first call only measures. Its result excludes the terminator, which the second call writes
  // over the string's own, hence size() + 1. The success text has no place for the error, so that
  // argument goes unused.
  int n = std::snprintf(nullptr, 0, fmt, name.c_str(), seconds, error.c_str());
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, name.c_str(), seconds, error.c_str());
  return out;
}

// Runs the framework's start-up registration before the entry, so the
// aggregate is in the exporter registry whoever links this library.
const bool registeredAtStartUp = (ensureRegistered(), true);

}  // namespace

void registerCollector(const std::string& name, bool isDefaultEnabled, CollectorFactory factory) {
  auto state = std::make_shared<bool>(isDefaultEnabled);
  LOG_INFO("collector." + name);
  LOG_INFO("Enable the " + name + " collector (default: " + (isDefaultEnabled ? "enabled" : "disabled") + ").");
  collectorEnabled()[name] = std::move(state);
  collectorFactories()[name] = std::move(factory);
}

utils::Result<std::shared_ptr<PacemakerCollector>> NewPacemakerCollector(const std::vector<std::string>& filters) {
  std::set<std::string> wanted;
  // An unknown or disabled name fails the whole build instead of being skipped; a repeated name is
  // harmless, as the set keeps one.
  for (const auto& name : filters) {
    auto it = collectorEnabled().find(name);
    if (it == collectorEnabled().end()) return {nullptr, utils::Error::New("missing collector: " + name)};
    if (!*it->second) return {nullptr, utils::Error::New("disabled collector: " + name)};
    wanted.insert(name);
  }
  auto aggregate = std::make_shared<PacemakerCollector>();
  for (const auto& [name, enabled] : collectorEnabled()) {
    if (!*enabled) continue;
    // Built before the filter is applied, so a failing factory of an enabled collector fails the
    // call even if the filters leave it out. at() finds the name because registerCollector fills
    // both maps.
    auto built = collectorFactories().at(name)();
    if (built.err) return {nullptr, built.err};
    if (wanted.empty() || wanted.contains(name)) aggregate->Collectors[name] = std::move(built.value);
  }
  return {aggregate, {}};
}

void PacemakerCollector::Describe(exposition::DescSink& out) {
  out.Send(collectorDurationDesc());
  out.Send(collectorSuccessDesc());
}

void PacemakerCollector::Collect(exposition::MetricSink& out, const utils::RequestContext& ctx) {
  // Without entries, size() - 1 below would wrap around and std::prev would step before the
  // beginning.
  if (Collectors.empty()) return;
  // One task per sub-collector; the calling thread is the last one's task,
  // so a single collector costs no thread start.
  std::vector<std::jthread> tasks;
  tasks.reserve(Collectors.size() - 1);
  auto last = std::prev(Collectors.end());
  // clang 14 cannot capture structured bindings, so the entry is captured whole.
  for (auto it = Collectors.begin(); it != last; ++it) {
    tasks.emplace_back([this, &entry = *it, &out, &ctx] { execute(entry.first, *entry.second, out, ctx); });
  }
  // The threads join when `tasks` is destroyed, so Collect returns only after all of them end and
  // their captured references stay valid until then.
  execute(last->first, *last->second, out, ctx);
}

void PacemakerCollector::execute(const std::string& name, metrics::Collector& c, exposition::MetricSink& out,
                                 const utils::RequestContext& ctx) {
  const auto begin = std::chrono::steady_clock::now();
  utils::Error err;
  try {
    err = c.Update(out, ctx);
  } catch (const std::exception& e) {
    // A sub-collector that throws has failed like one that reports an error.
    err = utils::Error::New(e.what());
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  // For example, 2.5 s splits into 2 whole seconds and 500000000 ns, giving 2 + 0.5.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const double seconds = static_cast<double>(whole.count()) +
                         static_cast<double>(std::chrono::nanoseconds(elapsed - whole).count()) / 1e9;

  double success = 1;
  if (err) {
    if (c.logsOwnFailures()) {
      LOG_DEBUG(format("ERROR: %s collector failed after %fs: %s", name, seconds, err.text()));
    } else {
      LOG_ERROR(format("ERROR: %s collector failed after %fs: %s", name, seconds, err.text()));
    }
    success = 0;
  } else {
    LOG_DEBUG(format("OK: %s collector succeeded after %fs.", name, seconds));
  }
  // Both gauges are sent after a failure too, so a failed collector reports 0 instead of
  // vanishing.
  out.Send(exposition::MustNewConstGauge(collectorDurationDesc(), seconds, {name}));
  out.Send(exposition::MustNewConstGauge(collectorSuccessDesc(), success, {name}));
}

void ensureRegistered() {
  static std::once_flag once;
  std::call_once(once, [] {
    collectorDurationDesc();
    collectorSuccessDesc();
    registerCollector("crm_mon", true, NewCrmMonCollector);
    registerCollector("corosync", true, corosync::NewCorosyncCollector);
    auto built = NewPacemakerCollector();
    // Returning normally spends the once flag, so a failed build is not retried by later calls.
    if (built.err) {
      LOG_WARN("Couldn't create " + built.err.text());
      return;
    }
    exporter::exporterRegistry().Register(built.value);
  });
}

}  // namespace corvane::metrics
