// The collector framework: named sub-collectors, each registered as one row
// (the entry hands it the built-in table), built once at set-up with their
// settings and run concurrently on every scrape by the aggregate
// PacemakerCollector, which adds a duration and a success gauge for each.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "collector_kit/catalogue.h"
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
};

// What set-up hands a collector's factory, which makes the collector's own
// settings from it. Read once, when the collector is built.
struct CollectorInputs {
  // The configuration file's keys; a collector's own keys live there too.
  const exporter::Config& config;
  // How a tool is run (deadline, output limit, sharing); the one run home.
  std::shared_ptr<SharedRuns> runs;
  // The chosen sections among those the collector owns, in its own order.
  std::vector<std::string> sections;
};

using CollectorFactory = std::function<utils::Result<std::shared_ptr<Collector>>(const CollectorInputs&)>;

// What a collector's mapping under `collectors:` in the configuration file says.
struct CollectorOptions {
  // Absent: the flags and the row's default decide.
  std::optional<bool> enabled;
};

// Decodes a collector's mapping; `path` is its key path ("collectors.drbd"),
// for the messages. An unknown key is an error naming its full path.
using OptionsDecoder =
    std::function<utils::Error(const YAML::Node& mapping, const std::string& path, CollectorOptions& out)>;

// The keys every collector has (`enabled`); the decoder of a row that has
// no keys of its own.
utils::Error DecodeCommonOptions(const YAML::Node& mapping, const std::string& path, CollectorOptions& out);

// One collector: everything the framework needs to know of it.
struct CollectorRow {
  std::string name;
  bool isDefaultEnabled = true;
  // The section names it owns in exposed_sections. Empty: one section named
  // like the collector, and the collector is left out when that section is
  // not chosen.
  std::vector<std::string> sections;
  CollectorFactory factory;
  // Decodes its mapping under `collectors:`; a collector with keys of its
  // own gives a decoder that reads them and hands the rest to DecodeCommonOptions.
  OptionsDecoder decodeOptions = DecodeCommonOptions;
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

// What set-up decided for the collectors. The defaults are the shipped
// program's: every section, the default run settings and the real tools.
struct CollectorSetUp {
  exporter::Config config;
  // Null: a run home of its own with the default settings.
  std::shared_ptr<SharedRuns> runs;
  // --[no-]collector.NAME as given on the command line; a flag wins over
  // the configuration file's `enabled`.
  std::map<std::string, bool> switches;
  // --collector.disable-defaults: a collector is off unless its flag or
  // its `enabled` turns it on.
  bool disableDefaults = false;
};

// Builds the aggregate from every enabled sub-collector, keeping only those
// named in `filters` when any are given. A name in the configuration's
// exposed_sections that no collector owns fails, naming the valid ones; so
// does a bad family declaration among the built collectors and the
// aggregate's own (CheckFamilies).
utils::Result<std::shared_ptr<PacemakerCollector>> NewPacemakerCollector(const std::vector<std::string>& filters = {},
                                                                         const CollectorSetUp& setUp = {});

// The names of the collectors the process's aggregate holds: those a
// scrape may choose among.
std::vector<std::string> EnabledCollectors();

// Builds the registered sub-collectors from `setUp` and swaps them into the
// process's aggregate, which the first call registers in the exporter
// registry; set-up calls it once, before serving.
utils::Error SetUpCollectors(const CollectorSetUp& setUp);

}  // namespace corvane::kit
