/*
 * Runs crm_mon XML through parseCrmMonXML and exposeFenceHistory, and checks the samples for each
 * pair of target and action. Recorded documents cover whole histories, while small inline ones
 * cover the choice of the last event and the handling of unreadable input. The collector remembers
 * between scrapes whether the history was readable, so the tests of that logging scrape the same
 * collector several times and call fresh() only between cases. The last test goes through
 * exposeDocument to show that a bad history leaves the other sections alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collectors/crm_mon/decode.h"
#include "expose_fixture.h"
#include "support/files.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;
using logger::Level;

// The last event of a target and action, as last_event_info labels it.
struct Last {
  // The order matches the last five labels of pacemaker_fence_last_event_info, after target and
  // action. A swap here would still compile, as they are all strings.
  std::string status, delegate, origin, client, exitReason;
};

// The samples of one target and action in sending order; a time < 0 is none.
std::vector<SentSample> series(const std::string& target, const std::string& action, double lastSuccess,
                               double lastFailure, int success, int failed, int pending, const Last& last) {
  std::vector<SentSample> out;
  if (lastSuccess >= 0) out.push_back({"pacemaker_fence_last_success_timestamp_seconds", lastSuccess, {target, action}});
  if (lastFailure >= 0) out.push_back({"pacemaker_fence_last_failure_timestamp_seconds", lastFailure, {target, action}});
  // The pending number is expected twice, here as a gauge of its own and below as the pending
  // status of the events family. With one of the two times present a pair gives six samples, with
  // neither it gives five.
  out.push_back({"pacemaker_fence_pending_actions", double(pending), {target, action}});
  out.push_back({"pacemaker_fence_events", double(success), {target, action, "success"}});
  out.push_back({"pacemaker_fence_events", double(failed), {target, action, "failed"}});
  out.push_back({"pacemaker_fence_events", double(pending), {target, action, "pending"}});
  out.push_back({"pacemaker_fence_last_event_info",
                 1,
                 {target, action, last.status, last.delegate, last.origin, last.client, last.exitReason}});
  return out;
}

class FenceHistoryTest : public ExposeTest {
 protected:
  // ASSERT_FALSE needs a function returning void and leaves only this helper when it fails, so the
  // calling test carries on and its later checks fail too.
  void expose(const std::string& xml) {
    auto doc = parseCrmMonXML(xml);
    ASSERT_FALSE(doc.err) << doc.err.text();
    c_.exposeFenceHistory(sink_, doc.value.FenceHistory);
  }
};

// 10:22:53, 10:22:56 and 10:23:05 UTC on 2027-01-04.
constexpr double k2253 = 1799058173, k2256 = 1799058176, k2305 = 1799058185;
const std::string kTimeout = "Fence agent did not complete within 3s";

// Live 2.1.5 documents (fixtures/xml/README.md) and one written in 3.0.2's forms.
TEST_F(FenceHistoryTest, RecordedHistoriesGiveEveryTargetAndAction) {
  // Each case gives the full sink contents in order. ghost1 has two successful reboots but one set
  // of samples, with an event count of 2 and the time of the later one. ghost4 moves from pending,
  // with neither time, to a success at 10:23:05 between the two 2.1.5 documents.
  struct Case {
    const char* fixture;
    std::vector<SentSample> want;
  } cases[] = {
      {"fence-history",
       joined({series("ghost1", "reboot", k2256, -1, 2, 0, 0, {"success", "live1", "live1", "stonith_admin.23310", ""}),
               series("ghost2", "reboot", -1, k2256, 0, 1, 0,
                      {"failed", "live1", "live1", "stonith_admin.23230", kTimeout}),
               // stonith_admin --confirm: an "off" by a person.
               series("ghost3", "off", k2256, -1, 1, 0, 0, {"success", "a human", "live1", "stonith_admin.23308", ""}),
               series("ghost4", "reboot", k2305, -1, 1, 0, 0,
                      {"success", "live1", "live1", "stonith_admin.23312", ""})})},
      // Scraped while ghost4's reboot ran on the slow device: a pending event has no delegate.
      {"fence-pending",
       joined({series("ghost1", "reboot", k2256, -1, 2, 0, 0, {"success", "live1", "live1", "stonith_admin.23310", ""}),
               series("ghost2", "reboot", -1, k2256, 0, 1, 0,
                      {"failed", "live1", "live1", "stonith_admin.23230", kTimeout}),
               series("ghost3", "off", k2256, -1, 1, 0, 0, {"success", "a human", "live1", "stonith_admin.23308", ""}),
               series("ghost4", "reboot", -1, -1, 0, 0, 1, {"pending", "", "live1", "stonith_admin.23312", ""})})},
      // After stonith_admin --cleanup --history: the tool prints no fence_history.
      {"fence-cleaned", {}},
      // Microseconds kept; offsets east and west of UTC.
      {"fence-history-pacemaker3",
       joined({series("ghost1", "reboot", 1799058137.503117, -1, 2, 0, 0,
                      {"success", "node1", "node1", "stonith_admin.3290", ""}),
               series("ghost2", "reboot", -1, 1799058137.000042, 0, 1, 0,
                      {"failed", "node1", "node1", "pacemaker-controld.1022", kTimeout}),
               series("ghost3", "off", 1799058137.999999, -1, 1, 0, 0,
                      {"success", "a human", "node1", "stonith_admin.3281", ""}),
               series("ghost4", "reboot", -1, -1, 0, 0, 1, {"pending", "", "node1", "stonith_admin.3311", ""})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The sink is compared as a whole, so samples left from the case before would fail the next
    // one.
    fresh();
    expose(support::FixtureXML(c.fixture));
    EXPECT_EQ(sink_.sent(), c.want);
    EXPECT_TRUE(messagesAt(cap_, Level::Error).empty());
  }
}

// Which event is the last: a pending one, else the one completed last,
// wherever the tool lists it.
TEST_F(FenceHistoryTest, TheLastEventIsPendingElseTheLatestCompleted) {
  // The failed event completes one second before the successful one, at 1799056800 against
  // 1799056801, so the order in time is clear whichever way they are listed. The client label
  // tells which event was picked.
  const std::string early = R"(<fence_event action="reboot" target="n" client="early" origin="o" status="failed" )"
                            R"(exit-reason="r" delegate="d" completed="2027-01-04 10:00:00Z"/>)";
  const std::string late = R"(<fence_event action="reboot" target="n" client="late" origin="o" status="success" )"
                           R"(delegate="d" completed="2027-01-04 10:00:01Z"/>)";
  // A pending event has no completed time, so it cannot win by comparing times and has to be
  // preferred by its status.
  const std::string pending = R"(<fence_event action="reboot" target="n" client="pending" origin="o" )"
                              R"(status="pending" extended-status="1"/>)";
  struct Case {
    const char* name;
    std::string events;
    std::string client;
  } cases[] = {
      {"newest first", late + early, "late"},
      {"oldest first", early + late, "late"},
      {"pending last in the list", late + early + pending, "pending"},
      {"pending first", pending + early + late, "pending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    expose("<crm_mon><fence_history>" + c.events + "</fence_history></crm_mon>");
    const auto info = sink_.sent("pacemaker_fence_last_event_info");
    ASSERT_EQ(info.size(), 1u);
    // Index 5 is the client: target, action, status, delegate and origin come before it.
    EXPECT_EQ(info[0].labels.at(5), c.client);
    // The two times are the same in all four orders. A pending event takes over the info sample
    // but hides neither the last success nor the last failure.
    EXPECT_EQ(sink_.sent("pacemaker_fence_last_success_timestamp_seconds").at(0).value, 1799056801);
    EXPECT_EQ(sink_.sent("pacemaker_fence_last_failure_timestamp_seconds").at(0).value, 1799056800);
  }
}

// A history the step cannot read sends none of its samples; the error is
// logged when it begins and when its reason changes, and its end at info.
TEST_F(FenceHistoryTest, AnUnreadableHistorySendsNothingAndIsLoggedOnce) {
  // A readable event placed ahead of the bad one in the first case. None of its samples may go
  // out, so the whole history has to be read before the first send.
  const std::string good = R"(<fence_event action="reboot" target="ghost1" status="success" )"
                           R"(completed="2027-01-04 10:22:56Z"/>)";
  // The cases cover a time, a missing time, a status and the element's own exit code. The reasons
  // name the target where an event is at fault, so a maintainer can find the entry.
  struct Case {
    const char* name;
    std::string history;  // the fence_history element
    std::string reason;   // a part of the logged reason
  } cases[] = {
      {"a time without its zone",
       "<fence_history>" + good +
           R"(<fence_event action="reboot" target="ghost2" status="failed" completed="2027-01-04 10:22:56"/>)"
           "</fence_history>",
       "fence event of ghost2: parsing fence time \"2027-01-04 10:22:56\": expected Z or an offset"},
      {"a completed action without its time",
       R"(<fence_history><fence_event action="reboot" target="ghost2" status="success"/></fence_history>)",
       "fence event of ghost2: parsing fence time \"\""},
      {"an unknown status",
       R"(<fence_history><fence_event action="reboot" target="ghost2" status="cancelled"/></fence_history>)",
       "fence event of ghost2 has an unknown status \"cancelled\""},
      {"the tool could not read the history", R"(<fence_history status="102"/>)",
       "crm_mon could not read the fence history (exit code 102)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const std::string xml = "<crm_mon>" + c.history + "</crm_mon>";
    // Three scrapes fail for the same reason and must leave one error record, not three. A fresh()
    // inside this loop would drop the state that holds the repeats back.
    for (int scrape = 0; scrape < 3; ++scrape) expose(xml);
    EXPECT_TRUE(sink_.sent().empty());
    const auto errors = messagesAt(cap_, Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];

    // No fresh() before this scrape: the info record depends on the collector still knowing that
    // the last read failed. One target and action gives three event samples, one each for success,
    // failed and pending.
    expose("<crm_mon><fence_history>" + good + "</fence_history></crm_mon>");
    EXPECT_EQ(sink_.sent("pacemaker_fence_events").size(), 3u);
    EXPECT_EQ(oneRecord(cap_, "Fence history readable again").level, Level::Info);
  }
}

// The step is its own section: a bad fence time costs no other family.
TEST(FenceHistoryScrape, ABadFenceTimeFailsOnlyItsSection) {
  std::string xml = support::FixtureXML("fence-history");
  const std::string from = R"(completed="2027-01-04 10:22:53Z")";
  // Puts the zoneless form used by the fail count times where a fence time needs Z or an offset.
  // If the fixture lost the searched text, find would return npos and replace would throw
  // std::out_of_range, so the test cannot pass on an unchanged document.
  xml.replace(xml.find(from), from.size(), R"(completed="Mon Jan  4 10:22:53 2027")");
  auto doc = parseCrmMonXML(xml);
  ASSERT_FALSE(doc.err) << doc.err.text();
  // No fixture class is used here, so the capture is made by hand, and before the call whose
  // records it has to catch.
  logger::Capture cap{logger::Level::Trace};
  CaptureSink sink;
  crmMonCollector().exposeDocument(sink, doc.value);
  EXPECT_TRUE(sink.sent("pacemaker_fence_events").empty());
  // Samples from the node and cluster sections show that the document was still worked through,
  // and the single error below belongs to the fence history.
  EXPECT_EQ(sink.sent("pacemaker_node_online").size(), 1u);
  EXPECT_EQ(sink.sent("pacemaker_cluster_fencing_timeout_seconds").size(), 1u);
  EXPECT_EQ(messagesAt(cap, Level::Error).size(), 1u);
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
