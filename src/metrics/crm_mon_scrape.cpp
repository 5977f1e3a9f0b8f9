#include <string_view>

#include "logger/logger.h"
#include "metrics/crm_mon_collector.h"
#include "metrics/decode/crm_mon_parse.h"
#include "metrics/run/crm_mon_exec.h"

namespace corvane::metrics {

const char* const exposedSections = "summary,nodes,node_attributes,clones,resources,resources_group,failures,bans";

namespace {

bool sectionExposed(std::string_view key) {
  std::string_view keys = exposedSections;
  while (true) {
    auto comma = keys.find(',');
    if (keys.substr(0, comma) == key) return true;
    if (comma == std::string_view::npos) return false;
    keys.remove_prefix(comma + 1);
  }
}

}  // namespace

utils::Error crmMonCollector::Update(exposition::MetricSink& out) {
  if (auto err = getCrmMonInfo(out)) return utils::Error::New("couldn't get crm_mon information: " + err.text());
  return {};
}

utils::Error crmMonCollector::getCrmMonInfo(exposition::MetricSink& out) {
  utils::Result<CrmMonStruct> parsed;
  {
    // The tool's output is let go as soon as it is decoded: on a large
    // cluster it is megabytes that the expose steps never read.
    auto output = crmMonExec({"-Xr"});
    if (output.err) {
      LOG_ERROR(output.err.text());
      return output.err;
    }
    parsed = parseCrmMonXML(output.value, {.keepNodeHistory = false});
  }
  if (parsed.err) {
    LOG_ERROR(parsed.err.text());
    return parsed.err;
  }
  const CrmMonStruct& doc = parsed.value;
  const ResourcesStruct& resources = doc.Resources;

  if (sectionExposed("summary")) exposeSummary(&out, doc.Summary);
  if (sectionExposed("nodes")) exposeNodes(&out, doc.Nodes.Node);
  if (sectionExposed("node_attributes")) exposeNodeAttributes(&out, doc.NodeAttributes.Node);
  if (sectionExposed("clones")) exposeResourcesClone(&out, resources.Resource, resources.Group, resources.Clone);
  if (sectionExposed("resources")) exposeResources(&out, resources.Resource, resources.Group, resources.Clone);
  if (sectionExposed("resources_group"))
    exposeResourcesGroup(&out, resources.Resource, resources.Group, resources.Clone);
  if (sectionExposed("failures")) exposeFailures(&out, doc);
  if (sectionExposed("bans")) exposeBans(&out, doc);
  return {};
}

}  // namespace corvane::metrics
