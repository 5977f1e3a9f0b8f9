/*
 * Publishes one constant gauge whose labels carry the version and revision given to the factory.
 * The descriptor is built once with the collector, and collecting only reads members, so several
 * scrapes can run at once without a lock.
 */
#include "exporter/build_info.h"

#include "build_revision.h"
#include "exposition/desc.h"
#include "exposition/sample.h"

namespace corvane::exporter {

namespace {

class BuildInfo : public exposition::Collector {
 public:
  BuildInfo(std::string version, std::string revision)
      : desc_(exposition::NewDesc("corvane", "", "build_info",
                                  "A metric with a constant '1' value labeled by version and revision of corvane.",
                                  {"version", "revision"})),
        version_(std::move(version)),
        revision_(std::move(revision)) {}

  void Describe(exposition::DescSink& out) override { out.Send(desc_); }
  void Collect(exposition::MetricSink& out, const utils::RequestContext&) override {
    // Values follow the order of the descriptor's label names; swapped, the two strings would
    // still match in count but sit under the wrong labels.
    out.Send(exposition::MustNewConstGauge(desc_, 1, {version_, revision_}));
  }

 private:
  exposition::DescPtr desc_;
  std::string version_;
  std::string revision_;
};

}  // namespace

const char* buildRevision() { return CORVANE_REVISION; }

std::shared_ptr<exposition::Collector> NewBuildInfoCollector(std::string version, std::string revision) {
  return std::make_shared<BuildInfo>(std::move(version), std::move(revision));
}

}  // namespace corvane::exporter
