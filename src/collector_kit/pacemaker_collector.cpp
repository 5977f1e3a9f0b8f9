/*
 * Keeps the table of collector rows, decides which of them are on, builds those and runs them side
 * by side on each scrape. Set-up goes from the rows through a plan (options decoded, switches
 * applied) to built collectors whose declared metric families are checked together, and only then
 * replaces the contents of the process's aggregate. Rows must therefore be registered before a
 * plan is made. On a scrape each chosen collector fills a queue of its own, which is passed on
 * only if it succeeded, followed by its duration and success gauges.
 */
#include "collector_kit/pacemaker_collector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "exposition/sample.h"
#include "logger/logger.h"

namespace corvane::kit {

namespace {

// Made on first use and never destroyed, so rows can be registered during static initialisation
// and read until the process ends.
std::vector<CollectorRow>& mutableRows() {
  static auto* rows = new std::vector<CollectorRow>();
  return *rows;
}

// The pointer leads into the row table, so registering or restoring rows may invalidate it.
const CollectorRow* findRow(const std::string& name) {
  for (const auto& row : mutableRows()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// A row that lists no sections owns exactly one, named like the row itself.
std::vector<std::string> ownedSections(const CollectorRow& row) {
  return row.sections.empty() ? std::vector<std::string>{row.name} : row.sections;
}

// The process's aggregate, in the exporter registry from the first set-up on;
// never destroyed, since the runs its collectors started may outlive main.
const std::shared_ptr<PacemakerCollector>& processAggregate() {
  static const auto* aggregate = new std::shared_ptr<PacemakerCollector>(std::make_shared<PacemakerCollector>());
  return *aggregate;
}

// The aggregate's own families: a duration and a success gauge per collector.
struct ScrapeDescs {
  exposition::DescPtr duration;
  exposition::DescPtr success;
};

// Made once and used three ways: checked against the collectors' families in build, described in
// Describe, and sampled from in execute.
const DeclaredFamilies<ScrapeDescs>& scrapeFamilies() {
  static const auto families = DeclareFamilies<ScrapeDescs>(
      "pacemaker",
      {
          {&ScrapeDescs::duration, "scrape", "collector_duration_seconds", {"collector"},
           "corvane: Duration of a collector scrape."},
          {&ScrapeDescs::success, "scrape", "collector_success", {"collector"},
           "corvane: Whether a collector succeeded."},
      });
  return families;
}

// The first snprintf only measures and the second writes; the extra byte is for the terminator,
// which lands on the string's own. A format without a place for `error` may still be given it, as
// surplus arguments are ignored.
std::string format(const char* fmt, const std::string& name, double seconds, const std::string& error = {}) {
  int n = std::snprintf(nullptr, 0, fmt, name.c_str(), seconds, error.c_str());
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, name.c_str(), seconds, error.c_str());
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
  return list;
}

// Fails on a mapping under `collectors:` that names no row, or on options
// a row refuses.
utils::Result<CollectorPlan> decideRows(const CollectorSetUp& setUp) {
  for (const auto& [name, mapping] : setUp.config.Collectors) {
    // Sources switched like collectors have no row, yet their mappings are valid, so both lists
    // are searched before a name is refused.
    const auto& sources = switchedSources();
    if (!findRow(name) && std::find(sources.begin(), sources.end(), name) == sources.end()) {
      return {{}, utils::Error::New(yamlAt(mapping) + "unknown collector \"collectors." + name + "\" (valid: " +
                                    joined(collectorNames()) + ")")};
    }
  }
  CollectorPlan decided;
  bool runsGiven = false;
  static const std::map<std::string, std::string> kNoFlags;
  for (const auto& row : collectorRows()) {
    const auto mapping = setUp.config.Collectors.find(row.name);
    const auto flags = setUp.options.find(row.name);
    // An entry is made for each row, even one that ends up off; build relies on this when it looks
    // up the settings with at().
    CollectorOptions& options = decided.options[row.name];
    if (utils::Error err = DecodeCollectorOptions(
            row.name, row.options, row.decodeOptions, setUp.config,
            mapping == setUp.config.Collectors.end() ? YAML::Node() : mapping->second,
            flags == setUp.options.end() ? kNoFlags : flags->second, options)) {
      return {{}, err};
    }
    // The first row in table order that sets run settings decides them; those of later rows are
    // ignored.
    if (options.runs && !runsGiven) {
      decided.runs = *options.runs;
      runsGiven = true;
    }
    // Later lines override earlier ones: the row's default, then `enabled` in the mapping, then
    // the command-line switch. A default-on row with `enabled: false` and a switch of true ends up
    // on.
    bool enabled = row.isDefaultEnabled && !setUp.disableDefaults;
    if (options.enabled) enabled = *options.enabled;
    if (auto it = setUp.switches.find(row.name); it != setUp.switches.end()) enabled = it->second;
    if (enabled) decided.on.insert(row.name);
  }
  return {std::move(decided), {}};
}

struct Built {
  std::shared_ptr<PacemakerCollector> aggregate;
  std::shared_ptr<SharedRuns> runs;
};

// Makes a new aggregate and touches no process-wide state, so a failure at any step leaves the
// running collectors as they were.
utils::Result<Built> build(const std::vector<std::string>& filters, const CollectorSetUp& setUp) {
  std::set<std::string> wanted;
  for (const auto& name : filters) {
    const CollectorRow* row = findRow(name);
    if (!row) return {{}, utils::Error::New("missing collector: " + name)};
    if (!row->isDefaultEnabled) return {{}, utils::Error::New("disabled collector: " + name)};
    wanted.insert(name);
  }
  // A plan handed in is used as it is, without repeating the section and option checks of
  // PlanCollectors.
  auto planned = setUp.plan ? utils::Result<CollectorPlan>{*setUp.plan, {}} : PlanCollectors(setUp);
  if (planned.err) return {{}, planned.err};
  const CollectorPlan& decided = planned.value;
  const auto& chosen = setUp.config.ExposedSections;
  // The plan's run settings shape only a run home made here; one that is handed in keeps its own.
  auto runs = setUp.runs ? setUp.runs : std::make_shared<SharedRuns>(decided.runs, setUp.executor);
  auto aggregate = std::make_shared<PacemakerCollector>();
  std::vector<std::pair<std::string, std::shared_ptr<Collector>>> built;
  // A collector that is off is not built: its factory, and so its tool, never runs.
  for (const auto& row : collectorRows()) {
    if (!decided.on.contains(row.name)) continue;
    CollectorInputs inputs{setUp.config, runs, {}, decided.options.at(row.name).settings};
    // ownedSections returns a fresh vector, so moving names out of it does not change the row.
    for (auto& section : ownedSections(row)) {
      // With no exposed_sections set, each section passes; a list that is set but empty lets none
      // through.
      if (!chosen || std::find(chosen->begin(), chosen->end(), section) != chosen->end()) {
        inputs.sections.push_back(std::move(section));
      }
    }
    // Leaving out its own name drops a row that lists no sections. A row that does list some is
    // still built when none of them is chosen, and gets an empty list.
    if (row.sections.empty() && inputs.sections.empty()) continue;
    auto made = row.factory(inputs);
    if (made.err) return {{}, made.err};
    built.emplace_back(row.name, std::move(made.value));
  }
  // Every collector built is checked, kept or not: a bad declaration fails
  // whatever the filters.
  std::vector<DeclaredCatalogue> declared{{"the aggregate", scrapeFamilies().catalogue}};
  for (const auto& [name, collector] : built) declared.push_back({"collector \"" + name + "\"", collector->families()});
  if (utils::Error err = CheckFamilies(declared)) return {{}, utils::Error::Wrap("declared metric families", err)};
  for (auto& [name, collector] : built) {
    // No filter keeps everything that was built; with filters the others are let go here, after
    // their families were checked.
    if (wanted.empty() || wanted.contains(name)) aggregate->Collectors[name] = std::move(collector);
  }
  return {{aggregate, runs}, {}};
}

// Holds null until the first successful SetUpCollectors.
std::shared_ptr<SharedRuns>& processRuns() {
  static auto* runs = new std::shared_ptr<SharedRuns>();
  return *runs;
}

}  // namespace

const Catalogue& Collector::families() const {
  // A collector that declares nothing shares this one empty catalogue, so a reference can be
  // returned.
  static const Catalogue none;
  return none;
}

const std::vector<CollectorRow>& collectorRows() { return mutableRows(); }

std::vector<std::string> collectorNames() {
  std::vector<std::string> names;
  for (const auto& row : collectorRows()) names.push_back(row.name);
  return names;
}

void registerCollector(CollectorRow row) {
  // A reference into `row`, so it must not be used once the row has been moved into the table.
  const std::string& name = row.name;
  LOG_INFO("collector." + name);
  LOG_INFO("Enable the " + name + " collector (default: " + (row.isDefaultEnabled ? "enabled" : "disabled") + ").");
  auto& rows = mutableRows();
  // A second registration under the same name takes the place of the first. The row keeps its
  // position, and with it its turn wherever table order counts.
  for (auto& existing : rows) {
    if (existing.name == name) {
      existing = std::move(row);
      return;
    }
  }
  rows.push_back(std::move(row));
}

void registerCollectors(std::vector<CollectorRow> rows) {
  for (auto& row : rows) registerCollector(std::move(row));
}

// Replaces the table whole: nothing is merged with the present rows and nothing is logged.
void restoreCollectorRows(std::vector<CollectorRow> rows) { mutableRows() = std::move(rows); }

std::vector<std::string> sectionNames() {
  std::vector<std::string> names;
  for (const auto& row : collectorRows()) {
    for (auto& section : ownedSections(row)) names.push_back(std::move(section));
  }
  return names;
}

utils::Result<CollectorPlan> PlanCollectors(const CollectorSetUp& setUp) {
  const auto& chosen = setUp.config.ExposedSections;
  // Section names are checked against all rows, on or off, so naming a section of a disabled
  // collector is no error.
  if (chosen) {
    const auto valid = sectionNames();
    for (const auto& name : *chosen) {
      if (std::find(valid.begin(), valid.end(), name) != valid.end()) continue;
      return {{}, utils::Error::New("unknown section \"" + name + "\" in exposed_sections (valid: " + joined(valid) +
                                    ")")};
    }
  }
  return decideRows(setUp);
}

utils::Result<std::shared_ptr<PacemakerCollector>> NewPacemakerCollector(const std::vector<std::string>& filters,
                                                                         const CollectorSetUp& setUp) {
  auto built = build(filters, setUp);
  if (built.err) return {nullptr, built.err};
  return {built.value.aggregate, {}};
}

utils::Error SetUpCollectors(const CollectorSetUp& setUp) {
  // An empty filter list keeps each collector the plan turned on.
  auto built = build({}, setUp);
  if (built.err) return built.err;
  std::string names;
  for (const auto& [name, _] : built.value.aggregate->Collectors) names += (names.empty() ? "" : ",") + name;
  LOG_INFO("Enabled collectors", {{"collectors", names}});
  // Reached only after the build succeeded. The aggregate object stays the same and just its
  // contents change, so the registry's pointer remains good.
  processAggregate()->Replace(std::move(built.value.aggregate->Collectors));
  processRuns() = std::move(built.value.runs);
  static std::once_flag registered;
  // Set-up may run again, but the aggregate is registered only the first time.
  std::call_once(registered, [] { exporter::exporterRegistry().Register(processAggregate()); });
  return {};
}

std::shared_ptr<SharedRuns> ToolRuns() { return processRuns(); }

void StopCollectors() {
  // Stops the collectors without removing them, so EnabledCollectors still lists them afterwards.
  for (const auto& [_, collector] : processAggregate()->Collectors) collector->Stop();
}

const std::vector<std::string>& switchedSources() {
  static const std::vector<std::string> names{"process"};
  return names;
}

std::vector<config::CollectorFlag> CollectorFlags() {
  std::vector<config::CollectorFlag> flags;
  for (const auto& row : collectorRows()) flags.push_back({row.name, row.isDefaultEnabled, row.options});
  // Such a source is on by default and has no options, matching what SourceEnabled assumes.
  for (const auto& name : switchedSources()) flags.push_back({name, true, {}});
  return flags;
}

utils::Result<bool> SourceEnabled(const std::string& name, const CollectorSetUp& setUp) {
  // A switch settles the matter before the mapping is decoded.
  if (auto it = setUp.switches.find(name); it != setUp.switches.end()) return {it->second, {}};
  const auto mapping = setUp.config.Collectors.find(name);
  CollectorOptions options;
  // With no option rows given, any key except `enabled` in the source's mapping is an error.
  if (utils::Error err = DecodeCollectorOptions(name, {}, {}, setUp.config,
                                                mapping == setUp.config.Collectors.end() ? YAML::Node() : mapping->second,
                                                {}, options)) {
    return {false, err};
  }
  // Without a switch or an `enabled` key the source is on, unless the defaults are disabled.
  return {options.enabled.value_or(!setUp.disableDefaults), {}};
}

std::vector<std::string> EnabledCollectors() {
  std::vector<std::string> names;
  for (const auto& [name, _] : processAggregate()->Collectors) names.push_back(name);
  return names;
}

// Takes no lock, and Collect's tasks point into this map, so a replacement must not overlap a
// scrape.
void PacemakerCollector::Replace(CollectorMap collectors) { Collectors = std::move(collectors); }

void PacemakerCollector::Describe(exposition::DescSink& out) {
  scrapeFamilies().catalogue.Describe(out);
  for (const auto& [_, collector] : Collectors) collector->families().Describe(out);
}

void PacemakerCollector::Collect(exposition::MetricSink& out, const utils::RequestContext& ctx) {
  // The scrape's choice (collect[] / exclude[]) leaves the others out whole.
  std::vector<const CollectorMap::value_type*> chosen;
  // Pointers to the map's entries are gathered, not copies, so the map has to stay unchanged until
  // the tasks end.
  for (const auto& entry : Collectors) {
    if (!ctx.collectors || ctx.collectors->contains(entry.first)) chosen.push_back(&entry);
  }
  // Also guards the lines below: size() - 1 would wrap around on an empty list, and back() needs
  // an element.
  if (chosen.empty()) return;
  // One task per sub-collector; the calling thread is the last one's task,
  // so a single collector costs no thread start.
  std::vector<std::jthread> tasks;
  tasks.reserve(chosen.size() - 1);
  // With three chosen collectors, two threads start and the third collector runs on the calling
  // thread.
  for (std::size_t i = 0; i + 1 < chosen.size(); ++i) {
    // `out` and `ctx` are captured by reference; this holds because the jthreads join when `tasks`
    // goes out of scope, before Collect returns. Tasks send to `out` concurrently, so the sink has
    // to allow that.
    tasks.emplace_back([this, entry = chosen[i], &out, &ctx] { execute(entry->first, *entry->second, out, ctx); });
  }
  execute(chosen.back()->first, *chosen.back()->second, out, ctx);
}

void PacemakerCollector::execute(const std::string& name, kit::Collector& c, exposition::MetricSink& out,
                                 const utils::RequestContext& ctx) {
  const auto begin = std::chrono::steady_clock::now();
  // The collector's samples wait here until it is known to have succeeded.
  exposition::MetricQueue own;
  utils::Error err;
  // An exception that left a task's thread would end the whole process, so everything is caught
  // and turned into an error.
  try {
    err = c.Update(own, ctx);
  } catch (const std::exception& e) {
    // A sub-collector that throws has failed like one that reports an error.
    err = utils::Error::New(e.what());
  } catch (...) {
    err = utils::Error::New("unknown exception");
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  // Whole seconds and the rest are converted apart: 2.5 s gives 2 and 500000000 ns, which add up
  // to 2 + 0.5.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const double seconds = static_cast<double>(whole.count()) +
                         static_cast<double>(std::chrono::nanoseconds(elapsed - whole).count()) / 1e9;

  double success = 1;
  if (err) {
    const std::string& reason = err.text();
    // Either the failure is logged at error on each scrape, or it goes to debug and the failure
    // log reports only its start and changes. The working() call below needs the same condition,
    // to end what failing() began.
    if (c.logsEveryFailure()) {
      LOG_ERROR(format("ERROR: %s collector failed after %fs: %s", name, seconds, reason));
    } else {
      LOG_DEBUG(format("ERROR: %s collector failed after %fs: %s", name, seconds, reason));
      // The reason is compared as text, so one that varies from scrape to scrape is logged each
      // time.
      failures_.failing(name, reason, "The " + name + " collector fails (logged again once it works): " + reason);
    }
    success = 0;
  } else {
    LOG_DEBUG(format("OK: %s collector succeeded after %fs.", name, seconds));
    if (!c.logsEveryFailure()) failures_.working(name, "The " + name + " collector works again");
    // On failure this is not reached and the queue is dropped, so a half-finished update exposes
    // no samples.
    out.SendAll(own.Drain());
  }
  // Sent after success and failure alike, so a failed collector still shows its duration and a
  // success of 0.
  out.Send(exposition::MustNewConstGauge(scrapeFamilies().descs.duration, seconds, {name}));
  out.Send(exposition::MustNewConstGauge(scrapeFamilies().descs.success, success, {name}));
}

}  // namespace corvane::kit
