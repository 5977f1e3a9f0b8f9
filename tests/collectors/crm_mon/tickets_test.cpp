#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collectors/crm_mon/decode.h"
#include "expose_fixture.h"
#include "scoped_tz.h"
#include "support/files.h"

namespace corvane::collectors::crm_mon {
namespace {

using namespace testing;

// What one ticket sends, in sending order; a time or term < 0 is none, an
// empty owner is none.
std::vector<SentSample> ticket(const std::string& id, bool granted, bool standby, double lastGranted,
                               const std::string& owner = "", double expires = -1, double term = -1) {
  std::vector<SentSample> out = {{"pacemaker_ticket_granted", gauge(granted), {id}},
                                 {"pacemaker_ticket_standby", gauge(standby), {id}}};
  if (lastGranted >= 0) out.push_back({"pacemaker_ticket_last_granted_timestamp_seconds", lastGranted, {id}});
  if (!owner.empty()) out.push_back({"pacemaker_ticket_owner_info", 1, {id, owner}});
  if (expires >= 0) out.push_back({"pacemaker_ticket_expires_timestamp_seconds", expires, {id}});
  if (term >= 0) out.push_back({"pacemaker_ticket_term", term, {id}});
  return out;
}

class TicketsTest : public ExposeTest {
 protected:
  void expose(const std::string& xml) {
    auto doc = parseCrmMonXML(xml);
    ASSERT_FALSE(doc.err) << doc.err.text();
    c_.exposeTickets(sink_, doc.value.Tickets);
  }
  // The tool prints its times in the host's local time; the recordings come
  // from a host in UTC.
  ScopedTZ tz_{"UTC0"};
};

// 10:12:00 and 10:49:22 on 2027-01-04, 22:40:05 the day before and 09:05:41, UTC.
constexpr double k1012 = 1799057520, k1049 = 1799059762, k2240 = 1799016005, k0905 = 1799053541;

// Documents of fixtures/xml/README.md: the live 2.1.5 ones keep last-granted
// once the ticket is revoked; 3.0.2's copied state attributes give booth's
// owner and term, and the other ones it copies are left alone.
TEST_F(TicketsTest, RecordedTicketsGiveTheirFamilies) {
  struct Case {
    const char* fixture;
    std::vector<SentSample> want;
  } cases[] = {
      {"tickets-granted", ticket("corvane-ticket", true, false, k1049)},
      {"tickets-standby", ticket("corvane-ticket", true, true, k1049)},
      {"tickets-revoked", ticket("corvane-ticket", false, false, k1049)},
      {"sample-cluster", {}},
      {"tickets-booth-pacemaker3",
       joined({ticket("ticketA", true, false, k1012, "1375205641", -1, 3),
               ticket("ticketB", false, false, k2240, "2926211657", -1, 5), ticket("ticketC", true, true, k0905),
               ticket("ticketD", false, false, -1)})},
      {"tickets-expires", ticket("ticketA", true, false, k1012, "1375205641", k1012 + 3000, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    fresh();
    expose(support::FixtureXML(c.fixture));
    EXPECT_EQ(sink_.sent(), c.want);
  }
}

TEST_F(TicketsTest, TimesAndBoothAttributesInEachForm) {
  struct Case {
    const char* name;
    std::string attributes;
    std::vector<SentSample> want;
  } cases[] = {
      {"expires as the tool's time text", R"(expires="Mon Jan  4 10:12:00 2027")",
       ticket("t", true, false, -1, "", k1012)},
      {"an owner printed empty is still an owner", R"(owner="")",
       joined({ticket("t", true, false, -1), {{"pacemaker_ticket_owner_info", 1, {"t", ""}}}})},
      {"term 0", R"(term="0")", ticket("t", true, false, -1, "", -1, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    expose(R"(<crm_mon><tickets><ticket id="t" status="granted" standby="false" )" + c.attributes +
           "/></tickets></crm_mon>");
    EXPECT_EQ(sink_.sent(), c.want);
  }
}

// 3.0.2 prints a ticket's stored standby value in place of its own word.
TEST_F(TicketsTest, StandbyInEveryWordPacemakerStores) {
  struct Case {
    const char* standby;
    bool want;
  } cases[] = {{"true", true}, {"yes", true}, {"Y", true}, {"on", true}, {"1", true},
               {"false", false}, {"NO", false}, {"n", false}, {"off", false}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standby);
    fresh();
    expose(std::string(R"(<crm_mon><tickets><ticket id="t" status="granted" standby=")") + c.standby +
           R"("/></tickets></crm_mon>)");
    EXPECT_EQ(sink_.sent(), ticket("t", true, c.want, -1));
  }
}

// A value of a form the tool does not print fails the whole document, as
// every other attribute does.
TEST_F(TicketsTest, MalformedValuesFailTheDocument) {
  struct Case {
    const char* attributes;
    const char* why;
  } cases[] = {
      {R"(status="lost" standby="false")", R"(invalid ticket status value "lost" in attribute "status")"},
      {R"(standby="false")", R"(invalid ticket status value "" in attribute "status")"},
      {R"(status="granted" standby="maybe")", R"(invalid boolean value "maybe" in attribute "standby")"},
      {R"(status="granted" standby="yess")", R"(invalid boolean value "yess" in attribute "standby")"},
      {R"(status="granted" last-granted="1799057520")", R"(invalid time value "1799057520" in attribute "last-granted")"},
      {R"(status="granted" last-granted="2027-01-04 10:12:00Z")", R"(in attribute "last-granted")"},
      {R"(status="granted" last-granted="")", R"(invalid time value "" in attribute "last-granted")"},
      {R"(status="granted" expires="soon")", R"(invalid time value "soon" in attribute "expires")"},
      {R"(status="granted" expires="99999999999999999999")", R"(in attribute "expires")"},
      {R"(status="granted" term="3.5")", R"(invalid integer value "3.5" in attribute "term")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    auto doc = parseCrmMonXML(std::string("<crm_mon>\n<tickets>\n<ticket id=\"t\" ") + c.attributes +
                              "/></tickets></crm_mon>");
    ASSERT_TRUE(doc.err);
    EXPECT_THAT(doc.err.text(), ::testing::HasSubstr(c.why));
    EXPECT_THAT(doc.err.text(), ::testing::HasSubstr("of element <ticket> at line 3"));
  }
}

// A repeated id would make duplicate samples and fail the whole scrape.
TEST_F(TicketsTest, ARepeatedTicketCountsOnce) {
  expose(R"(<crm_mon><tickets><ticket id="t" status="granted" standby="false"/>)"
         R"(<ticket id="t" status="revoked" standby="true"/></tickets></crm_mon>)");
  EXPECT_EQ(sink_.sent(), ticket("t", true, false, -1));
  auto warned = oneRecord(cap_, "Ticket listed twice, only its first entry is exposed");
  EXPECT_EQ(warned.level, logger::Level::Warn);
  EXPECT_EQ(warned.text("ticket"), "t");
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
