#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "collectors/crm_mon/collector.h"
#include "collectors/crm_mon/cib_version.h"
#include "collectors/crm_mon/decode.h"
#include "corosync_client/ring_watch.h"
#include "logger/logger.h"

namespace corvane::collectors::crm_mon {

namespace {

// Whether a configuration that names no sections exposes the operations:
// off, since on a large cluster they double the exporter's CPU per scrape
// (decoding their times, twice the samples; the scrape benchmarks measure it).
constexpr bool kOperationsByDefault = false;

// The longest a scrape waits for Corosync's membership signal: the read is a
// single cmap call that answers in well under a millisecond, so only a stuck
// Corosync reaches it, and then the scrape goes on by the version alone.
constexpr std::chrono::milliseconds kMembershipWait{500};

// One expose step, the key that names its section and whether it runs when
// no sections are named.
struct Section {
  const char* key;
  void (*expose)(const crmMonCollector&, exposition::MetricSink&, const CrmMonStruct&);
  bool byDefault = true;
};

// Every step, in the order a scrape runs them, whatever the ones before met.
const Section kSections[] = {
    {"summary", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeSummary(out, doc.Summary);
     }},
    {"nodes", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeNodes(out, doc.Nodes.Node);
     }},
    {"node_attributes", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeNodeAttributes(out, doc.NodeAttributes.Node);
     }},
    {"clones", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeResourcesClone(out, doc.Resources.Clone);
     }},
    {"resources", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeResources(out, doc.Resources.Resource);
     }},
    {"resources_group", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeResourcesGroup(out, doc.Resources.Group);
     }},
    {"failures", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeFailures(out, doc);
     }},
    {"bans", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeBans(out, doc);
     }},
    {"bundles", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeBundles(out, doc.Resources.Bundle);
     }},
    {"resource_instances", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeResourceInstances(out, doc.Resources);
     }},
    {"failcounts", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeFailCounts(out, doc.NodeHistory.Node);
     }},
    {"cluster_options", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeClusterOptions(out, doc.Summary.ClusterOptions);
     }},
    {"fence_history", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeFenceHistory(out, doc.FenceHistory);
     }},
    {"tickets", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeTickets(out, doc.Tickets);
     }},
    {"node_health", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeNodeHealth(out, doc.Nodes.Node);
     }},
    {"resource_status", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeResourceStatus(out, doc.Resources);
     }},
    {"daemons", [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeDaemons(out, doc);
     }},
    {"operations",
     [](const crmMonCollector& c, exposition::MetricSink& out, const CrmMonStruct& doc) {
       c.exposeOperations(out, doc.NodeHistory.Node);
     },
     kOperationsByDefault},
};

constexpr std::size_t kSectionCount = std::size(kSections);
static_assert(kSectionCount <= 32, "the selection is a 32-bit set");

}  // namespace

const std::vector<std::string>& crmMonSections() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const Section& s : kSections) out.emplace_back(s.key);
    return out;
  }();
  return keys;
}

const std::vector<std::string>& crmMonDefaultSections() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const Section& s : kSections) {
      if (s.byDefault) out.emplace_back(s.key);
    }
    return out;
  }();
  return keys;
}

std::uint32_t crmMonSectionSet(const std::vector<std::string>& names) {
  const auto& keys = crmMonSections();
  std::uint32_t selection = 0;
  for (const auto& name : names) {
    const auto at = std::find(keys.begin(), keys.end(), name);
    if (at != keys.end()) selection |= 1u << (at - keys.begin());
  }
  return selection;
}

crmMonCollector::crmMonCollector(CrmMonSettings settings)
    : CrmMonDescs(crmMonFamilies().descs),
      runs_(settings.runs ? std::move(settings.runs) : std::make_shared<SharedRuns>()),
      command_{"crm_mon", std::move(settings.program), {"-Xr"}},
      sections_(crmMonSectionSet(settings.sections)),
      withOperations_((sections_ & crmMonSectionSet({"operations"})) != 0),
      versionCommand_(cibVersionCommand(std::move(settings.cibadminProgram))),
      membership_(std::move(settings.membership)),
      reuse_(settings.reuseStatusMaxAge) {}

void crmMonCollector::Describe(exposition::DescSink& out) const { families().Describe(out); }

const kit::Catalogue& crmMonCollector::families() const { return crmMonFamilies().catalogue; }

utils::Result<std::shared_ptr<Collector>> NewCrmMonCollector(const CollectorInputs& inputs) {
  const auto own = kit::SettingsOr<CrmMonOptions>(inputs, {});
  // Sections named nowhere: the default ones, not every one the framework offers.
  auto sections = own.sections ? *own.sections
                  : inputs.config.ExposedSections ? inputs.sections
                                                  : crmMonDefaultSections();
  CrmMonSettings settings{.runs = inputs.runs, .sections = std::move(sections), .reuseStatusMaxAge = own.reuseStatusMaxAge};
  // Connections to Corosync only where they are read: with reuse on.
  if (own.reuseStatusMaxAge > std::chrono::nanoseconds::zero()) {
    auto watch = std::make_shared<corosync_client::RingWatch>(corosync_client::NewLibraries(), kMembershipWait);
    settings.membership = [watch](StatusReuse::Clock::time_point deadline) { return watch->read(deadline); };
  }
  return {std::make_shared<crmMonCollector>(std::move(settings)), {}};
}

