#include "collectors/sbd/collector.h"

#include <map>
#include <mutex>

#include "collectors/sbd/reader.h"
#include "logger/logger.h"

namespace corvane::collectors::sbd {

namespace {

// How to let the service's user read the devices; part of the message, which
// every log format prints.
const char* const kGrantAccess =
    "; grant the exporter's group read access to exactly the SBD devices with a udev rule, e.g. in "
    "/etc/udev/rules.d/60-corvane-sbd.rules: "
    "ENV{ID_SERIAL}==\"<the device's serial>\", GROUP=\"haclient\", MODE=\"0640\"";

// Problems are logged when they begin or change and when they end, not on
// every scrape: a broken device would otherwise fill the log. The reason is
// in the message, as the line formats print no error fields.
class ProblemLog {
 public:
  // `key` names the problem's object; `field` and `value` say what it is in the log.
  void report(const std::string& key, const std::string& message, const char* field, const std::string& value) {
    std::lock_guard lock(mu_);
    auto [it, fresh] = current_.try_emplace(key, message);
    if (!fresh && it->second == message) return;
    it->second = message;
    LOG_ERROR(message, {{field, value}});
  }
  void clear(const std::string& key, const std::string& message, const char* field, const std::string& value) {
    std::lock_guard lock(mu_);
    if (current_.erase(key) == 0) return;
    LOG_INFO(message, {{field, value}});
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> current_;
};

class SbdCollector : public Collector {
 public:
  explicit SbdCollector(std::string configFile) : configFile_(std::move(configFile)) {}

  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) override {
    const std::string& path = configFile_;
    // Read on every scrape: SBD's configuration changes without the exporter.
    SbdConfigFile file = readSbdConfig(path);
    if (!file.present) return {};
    if (file.err) {
      problems_.report(path, "SBD configuration file unusable: " + file.err.text(), "file", path);
      return utils::Error::Wrap("SBD configuration", file.err);
    }
    problems_.clear(path, "SBD configuration file usable again", "file", path);

    // Every device is read at once, so one that hangs delays no other.
    std::vector<PendingRead> reads;
    reads.reserve(file.config.devices.size());
    for (const auto& device : file.config.devices) reads.emplace_back(device);
    std::vector<DeviceOutcome> outcomes;
    outcomes.reserve(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const std::string& device = file.config.devices[i];
      DeviceBytes read = reads[i].wait(ctx.deadline);
      DeviceOutcome outcome{device, !read.err, {}};
      if (read.err) {
        problems_.report("device " + device,
                         "SBD device unreadable: " + read.err.text() + (read.accessDenied ? kGrantAccess : ""),
                         "device", device);
        outcome.decoded.err = read.err;
      } else {
        outcome.decoded = decodeSbdDevice(read.bytes(), read.sectorSize);
        if (outcome.decoded.err) {
          problems_.report("device " + device, "SBD device holds no valid SBD header: " + outcome.decoded.err.text(),
                           "device", device);
        } else {
          problems_.clear("device " + device, "SBD device readable and valid again", "device", device);
        }
      }
      outcomes.push_back(std::move(outcome));
    }
    exposeSbd(out, file.config, outcomes);
    return {};
  }

 private:
  const std::string configFile_;
  ProblemLog problems_;
};

}  // namespace

utils::Result<std::shared_ptr<Collector>> NewSbdCollector(const CollectorInputs& inputs) {
  return {std::make_shared<SbdCollector>(inputs.config.SbdConfigFile), {}};
}

}  // namespace corvane::collectors::sbd
