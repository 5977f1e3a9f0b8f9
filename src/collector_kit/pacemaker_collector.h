// The collector framework: named sub-collectors, each registered as one row
// (the entry hands it the built-in table), built once at set-up with their
// settings and run concurrently on every scrape by the aggregate
// PacemakerCollector, which adds a duration and a success gauge for each.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "collector_kit/catalogue.h"
#include "collector_kit/options.h"
#include "collector_kit/shared_runs.h"
#include "config/exporter_config.h"
#include "exporter/exporter_registry.h"
#include "exposition/sink.h"
#include "collector_kit/failure_log.h"
#include "utils/error.h"

namespace corvane::kit {

// A sub-collector: not a metric source of its own but one step of the
// aggregate's scrape. It sends its samples and reports failure through the
// error (or an exception), which the aggregate turns into its success gauge
// and logs; its samples of a failed scrape are dropped whole.
class Collector {
 public:
  virtual ~Collector() = default;
  virtual utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) = 0;
  // True for the status tool's collector, whose every failed scrape is
  // logged at error (a line operators and /xml's readers have long had);
  // the others' failures are logged when they begin, change and end.
  virtual bool logsEveryFailure() const { return false; }
  // Every family Update may send, built once and checked at set-up. The
  // default declares none: such a collector's families go unchecked.
  virtual const Catalogue& families() const;
  // A collector that keeps a task running between scrapes (a listener) ends
  // it here; called once at shutdown (StopCollectors), and its destructor
  // must end it too when set-up replaces it. The default has none to end.
  virtual void Stop() {}
};

// What set-up hands a collector's factory. Read once, when the collector is built.
struct CollectorInputs {
  // The configuration file's keys.
  const exporter::Config& config;
  // How a tool is run (deadline, output limit, sharing); the one run home.
  std::shared_ptr<SharedRuns> runs;
  // The sections exposed_sections chose among those the collector owns, in its own order.
  std::vector<std::string> sections;
  // What the row's decoder made of the collector's options (options.h);
  // empty when the factory is called without set-up.
  std::any settings{};
};

// The settings the row's decoder made, or `fallback` when there are none.
template <class T>
T SettingsOr(const CollectorInputs& inputs, T fallback) {
  if (const T* decoded = std::any_cast<T>(&inputs.settings)) return *decoded;
  return fallback;
}

using CollectorFactory = std::function<utils::Result<std::shared_ptr<Collector>>(const CollectorInputs&)>;

// One collector: everything the framework needs to know of it.
struct CollectorRow {
  std::string name;
  bool isDefaultEnabled = true;
  // The section names it owns in exposed_sections. Empty: one section named
  // like the collector, and the collector is left out when that section is
  // not chosen.
  std::vector<std::string> sections;
  CollectorFactory factory;
  // Its own settings: keys under `collectors.NAME` and --collector.NAME.OPTION
  // flags. Every mapping also takes `enabled`.
  std::vector<config::CollectorOption> options{};
  // Checks and keeps the options' values (options.h); empty: none to keep.
  OptionsDecoder decodeOptions{};
};

// Records a sub-collector; a later row with the same name replaces it.
// Nothing is built until set-up.
void registerCollector(CollectorRow row);
// Records each row in turn.
void registerCollectors(std::vector<CollectorRow> rows);
// Puts back a table collectorRows() gave earlier, dropping the rows recorded
// since: how a test leaves the table as it found it.
void restoreCollectorRows(std::vector<CollectorRow> rows);
// The registered rows, in registration order.
const std::vector<CollectorRow>& collectorRows();
// Their names.
std::vector<std::string> collectorNames();
// The valid section names of every registered collector, in registration order.
std::vector<std::string> sectionNames();

// The one metric source the framework gives the exporter registry. Each
// sub-collector sends into a sink of its own for the scrape; what it sent
// goes on only when it succeeded. A failure is logged when it begins, when
// its reason changes and when it ends, every failed scrape at debug; the
// status tool's collector has every failed scrape at error instead.
class PacemakerCollector : public exporter::Metric {
 public:
  // Inside this class `Collector` names the exposition base; the
  // sub-collectors are spelled out.
  using CollectorMap = std::map<std::string, std::shared_ptr<kit::Collector>>;
  CollectorMap Collectors;

