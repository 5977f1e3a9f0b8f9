// The crm_mon sub-collector: the scrape sequence over the cluster families
// of its catalogue (catalogue.h). Each scrape runs the status tool once, parses its
// document and runs the expose steps in a fixed order; the steps are plain
// functions over the parsed records that send samples and log, keeping no
// state between calls. With status reuse on (status_reuse.h), a scrape first
// asks for the CIB's version (and reads Corosync's membership signal) and,
// when the cluster has not changed, exposes the last run's status instead of
// running the tool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collector_kit/failure_log.h"
#include "collector_kit/pacemaker_collector.h"
#include "collector_kit/shared_runs.h"
#include "collectors/crm_mon/catalogue.h"
#include "collectors/crm_mon/decode_struct.h"
#include "collectors/crm_mon/settings.h"
#include "collectors/crm_mon/status_reuse.h"
#include "exposition/sink.h"
#include "utils/error.h"

namespace corvane::collectors::crm_mon {

// The framework's names this collector is written against.
using kit::Collector;
using kit::CollectorInputs;
using kit::MadeOnce;
using kit::SharedRuns;
using kit::ToolCommand;
using kit::ToolOutput;

// The cluster families' descriptors are its own fields (catalogue.h), so
// the expose steps name them directly.
class crmMonCollector : public Collector, public CrmMonDescs {
 public:
  // Takes the descriptors the catalogue built once.
  explicit crmMonCollector(CrmMonSettings settings = {});

  // Sends every descriptor in catalogue order; a scrape never asks.
  void Describe(exposition::DescSink& out) const;
  const kit::Catalogue& families() const override;

  // One scrape; a failure to run the tool or to decode its document is the
  // only error, and then no cluster metric is sent.
  utils::Error Update(exposition::MetricSink& out, const utils::RequestContext& ctx) override;
  bool logsEveryFailure() const override { return true; }

  // Every section's expose step on a parsed document, in the order below:
  // what a scrape does after decoding.
  void exposeDocument(exposition::MetricSink& out, const CrmMonStruct& doc) const;

  // The expose steps, in the order a scrape runs them. Each sends its
  // samples into `ch` and logs; none reports back. The summary step works on
  // its own copy.
  void exposeSummary(exposition::MetricSink& ch, SummaryStruct summary) const;
  void exposeNodes(exposition::MetricSink& ch, const std::vector<NodeStruct>& nodes) const;
  void exposeNodeAttributes(exposition::MetricSink& ch, const std::vector<NodeAttrNodeStruct>& nodes) const;
  void exposeResourcesClone(exposition::MetricSink& ch, const std::vector<CloneStruct>& clones) const;
  void exposeResources(exposition::MetricSink& ch, const std::vector<ResourceStruct>& resources) const;
  void exposeResourcesGroup(exposition::MetricSink& ch, const std::vector<GroupStruct>& groups) const;
  void exposeFailures(exposition::MetricSink& ch, const CrmMonStruct& doc) const;
  void exposeBans(exposition::MetricSink& ch, const CrmMonStruct& doc) const;

  void exposeBundles(exposition::MetricSink& ch, const std::vector<BundleStruct>& bundles) const;
  void exposeResourceInstances(exposition::MetricSink& ch, const ResourcesStruct& resources) const;
  void exposeFailCounts(exposition::MetricSink& ch, const std::vector<NodeHistoryNodeStruct>& history) const;
  void exposeClusterOptions(exposition::MetricSink& ch, const ClusterOptionsStruct& options) const;
  // A history it cannot read sends nothing of it and fails nothing else; that
  // is logged once when it begins and once when it ends.
  void exposeFenceHistory(exposition::MetricSink& ch, const FenceHistoryStruct& history) const;
  void exposeTickets(exposition::MetricSink& ch, const TicketsStruct& tickets) const;
  // Health and feature set of every node that has a name; a node that
  // prints neither sends nothing.
  void exposeNodeHealth(exposition::MetricSink& ch, const std::vector<NodeStruct>& nodes) const;
  // Pending actions, shutdown locks and maintenance of the primitives at
  // every depth; anonymous clone instances sharing a key send one sample.
  void exposeResourceStatus(exposition::MetricSink& ch, const ResourcesStruct& resources) const;
  // pacemakerd's state and whether the DC saw mixed versions, where printed.
  void exposeDaemons(exposition::MetricSink& ch, const CrmMonStruct& doc) const;
  // The last run of every operation in the node history, from a document
  // decoded with its operations kept and their times read.
  void exposeOperations(exposition::MetricSink& ch, const std::vector<NodeHistoryNodeStruct>& history) const;

 private:
  utils::Error getCrmMonInfo(exposition::MetricSink& out, const utils::RequestContext& ctx) const;
  // The CIB's version, when reuse is on and the query works; a failure is
  // logged once when it begins and once when it ends.
  std::optional<std::string> cibVersion(const utils::RequestContext& ctx) const;
  // Whether the status was reused and how old it is.
  void exposeReuse(exposition::MetricSink& out, bool reused, StatusReuse::Clock::time_point readAt) const;

  const std::shared_ptr<SharedRuns> runs_;
  const ToolCommand command_;
  // The chosen steps, as a set of indices into the section table.
  const std::uint32_t sections_;
  // Whether the operations section is chosen: only then are the history's
  // operations kept and their times read.
  const bool withOperations_;
  mutable kit::FailureLog fenceHistoryLog_;
  const ToolCommand versionCommand_;
  const decltype(CrmMonSettings::membership) membership_;
  mutable StatusReuse reuse_;
  mutable kit::FailureLog versionLog_;
};

// The factory of the "crm_mon" row; never fails.
utils::Result<std::shared_ptr<Collector>> NewCrmMonCollector(const CollectorInputs& inputs);

}  // namespace corvane::collectors::crm_mon
