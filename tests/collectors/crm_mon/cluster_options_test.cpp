/*
 * Checks how the cluster_options element turns into samples, from XML text through parseCrmMonXML
 * to exposeClusterOptions. Expected lists are built by options() and policies() and compared whole
 * and in order, so a missing, extra or misplaced sample fails a case. An attribute that is not
 * printed gives no sample, which differs from one printed as 0.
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

// The no-quorum samples, one per policy in this order, 1 for `inForce`.
std::vector<SentSample> policies(const std::string& inForce) {
  // Passing a name outside the list, such as "", yields all five samples with value 0.
  std::vector<SentSample> out;
  for (const char* p : {"stop", "freeze", "ignore", "demote", "fence"})
    out.push_back({"pacemaker_cluster_no_quorum_policy", gauge(inForce == p), {p}});
  return out;
}

// Times are in seconds while the XML carries milliseconds: stonith-timeout-ms="60000" is expected
// as 60.
std::vector<SentSample> options(double timeout, double delay, double stopAll, const std::string& policy) {
  std::vector<SentSample> out = {{"pacemaker_cluster_fencing_timeout_seconds", timeout, {}},
                                 {"pacemaker_cluster_priority_fencing_delay_seconds", delay, {}},
                                 {"pacemaker_cluster_stop_all_resources", stopAll, {}}};
  append(out, policies(policy));
  return out;
}

class ClusterOptionsTest : public ExposeTest {};

// The cluster_options element as each release prints it, through the decoder.
TEST_F(ClusterOptionsTest, EachReleasesNamesGiveTheSameFamilies) {
  struct Case {
    const char* name;
    std::string attributes;
    std::vector<SentSample> want;
  } cases[] = {
      {"2.1.5 as recorded",
       R"(stonith-enabled="true" no-quorum-policy="stop" stop-all-resources="false" stonith-timeout-ms="60000" )"
       R"(priority-fencing-delay-ms="0")",
       options(60, 0, 0, "stop")},
      {"3.0.2 prints both names: the new one counts",
       R"(fencing-enabled="true" fencing-timeout-ms="90000" no-quorum-policy="fence" stop-all-resources="true" )"
       R"(priority-fencing-delay-ms="15000" stonith-enabled="true" stonith-timeout-ms="60000")",
       options(90, 15, 1, "fence")},
      {"a release with only the new name", R"(fencing-timeout-ms="120500" no-quorum-policy="demote")",
       [] {
         // Only the two printed options appear. 120500 ms becomes 120.5, so the fraction of a
         // second must survive the conversion.
         std::vector<SentSample> out = {{"pacemaker_cluster_fencing_timeout_seconds", 120.5, {}}};
         append(out, policies("demote"));
         return out;
       }()},
      {"2.1's suicide is 3.0's fence", R"(no-quorum-policy="suicide")", policies("fence")},
      {"nothing printed sends nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    auto doc = parseCrmMonXML("<crm_mon><summary><cluster_options " + c.attributes + "/></summary></crm_mon>");
    // doc.value is used right after this, so a decoding error has to end the test here.
    ASSERT_FALSE(doc.err) << doc.err.text();
    c_.exposeClusterOptions(sink_, doc.value.Summary.ClusterOptions);
    EXPECT_EQ(sink_.sent(), c.want);
    // An absent policy must not count as an unknown one, hence no warning even for the empty
    // element.
    EXPECT_TRUE(cap_.find("Unknown no-quorum policy, every policy sample is 0").empty());
  }
}

TEST_F(ClusterOptionsTest, AnUnknownPolicyIsNoneOfTheKnownOnes) {
  ClusterOptionsStruct o;
  o.NoQuorumPolicy = "panic";
  c_.exposeClusterOptions(sink_, o);
  // An unknown policy still sends all five samples at 0, whereas an unset one sends none. The
  // other options stay unset here and add nothing.
  EXPECT_EQ(sink_.sent(), policies(""));
  auto warned = oneRecord(cap_, "Unknown no-quorum policy, every policy sample is 0");
  EXPECT_EQ(warned.level, logger::Level::Warn);
  EXPECT_EQ(warned.text("policy"), "panic");
}

// A value that is no number fails the document, as every other attribute does.
TEST_F(ClusterOptionsTest, UnreadableValuesFailTheDocument) {
  // The delay "1.5" is a number but not a whole one, and it is refused just like text with a unit.
  for (const char* attr : {R"(fencing-timeout-ms="60s")", R"(priority-fencing-delay-ms="1.5")",
                           R"(stop-all-resources="maybe")"}) {
    SCOPED_TRACE(attr);
    auto doc = parseCrmMonXML(std::string("<crm_mon><summary><cluster_options ") + attr + "/></summary></crm_mon>");
    EXPECT_TRUE(doc.err);
  }
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
