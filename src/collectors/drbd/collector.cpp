/*
 * Collects DRBD's state in one pass: checks that the kernel module is loaded, runs drbdsetup,
 * parses its whole output, looks up the module version and then sends the samples. Sending starts
 * only after the run and the parse have succeeded, so a failure in either publishes nothing.
 */
#include "collectors/drbd/collector.h"

#include <sys/stat.h>

#include "collectors/drbd/catalogue.h"
#include "collectors/drbd/decode.h"
#include "collectors/drbd/expose.h"
#include "logger/logger.h"
#include "utils/read_file.h"

namespace corvane::collectors::drbd {

namespace {

constexpr const char* kModuleDir = "/sys/module/drbd";

bool moduleLoaded() {
  struct stat st {};
  // A stat that fails for whatever reason counts as not loaded, which makes the collector succeed
  // with no samples.
  return ::stat(kModuleDir, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The sysfs file exists from DRBD 8.4 on; /proc/drbd is the older place.
std::string moduleVersion() {
  // The second file is read only when the first cannot be. Empty means that no version was found.
  auto sys = utils::readWholeFile(std::string(kModuleDir) + "/version");
  if (!sys.err) return trimmed(std::move(sys.text));
  auto proc = utils::readWholeFile("/proc/drbd");
  if (!proc.err) return versionFromProcDrbd(proc.text);
  return {};
}

}  // namespace

DrbdCollector::DrbdCollector(DrbdSettings settings) : settings_(std::move(settings)) {
  // Update dereferences the run home without a check, so a null one is replaced here.
  if (!settings_.runs) settings_.runs = std::make_shared<SharedRuns>();
}

utils::Error DrbdCollector::Update(exposition::MetricSink& out, const utils::RequestContext& ctx) {
  // Must come before the tool run, since drbdsetup itself would try to load the module.
  if (!moduleLoaded()) {
    LOG_DEBUG("DRBD kernel module not loaded, nothing to collect", {{"module_dir", std::string(kModuleDir)}});
    return {};
  }
  auto output = settings_.runs->RunShared(ctx, {.name = "drbdsetup",
                                             .program = settings_.program,
                                             .args = {"events2", "--now", "--statistics"},
                                             .logsEveryFailure = false});
  if (output.err) return utils::Error::Wrap("couldn't get DRBD information", output.err);
  auto parsed = parseEvents2(output.value->text);
  if (parsed.err) return utils::Error::Wrap("couldn't decode DRBD information", parsed.err);
  const std::string version = moduleVersion();
  // An unknown version costs only the module sample; the parsed objects are still sent.
  if (!version.empty()) exposeModule(out, version);
  exposeEvents2(out, parsed.value);
  return {};
}

const kit::Catalogue& DrbdCollector::families() const { return drbdFamilies().catalogue; }

utils::Result<std::shared_ptr<Collector>> NewDrbdCollector(const CollectorInputs& inputs) {
  DrbdSettings settings = kit::SettingsOr(inputs, DrbdSettings{.program = inputs.config.DrbdsetupPath});
  // The run home comes from the inputs, whatever the settings held, so drbdsetup runs under the
  // same limits as the other tools given that home.
  settings.runs = inputs.runs;
  return {std::make_shared<DrbdCollector>(std::move(settings)), {}};
}

}  // namespace corvane::collectors::drbd
