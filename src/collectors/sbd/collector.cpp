#include "collectors/sbd/collector.h"

#include <map>
#include <mutex>
#include "collectors/sbd/catalogue.h"
#include "collectors/sbd/reader.h"
#include "collectors/sbd/settings.h"
#include "collectors/sbd/watchdogs.h"
#include "logger/logger.h"
#include "collector_kit/failure_log.h"

namespace corvane::collectors::sbd {

namespace {

// How to let the service's user read the devices; part of the message, which
// every log format prints.
const char* const kGrantAccess =
    "; grant the exporter's group read access to exactly the SBD devices with a udev rule, e.g. in "
    "/etc/udev/rules.d/60-corvane-sbd.rules: "
    "ENV{ID_SERIAL}==\"<the device's serial>\", GROUP=\"haclient\", MODE=\"0640\"";

class SbdCollector : public Collector {
 public:
  explicit SbdCollector(SbdSettings settings) : settings_(std::move(settings)) {}

  const kit::Catalogue& families() const override { return sbdFamilies().catalogue; }

  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) override {
    const std::string& path = settings_.configFile;
    // Read on every scrape: SBD's configuration changes without the exporter.
    SbdConfigFile file = readSbdConfig(path);
    if (!file.present) return {};
    if (file.err) return utils::Error::Wrap("SBD configuration file unusable", file.err);

    // Every device is read at once, so one that hangs delays no other.
    std::vector<PendingRead> reads;
    reads.reserve(file.config.devices.size());
    for (const auto& device : file.config.devices) reads.emplace_back(device, ctx.deadline);
    std::vector<DeviceOutcome> outcomes;
    outcomes.reserve(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const std::string& device = file.config.devices[i];
      DeviceBytes read = reads[i].wait();
      DeviceOutcome outcome{device, !read.err, {}};
      if (read.err) {
        const std::string reason =
            "SBD device unreadable: " + read.err.text() + (read.accessDenied ? kGrantAccess : "");
        problems_.failing(device, reason, reason, {{"device", device}});
        outcome.decoded.err = read.err;
      } else {
        outcome.decoded = decodeSbdDevice(read.bytes(), read.sectorSize);
        if (outcome.decoded.err) {
          const std::string reason = "SBD device holds no valid SBD header: " + outcome.decoded.err.text();
          problems_.failing(device, reason, reason, {{"device", device}});
        } else {
          problems_.working(device, "SBD device readable and valid again", {{"device", device}});
        }
      }
      outcomes.push_back(std::move(outcome));
    }
    exposeSbd(out, file.config, outcomes, warnings_);
    exposeWatchdogs(out, file.config, readKernelWatchdogs(settings_.watchdogClass), warnings_);
    return {};
  }

 private:
  const SbdSettings settings_;
  // A device that fails is shown by its samples and fails no scrape, so it is logged here.
  FailureLog problems_;
  DataWarnings warnings_;
};

}  // namespace

utils::Result<std::shared_ptr<Collector>> NewSbdCollector(const CollectorInputs& inputs) {
  return {std::make_shared<SbdCollector>(
              kit::SettingsOr(inputs, SbdSettings{.configFile = inputs.config.SbdConfigFile})),
          {}};
}

}  // namespace corvane::collectors::sbd