  // Its own families, then those its sub-collectors declare.
  void Describe(exposition::DescSink& out) override;
  void Collect(exposition::MetricSink& out, const utils::RequestContext& ctx) override;
  // Puts in the sub-collectors set-up built. Set-up only: no scrape may run
  // meanwhile, so scrapes read the table without a lock.
  void Replace(CollectorMap collectors);

 private:
  void execute(const std::string& name, kit::Collector& c, exposition::MetricSink& out,
               const utils::RequestContext& ctx);

  FailureLog failures_;  // by collector name
};

// What the configuration and the flags say of every row, decoded once:
// which rows are on, each row's settings and how tools are run.
struct CollectorPlan {
  std::map<std::string, CollectorOptions> options;  // by row name
  std::set<std::string> on;
  RunSettings runs;
};

// What set-up decided for the collectors. The defaults are the shipped
// program's: every section, the default run settings and the real tools.
struct CollectorSetUp {
  exporter::Config config;
  // Null: a run home of its own, with the run settings the rows' options
  // give (crm_mon's) and `executor`.
  std::shared_ptr<SharedRuns> runs{};
  // Null: the real tools.
  std::shared_ptr<ToolExecutor> executor{};
  // --[no-]collector.NAME as given on the command line; a flag wins over
  // the configuration file's `enabled`.
  std::map<std::string, bool> switches;
  // --collector.NAME.OPTION as given, by collector and option key.
  std::map<std::string, std::map<std::string, std::string>> options{};
  // --collector.disable-defaults: a collector is off unless its flag or
  // its `enabled` turns it on.
  bool disableDefaults = false;
  // Null: planned from the fields above when the collectors are built.
  std::shared_ptr<const CollectorPlan> plan{};
};

// Builds the aggregate from every enabled sub-collector, keeping only those
// named in `filters` when any are given. A name in the configuration's
// exposed_sections that no collector owns fails, naming the valid ones; so
// do a collector's option its decoder refuses and a bad family declaration
// among the built collectors and the aggregate's own (CheckFamilies).
utils::Result<std::shared_ptr<PacemakerCollector>> NewPacemakerCollector(const std::vector<std::string>& filters = {},
                                                                         const CollectorSetUp& setUp = {});

// The names of the collectors the process's aggregate holds: those a
// scrape may choose among.
std::vector<std::string> EnabledCollectors();

// Decodes and checks what `setUp` says of every row, building nothing:
// refuses a section no row owns, a mapping under `collectors:` that names
// no row and an option its row refuses. A warning about the settings is
// logged here, so a plan handed on to SetUpCollectors warns once.
utils::Result<CollectorPlan> PlanCollectors(const CollectorSetUp& setUp);

// Builds the registered sub-collectors from `setUp` and swaps them into the
// process's aggregate, which the first call registers in the exporter
// registry; the entry calls it once, after the server's set-up, before
// serving.
utils::Error SetUpCollectors(const CollectorSetUp& setUp);

// Stops every collector of the process's aggregate (Collector::Stop); the
// entry calls it at shutdown, after the server has stopped serving.
void StopCollectors();
// The exporter's own metric sources that are switched on and off as a
// collector is (--[no-]collector.NAME, `collectors.NAME.enabled`,
// --collector.disable-defaults) without being sub-collectors: they get no
// duration or success gauge and collect[] does not choose among them.
const std::vector<std::string>& switchedSources();
// The command line's switches: each row's, then each switched source's.
std::vector<config::CollectorFlag> CollectorFlags();
// Whether switched source `name` is on: its flag, else its `enabled`, else
// on unless defaults are disabled. A bad `collectors.NAME` mapping fails.
utils::Result<bool> SourceEnabled(const std::string& name, const CollectorSetUp& setUp);

// The run home the last SetUpCollectors built its collectors with, for the
// routes that run a tool themselves (/xml, /html); null before.
std::shared_ptr<SharedRuns> ToolRuns();

}  // namespace corvane::kit
