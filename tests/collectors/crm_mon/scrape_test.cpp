#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "collectors/crm_mon/collector.h"
#include "logger/capture.h"
#include "stand_in_executor.h"
#include "support/built_in_collectors.h"
#include "support/capture_sink.h"
#include "support/files.h"

namespace corvane::collectors::crm_mon {
namespace {

using logger::Capture;
using logger::Level;
using support::FixtureXML;
using support::CaptureSink;
using testing::runsWith;
using testing::StandInExecutor;

// The cases fall into three kinds: the run fails, its output does not parse, or it parses but
// holds no cluster status. In the last kind the run itself succeeds, so the tool's standard error
// is the only explanation, and a fixed text stands in when that is empty too.
TEST(CrmMonScrape, FailuresEndTheScrapeWithoutClusterMetrics) {
  struct Case {
    std::string name;
    // Text and error of the run: a case with an empty error is a run that succeeded, whatever its
    // text is worth.
    utils::Result<std::string> output;
    std::string inner;  // the text logged at error level and carried into Update's error
    std::string errorText = {};  // what the tool printed on standard error
  };
  const std::vector<Case> cases = {
      {"tool fails", {"", testing::runnerFailure("exit status 102")}, "crm_mon execution failed: exit status 102"},
      {"empty output", {"", {}}, "empty XML data received"},
      {"not a status document", {"<cib/>", {}},
       "XML parsing failed: expected element type <crm_mon> but have <cib>"},
      {"malformed value", {"<crm_mon><nodes><node online=\"yes\"/></nodes></crm_mon>", {}},
       "XML parsing failed: invalid boolean value \"yes\" in attribute \"online\" of element <node> at line 1"},
      // What the tool prints, exiting with 0, when it cannot read the CIB.
      {"empty status document", {"<crm_mon version=\"2.1.5\"/>\n", {}},
       "crm_mon printed an empty status document: Could not connect to the CIB: No such device or address",
       "Could not connect to the CIB: No such device or address"},
      {"status document with only the daemon state",
       {"<crm_mon version=\"3.0.2\">\n  <pacemakerd state=\"running\" last_updated=\"\"/>\n</crm_mon>\n", {}},
       "crm_mon printed an empty status document: Could not connect to the CIB: Transport endpoint is not connected",
       "Could not connect to the CIB: Transport endpoint is not connected"},
      {"empty status document, silent tool", {"<crm_mon/>", {}},
       "crm_mon printed an empty status document: nothing printed on standard error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new executor for each case, so that calls() below holds the runs of this scrape alone.
    auto tool = std::make_shared<StandInExecutor>(c.output, c.errorText);
    crmMonCollector collector({.runs = runsWith(tool)});
    // Capturing from Trace up means that a second record with the same text at a lower level would
    // be counted too and break the check for exactly one.
    Capture cap(Level::Trace);
    CaptureSink sink;

    utils::Error err = collector.Update(sink, {});

    ASSERT_TRUE(err);
    EXPECT_EQ(err.text(), "couldn't get crm_mon information: " + c.inner);
    EXPECT_FALSE(err.unwrap()) << "the inner error's text is carried, not the error";
    // A failed scrape sends nothing at all, not the part of the metrics it could have filled.
    EXPECT_TRUE(sink.samples().empty());
    auto logged = cap.find(c.inner);
    // Must stop the test on a mismatch, since logged[0] is read next and the list may be empty.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, Level::Error);
    EXPECT_TRUE(logged[0].fields.empty());
    // Exactly one run with the single argument -Xr: a failure is not followed by another try.
    EXPECT_EQ(tool->calls(), std::vector<std::vector<std::string>>{{"-Xr"}});
  }
}

// Which expose step sends each descriptor, in the order the steps run.
std::map<const exposition::Desc*, int> stepOfDescriptor(const crmMonCollector& c) {
  // The position in the outer list is the step number: crmMonNodeAttribute is step 2, the bundle
  // descriptors are step 8. A descriptor that a step newly sends has to be added here, or the
  // tests that look it up fail.
  const std::vector<std::vector<exposition::DescPtr>> steps = {
      {c.crmMonInfo, c.crmMonLastUpdate, c.crmMonLastChange, c.crmMonDCPresent, c.crmMonDCQuorum,
       c.crmMonNodesConfigured, c.crmMonResourcesConfigured, c.crmMonResourcesDisabled, c.crmMonResourcesBlocked,
       c.crmMonStonith, c.crmMonSymmetricCluster, c.crmMonMaintenanceMode},
      {c.crmMonNodeID, c.crmMonNodeOnline, c.crmMonNodeStandby, c.crmMonNodeStandbyOnFail, c.crmMonNodeMaintenance,
       c.crmMonNodePending, c.crmMonNodeUnclean, c.crmMonNodeShutdown, c.crmMonNodeExpectedUp, c.crmMonNodeIsDC,
       c.crmMonNodeResourcesRunning},
      {c.crmMonNodeAttribute},
      {c.crmMonResourceCloneMultistate, c.crmMonResourceClonePromoted, c.crmMonResourceCloneActive,
       c.crmMonResourceCloneOrphaned, c.crmMonResourceCloneBlocked, c.crmMonResourceCloneManaged,
       c.crmMonResourceCloneFailed, c.crmMonResourceCloneFailureIgnored, c.crmMonResourceCloneNumActive,
       c.crmMonResourceCloneNumPromoted, c.crmMonResourceClonedGroupPromoted, c.crmMonResourceClonedGroupActive,
       c.crmMonResourceClonedGroupOrphaned, c.crmMonResourceClonedGroupBlocked, c.crmMonResourceClonedGroupManaged,
       c.crmMonResourceClonedGroupFailed, c.crmMonResourceClonedGroupFailureIgnored},
      {c.crmMonResourceActive, c.crmMonResourceOrphaned, c.crmMonResourceBlocked, c.crmMonResourceManaged,
       c.crmMonResourceFailed, c.crmMonResourceFailureIgnored},
      {c.crmMonResourcesGroup, c.crmMonResourceGroupActive, c.crmMonResourceGroupOrphaned,
       c.crmMonResourceGroupBlocked, c.crmMonResourceGroupManaged, c.crmMonResourceGroupFailed,
       c.crmMonResourceGroupFailureIgnored},
      {c.crmMonFailuresCount, c.crmMonFailureDescription},
      {c.crmMonBansCount, c.crmMonBanDescription},
      {c.crmMonBundleInfo, c.crmMonBundleReplicas, c.crmMonBundleReplicasActive, c.crmMonBundleManaged,
       c.crmMonBundleFailed, c.crmMonResourceBundleActive, c.crmMonResourceBundleOrphaned,
       c.crmMonResourceBundleBlocked, c.crmMonResourceBundleManaged, c.crmMonResourceBundleFailed,
       c.crmMonResourceBundleFailureIgnored},
      {c.crmMonResourceInstances},
      {c.crmMonResourceFailcount, c.crmMonResourceMigrationThreshold, c.crmMonResourceLastFailure},
      {c.crmMonFencingTimeout, c.crmMonPriorityFencingDelay, c.crmMonNoQuorumPolicy, c.crmMonStopAllResources},
      {c.crmMonFenceLastSuccess, c.crmMonFenceLastFailure, c.crmMonFencePending, c.crmMonFenceEvents,
       c.crmMonFenceLastEventInfo},
      {c.crmMonNodeHealth, c.crmMonNodeFeatureSet},
      {c.crmMonResourcePendingAction, c.crmMonResourceLocked, c.crmMonResourceMaintenance},
      {c.crmMonPacemakerdState, c.crmMonDCMixedVersion},
      {c.crmMonOperationExecTime, c.crmMonOperationQueueTime, c.crmMonOperationLastRc,
       c.crmMonOperationLastRcChange},
  };
  // The keys are plain addresses and keep nothing alive, so the map is for samples of the
  // collector `c` and is built again for each collector.
  std::map<const exposition::Desc*, int> out;
  for (int i = 0; i < static_cast<int>(steps.size()); ++i)
    for (const auto& d : steps[i]) out[d.get()] = i;
  return out;
}

TEST(CrmMonScrape, GoodDocumentRunsEveryStepInOrder) {
  // Between them the clusters have something for every step: each step with
  // something to show sends samples, and the steps' samples arrive one step
  // after the other.
  const struct {
    const char* fixture;
    // Steps that sent at least one sample; a step that found nothing to show leaves no trace and
    // is left out.
    std::vector<int> steps;
  } cases[] = {
      // Settled: nothing pending, locked or in maintenance (step 14).
      {"sample-cluster", {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 13, 15, 16}},  // no bundle, no fence history
      {"resource-kinds", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 13, 15, 16}},  // no plain group
      {"fence-history", {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 15, 16}},
      {"resource-status-pacemaker3", {0, 1, 3, 4, 6, 7, 9, 11, 13, 14, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto tool = std::make_shared<StandInExecutor>(utils::Result<std::string>{FixtureXML(c.fixture), {}});
    // With all sections chosen, a number missing from the result is due to the fixture and not to
    // the selection.
    crmMonCollector collector({.runs = runsWith(tool), .sections = crmMonSections()});
    CaptureSink sink;

    ASSERT_FALSE(collector.Update(sink, {}));
    EXPECT_EQ(tool->calls(), std::vector<std::vector<std::string>>{{"-Xr"}});

    auto stepOf = stepOfDescriptor(collector);
    std::vector<int> order;
    for (const auto& s : sink.samples()) {
      auto it = stepOf.find(s.desc.get());
      // Has to end the test here, because the next line dereferences the iterator.
      ASSERT_NE(it, stepOf.end()) << "sample of an unknown descriptor " << s.desc->fqName();
      // Notes a step only when it changes: samples of steps 0, 0, 1, 1, 2 give {0, 1, 2}. Mixed
      // samples such as 0, 1, 0 give {0, 1, 0} and fail the comparison.
      if (order.empty() || order.back() != it->second) order.push_back(it->second);
    }
    EXPECT_EQ(order, c.steps);
  }
}

// What the steps do with empty sections is theirs; the scrape itself
// succeeds once the document has its summary.
TEST(CrmMonScrape, BareDocumentSucceeds) {
  // An empty summary element is enough to succeed, whereas the bare <crm_mon/> in the failure
  // cases above is refused as an empty status document.
  crmMonCollector collector({.runs = runsWith(std::make_shared<StandInExecutor>(
                                 utils::Result<std::string>{"<crm_mon><summary/></crm_mon>", {}}))});
  CaptureSink sink;
  Capture cap(Level::Trace);
  EXPECT_FALSE(collector.Update(sink, {}));
}

// exposed_sections picks the steps a scrape runs; the order stays the steps' own.
TEST(CrmMonScrape, ExposedSectionsPickTheSteps) {
  const auto runs = runsWith(std::make_shared<StandInExecutor>(utils::Result<std::string>{FixtureXML("sample-cluster"), {}}));
  struct Case {
    std::vector<std::string> sections;
    std::vector<int> steps;
  };
  // The first case names the sections against the step order and still expects {1, 7}. An empty
  // list means no steps, not all of them: the scrape succeeds and sends nothing.
  const Case cases[] = {
      {{"bans", "nodes"}, {1, 7}},
      {{"summary"}, {0}},
      {{}, {}},
      // The sample cluster holds no bundle and no fence history: steps 8 and 12 give nothing;
      // nothing is pending, locked or in maintenance there (step 14).
      {crmMonSections(), {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 13, 15, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sections));
    crmMonCollector collector({.runs = runs, .sections = c.sections});
    const auto stepOf = stepOfDescriptor(collector);
    CaptureSink sink;
    ASSERT_FALSE(collector.Update(sink, {}));
    std::vector<int> order;
    for (const auto& sample : sink.samples()) {
      // For a descriptor missing from the map, at() throws, which fails the test.
      int step = stepOf.at(sample.desc.get());
      if (order.empty() || order.back() != step) order.push_back(step);
    }
    EXPECT_EQ(order, c.steps);
  }
}

// "node" differs from the valid "nodes" by one letter, so names must match in full. The error
// comes from creating the collector, before any scrape.
TEST(CrmMonScrape, UnknownSectionNamesTheValidOnes) {
  support::registerBuiltInCollectors();
  kit::CollectorSetUp setUp;
  setUp.config.ExposedSections = {"nodes", "node"};
  auto err = kit::NewPacemakerCollector({}, setUp).err;
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  // Section names after "bans" are not compared, and adding one there leaves the test passing.
  EXPECT_EQ(err.text().rfind("unknown section \"node\" in exposed_sections (valid: summary, nodes, node_attributes, "
                             "clones, resources, resources_group, failures, bans",
                             0),
            0u)
      << err.text();
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
