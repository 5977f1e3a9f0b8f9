#include "logger/logger.h"
#include "metrics/crm_mon_collector.h"
#include "metrics/decode/crm_mon_parse.h"
#include "metrics/run/crm_mon_exec.h"

namespace corvane::metrics {

utils::Error crmMonCollector::Update(exposition::MetricSink& out) {
  if (auto err = getCrmMonInfo(out)) return utils::Error::New("couldn't get crm_mon information: " + err.text());
  return {};
}

utils::Error crmMonCollector::getCrmMonInfo(exposition::MetricSink& out) const {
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

  // Every step runs, in this order, whatever the ones before it met.
  exposeSummary(out, doc.Summary);
  exposeNodes(out, doc.Nodes.Node);
  exposeNodeAttributes(out, doc.NodeAttributes.Node);
  exposeResourcesClone(out, doc.Resources.Clone);
  exposeResources(out, doc.Resources.Resource);
  exposeResourcesGroup(out, doc.Resources.Group);
  exposeFailures(out, doc);
  exposeBans(out, doc);
  return {};
}

}  // namespace corvane::metrics
