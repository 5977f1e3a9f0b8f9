/*
 * Checks the samples exposeDaemons derives from a decoded document: the pacemakerd state, one
 * sample per known state, and the DC's mixed-version flag. Each case runs XML through
 * parseCrmMonXML and compares the whole sent list, so information absent from the XML must yield
 * no sample at all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "collectors/crm_mon/decode.h"
#include "expose_fixture.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;

// An empty or unknown state matches none of the seven names, which leaves every sample at 0.
std::vector<SentSample> states(const std::string& current) {
  std::vector<SentSample> out;
  for (const char* s : {"init", "starting_daemons", "wait_for_ping", "running", "shutting_down", "shutdown_complete",
                        "remote"})
    out.push_back({"pacemaker_pacemakerd_state", gauge(current == s), {s}});
  return out;
}

class DaemonsTest : public ExposeTest {};

TEST_F(DaemonsTest, StateAndMixedVersionWherePrinted) {
  auto mixed = [](bool on) { return SentSample{"pacemaker_dc_mixed_version", gauge(on), {}}; };
  // Puts the mixed-version sample in front, because it is expected before the state samples.
  // `rest` is a copy, so inserting into it is harmless to the caller.
  auto with = [](SentSample first, std::vector<SentSample> rest) {
    rest.insert(rest.begin(), first);
    return rest;
  };
  // The state can come from the stack line or from pacemakerd's own element. A DC reported as not
  // present gives no mixed-version sample, not a 0.
  const struct {
    const char* name;
    std::string xml;
    std::vector<SentSample> want;
  } cases[] = {
      {"2.1.5: no state on the stack line",
       "<crm_mon><summary><stack type=\"corosync\"/><current_dc present=\"true\" mixed_version=\"false\"/></summary>"
       "</crm_mon>",
       {mixed(false)}},
      {"3.0.2 during a rolling upgrade",
       "<crm_mon><summary><stack type=\"corosync\" pacemakerd-state=\"running\"/>"
       "<current_dc present=\"true\" mixed_version=\"true\"/></summary></crm_mon>",
       with(mixed(true), states("running"))},
      {"shutting down", "<crm_mon><summary><stack type=\"corosync\" pacemakerd-state=\"shutting_down\"/></summary></crm_mon>",
       states("shutting_down")},
      {"no DC: no mixed-version sample", "<crm_mon><summary><current_dc present=\"false\"/></summary></crm_mon>", {}},
      {"pacemakerd's own element, without a summary",
       "<crm_mon><pacemakerd sys_from=\"pacemakerd\" state=\"wait_for_ping\"/></crm_mon>", states("wait_for_ping")},
      {"a state of a later tool", "<crm_mon><pacemakerd state=\"hibernating\"/></crm_mon>", states("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    auto doc = parseCrmMonXML(c.xml);
    ASSERT_FALSE(doc.err) << doc.err.text();
    c_.exposeDaemons(sink_, doc.value);
    EXPECT_EQ(sink_.sent(), c.want);
    // Only the "hibernating" case may warn; a document without a state must stay silent. The case
    // is picked by its name, so renaming it in the table means changing it here too.
    EXPECT_EQ(cap_.find("Unknown pacemakerd state, every state sample is 0").size(),
              std::string(c.name) == "a state of a later tool" ? 1u : 0u);
  }
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