utils::Error crmMonCollector::Update(exposition::MetricSink& out, const utils::RequestContext& ctx) {
  if (auto err = getCrmMonInfo(out, ctx)) return utils::Error::New("couldn't get crm_mon information: " + err.text());
  return {};
}

namespace {

// A run's document as decoded for scrapes with and without the operations:
// the run's memo keeps the two apart.
struct DecodedWithOperations : utils::Result<CrmMonStruct> {};
struct DecodedWithoutOperations : utils::Result<CrmMonStruct> {};

template <class Decoded>
std::shared_ptr<const utils::Result<CrmMonStruct>> decodeOnce(const ToolOutput& printed, bool withOperations) {
  return MadeOnce<Decoded>(printed, [&] {
    return Decoded{parseCrmMonXML(printed.text,
                                  {.keepOperationHistory = withOperations, .readOperationTimes = withOperations})};
  });
}

// A status document without a summary: the tool could not read the cluster
// state (no CIB connection, an unreadable or too new CIB) and said why on
// standard error, yet exited with status 0. Exposing it would report an
// empty cluster as a successful scrape.
utils::Error emptyStatusError(const std::string& errorText) {
  const utils::Error cause =
      utils::Error::New(errorText.empty() ? std::string("nothing printed on standard error") : errorText);
  return utils::Error::Wrap("crm_mon printed an empty status document", cause);
}

// Waiting for the tool costs nothing; decoding and exposing hold megabytes,
// so only a bounded number of scrapes do it at once.
utils::Error beginHeavyWork(const utils::RequestContext& ctx) {
  if (!ctx.beginHeavyWork || ctx.beginHeavyWork()) return {};
  auto err = utils::Error::New("context deadline exceeded while waiting for a scrape slot");
  LOG_ERROR(err.text());
  return err;
}

}  // namespace

std::optional<std::string> crmMonCollector::cibVersion(const utils::RequestContext& ctx) const {
  if (!reuse_.on()) return std::nullopt;
  auto version = QueryCibVersion(*runs_, ctx, versionCommand_);
  if (version.err) {
    versionLog_.failing("cib_version", version.err.text(),
                        "Querying the CIB version failed, crm_mon runs on every scrape: " + version.err.text());
    return std::nullopt;
  }
  versionLog_.working("cib_version", "Querying the CIB version works again");
  return std::move(version.value);
}

utils::Error crmMonCollector::getCrmMonInfo(exposition::MetricSink& out, const utils::RequestContext& ctx) const {
  const auto version = cibVersion(ctx);
  // Read before the run like the version, so a kept status shows the
  // membership of its key or a later one.
  std::optional<std::string> key;
  if (version) key = reuseKey(*version, membership_ ? membership_(ctx.deadline) : std::nullopt);
  const auto askedBy = StatusReuse::Clock::now();
  if (key) {
    if (auto kept = reuse_.reusable(*key, askedBy)) {
      if (auto err = beginHeavyWork(ctx)) return err;
      LOG_DEBUG("The CIB is unchanged, reusing the last crm_mon status", {{"cib_version", *version}});
      exposeDocument(out, *kept->status);
      exposeReuse(out, true, kept->readAt);
      return {};
    }
  }
  // Scrapes that joined one run decode its document once and share it.
  std::shared_ptr<const utils::Result<CrmMonStruct>> decoded;
  std::string errorText;
  StatusReuse::Clock::time_point readAt;
  {
    // The tool's output is let go as soon as it is decoded: on a large
    // cluster it is megabytes that the expose steps never read.
    auto output = runs_->RunShared(ctx, command_);
    if (output.err) {
      reuse_.forget();
      LOG_ERROR(output.err.text());
      return output.err;
    }
    if (auto err = beginHeavyWork(ctx)) return err;
    const ToolOutput& printed = *output.value;
    // Without the operations section the history's operations are checked, not kept.
    decoded = withOperations_ ? decodeOnce<DecodedWithOperations>(printed, true)
                              : decodeOnce<DecodedWithoutOperations>(printed, false);
    errorText = printed.errorText;
    readAt = printed.started;
  }
  const utils::Result<CrmMonStruct>& parsed = *decoded;
  if (parsed.err) {
    reuse_.forget();
    LOG_ERROR(parsed.err.text());
    return parsed.err;
  }
  if (!parsed.value.HasSummary) {
    reuse_.forget();
    auto err = emptyStatusError(errorText);
    LOG_ERROR(err.text());
    return err;
  }
  if (key) reuse_.keep(*key, askedBy, readAt, std::shared_ptr<const CrmMonStruct>(decoded, &parsed.value));
  exposeDocument(out, parsed.value);
  if (reuse_.on()) exposeReuse(out, false, readAt);
  return {};
}

// Every selected step runs, in this order, whatever the ones before it met.
void crmMonCollector::exposeDocument(exposition::MetricSink& out, const CrmMonStruct& doc) const {
  for (std::size_t i = 0; i < kSectionCount; ++i) {
    if (sections_ & (1u << i)) kSections[i].expose(*this, out, doc);
  }
}

}  // namespace corvane::collectors::crm_mon
