/*
 * Checks the decoder that turns crm_mon XML into a CrmMonStruct, from single attribute texts up to
 * whole fixture documents. The value tables call the parsetext functions through one shared
 * helper, while the document tests call parseCrmMonXML and look at the record tree in value or the
 * message in err. Rules are written as tables of named cases run in a loop under SCOPED_TRACE, so
 * a failure names its case. The options in the second argument decide whether operation history is
 * kept and whether its times are read. Tests that depend on the log or the time zone hold a
 * Capture or ScopedTZ for their scope, and nothing else is shared between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "collectors/crm_mon/decode.h"
#include "collectors/crm_mon/decode_text.h"
#include "logger/capture.h"
#include "scoped_tz.h"
#include "support/files.h"

namespace corvane::collectors::crm_mon {
namespace {

using logger::Capture;
using logger::Kind;
using logger::Level;

using support::FixtureXML;
using support::ReadFile;

// --- Attribute values -------------------------------------------------------

// One text of a conversion table: whether it is accepted and, if so, the
// value it gives.
template <typename T>
struct Conversion {
  std::string text;
  bool ok;
  // Compared only when ok is true. In a refused row it merely helps to pick the starting value, so
  // its content there has no meaning.
  T value;
};

// Runs one parse function over a table. T is deduced from both the function and the table, so a
// table of the wrong value type does not compile. The checks are EXPECTs, so one bad row does not
// hide the rows after it.
template <typename T>
void expectConversions(bool (*parse)(std::string_view, T&), const std::vector<Conversion<T>>& cases) {
  for (const auto& c : cases) {
    // Starts from a value the text must replace.
    T value;
    // A bool has no third state to start from, so it starts as the opposite of the wanted value.
    // For the row "" giving false, value starts as true, and a parser that accepts the text but
    // writes nothing is caught.
    if constexpr (std::is_same_v<T, bool>) {
      value = !c.value;
    } else {
      // Numbers start from -12345, or from 12345 should a row ever expect -12345 itself. Without
      // the switch such a row would pass even if the parser left value untouched.
      value = c.value == -12345 ? 12345 : -12345;
    }
    // The call both returns the verdict and writes value. After a refusal the content of value is
    // not checked, so these tables promise nothing about it.
    EXPECT_EQ(parse(c.text, value), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

// Fixes the exact spellings a boolean may have. Case matters: TRUE, true and True are accepted but
// tRUE is not.
TEST(ParseValues, Booleans) {
  // Space around a word is trimmed, including the two non-ASCII spaces written as UTF-8 bytes. The
  // empty text is accepted as false, yet a single blank is refused, so trimming must not turn a
  // blank text into the empty one.
  const std::vector<Conversion<bool>> cases = {
      {"", true, false},       {"1", true, true},        {"t", true, true},      {"T", true, true},
      {"TRUE", true, true},    {"true", true, true},     {"True", true, true},   {"0", true, false},
      {"f", true, false},      {"F", true, false},       {"FALSE", true, false}, {"false", true, false},
      {"False", true, false},  {" 1 ", true, true},      {"\ttrue\n", true, true},
      {"\xC2\xA0true\xE3\x80\x80", true, true},  // no-break and ideographic spaces
      {"yes", false, false},   {"tRUE", false, false},   {"on", false, false},   {"2", false, false},
      {" ", false, false},     {"true false", false, false},
  };
  expectConversions(parsetext::parseBool, cases);
}

// Fixes the decimal syntax for floats. Hex forms, digit separators, a comma as decimal mark and
// doubled signs are refused, although some common conversion functions would take a few of them or
// stop quietly at the first odd character.
TEST(ParseValues, Floats) {
  // An infinity is accepted only when it is spelled out. A number too large for a double, such as
  // 1e309, is an error and does not become infinity.
  const double inf = std::numeric_limits<double>::infinity();
  // The range rows sit close to the limits: 1.7976931348623157e308 is the largest double and
  // passes, while -1.8e308 lies just outside and fails. Too small is not an error: 1e-400 becomes
  // 0. A zero mantissa stays 0 however large its exponent is, so the exponent alone must not
  // decide that a number overflows.
  const std::vector<Conversion<double>> cases = {
      {"", true, 0},
      {"3", true, 3},
      {"+3", true, 3},
      {"-2.5", true, -2.5},
      {" 7 ", true, 7},
      {".5", true, 0.5},
      {"5.", true, 5},
      {"1e3", true, 1000},
      {"1E+3", true, 1000},
      {"-1.5e-2", true, -0.015},
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"1e-400", true, 0},        // below the range rounds to zero
      {"0.000e999999999999999999999", true, 0},
      {"inf", true, inf},
      {"+Inf", true, inf},
      {"-INFINITY", true, -inf},
      {"1e309", false, 0},        // beyond the range
      {"-1.8e308", false, 0},
      {"1e99999999999999999999", false, 0},
      {"0x1p3", false, 0},
      {"0x10", false, 0},
      {"1_000", false, 0},
      {"1e", false, 0},
      {".", false, 0},
      {"+-1", false, 0},
      {"--1", false, 0},
      {"infinit", false, 0},
      {"nan(1)", false, 0},
      {"+nan", false, 0},
      {"1,5", false, 0},
      {" ", false, 0},
      {"ten", false, 0},
  };
  // The values are compared exactly, which works because each accepted text must give the double
  // nearest to it, the same one the compiler produces for the literal in the row.
  expectConversions(parsetext::parseFloat, cases);
  // NaN is unequal to itself, so the EXPECT_EQ in the table helper would fail on a correct result.
  // It is checked apart with isnan, starting from 0 so that the NaN must come from the parser. The
  // signed form +nan is among the refused rows above.
  double nan = 0;
  ASSERT_TRUE(parsetext::parseFloat("NaN", nan));
  EXPECT_TRUE(std::isnan(nan));
}

// Integers must cover the whole 64-bit range without passing through a double, which cannot hold
// 9223372036854775807 exactly.
TEST(ParseValues, Integers) {
  // Both ends of the range pass and the first value past the upper end fails instead of wrapping
  // round. Texts that a float would accept, such as 1.0, 1e3 and INFINITY, are refused here.
  const std::vector<Conversion<std::int64_t>> cases = {
      {"", true, 0},
      {"0", true, 0},
      {"+42", true, 42},
      {"-42", true, -42},
      {" 1000000 ", true, 1000000},
      {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", false, 0},
      {"1.0", false, 0},
      {"1e3", false, 0},
      {"0x10", false, 0},
      {"+-1", false, 0},
      {"-", false, 0},
      {"INFINITY", false, 0},
      {" ", false, 0},
  };
  // As with the other types, the empty text gives 0 while a lone blank is an error.
  expectConversions(parsetext::parseInt, cases);
}

// --- Documents --------------------------------------------------------------

TEST(ParseCrmMonXML, FillsEveryRecordFromItsElement) {
  // One document that holds every section checked below. Neighbouring attributes carry differing
  // values where possible, for example online true, standby false, standby_onfail true, so that a
  // field filled from the attribute next to it shows up as a failure.
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<crm_mon version="2.1.5">
  <summary>
    <stack type="corosync"/>
    <current_dc present="true" version="2.1.5" name="node1" id="1" with_quorum="true"/>
    <last_update time="Mon Dec 14 09:00:01 2026"/>
    <last_change time="Mon Dec 14 09:00:00 2026" user="root" client="cibadmin" origin="node1"/>
    <nodes_configured number="3" expected_votes="unknown"/>
    <resources_configured number="5" disabled="1" blocked="2"/>
    <cluster_options stonith-enabled="true" symmetric-cluster="true" no-quorum-policy="stop" maintenance-mode="false"/>
  </summary>
  <nodes>
    <node name="node1" id="1" online="true" standby="false" standby_onfail="true" maintenance="false" pending="true"
          unclean="false" shutdown="true" expected_up="true" is_dc="true" resources_running="4" type="member"/>
    <node name="node2" id="2" online="false" type="member"/>
  </nodes>
  <resources>
    <resource id="r1" resource_agent="ocf:pacemaker:Dummy" role="Started" target_role="Started" active="true"
              orphaned="false" blocked="true" managed="true" failed="true" failure_ignored="true">
      <node name="node1" id="1" cached="true"/>
      <node name="node2" id="2" cached="false"/>
    </resource>
    <group id="g1" number_resources="2">
      <resource id="g1-a" role="Started"><node name="node2" id="2"/></resource>
      <resource id="g1-b" role="Stopped"/>
    </group>
    <clone id="c1" multi_state="true" unique="false" managed="true" failed="false" failure_ignored="true">
      <resource id="c" role="Promoted"><node name="node1" id="1"/></resource>
    </clone>
  </resources>
  <node_attributes>
    <node name="node1"><attribute name="site" value="east"/><attribute name="rack" value="7"/></node>
  </node_attributes>
  <node_history>
    <node name="node1">
      <resource_history id="r1" orphan="false" migration-threshold="1000000">
        <operation_history call="4" task="monitor" interval="10000ms" last-rc-change="x" last-run="y"
                           exec-time="1ms" queue-time="2ms" rc="7" rc_text="not running"/>
      </resource_history>
    </node>
  </node_history>
  <failures>
    <failure op_key="r1_monitor_10000" node="node1" exitstatus="not running" exitreason="gone" exitcode="7"
             call="4" status="complete" task="monitor"/>
  </failures>
  <bans>
    <ban id="cli-ban-r1-on-node2" resource="r1" node="node2" weight="-1000000" master_only="false"/>
  </bans>
</crm_mon>)";
  auto r = parseCrmMonXML(xml);
  // Fatal, because a failed parse returns an empty document and every check below would then fail
  // without saying why. The decoder's message is printed instead.
  ASSERT_FALSE(r.err) << r.err.text();
  const CrmMonStruct& d = r.value;
  // XMLName holds the name of the root element. An empty one is what a failed parse leaves behind,
  // as FailsWholeDocument checks.
  EXPECT_EQ(d.XMLName, "crm_mon");

  const SummaryStruct& s = d.Summary;
  EXPECT_EQ(s.Stack.Type, "corosync");
  EXPECT_TRUE(s.CurrentDC.Present);
  EXPECT_TRUE(s.CurrentDC.Quorum);
  EXPECT_EQ(s.CurrentDC.Version, "2.1.5");
  EXPECT_EQ(s.CurrentDC.Name, "node1");
  EXPECT_EQ(s.CurrentDC.ID, "1");
  // The summary's times stay text exactly as printed. Nothing in this decoder test expects them to
  // be converted.
  EXPECT_EQ(s.LastUpdate.Time, "Mon Dec 14 09:00:01 2026");
  EXPECT_EQ(s.LastChange.Time, "Mon Dec 14 09:00:00 2026");
  EXPECT_EQ(s.LastChange.User, "root");
  EXPECT_EQ(s.LastChange.Client, "cibadmin");
  EXPECT_EQ(s.LastChange.Origin, "node1");
  // Counts such as number and resources_running go through the float conversion, as the error
  // messages in FailsWholeDocument show. Small whole numbers are exact in a double, so EXPECT_EQ
  // is fine here. The expected votes stay text because they can be a word.
  EXPECT_EQ(s.NodesConfigured.Number, 3);
  EXPECT_EQ(s.NodesConfigured.ExpectedVotes, "unknown");
  EXPECT_EQ(s.ResourcesConfigured.Number, 5);
  EXPECT_EQ(s.ResourcesConfigured.Disabled, 1);
  EXPECT_EQ(s.ResourcesConfigured.Blocked, 2);
  EXPECT_TRUE(s.ClusterOptions.StonithEnabled);
  EXPECT_TRUE(s.ClusterOptions.SymmetricCluster);
  EXPECT_FALSE(s.ClusterOptions.MaintenanceMode);
  EXPECT_EQ(s.ClusterOptions.NoQuorumPolicy, "stop");

  // A size check that is fatal comes before the list is indexed, here and below. With EXPECT the
  // test would go on and read past the end of a list that is too short.
  ASSERT_EQ(d.Nodes.Node.size(), 2u);
  // The references in this test point into r.value, so r must outlive them. That is why the result
  // is kept in a named variable.
  const NodeStruct& n = d.Nodes.Node[0];
  EXPECT_EQ(n.Name, "node1");
  EXPECT_EQ(n.ID, "1");
  EXPECT_TRUE(n.Online);
  EXPECT_FALSE(n.Standby);
  EXPECT_TRUE(n.StandbyOnFail);
  EXPECT_FALSE(n.Maintenance);
  EXPECT_TRUE(n.Pending);
  EXPECT_FALSE(n.Unclean);
  EXPECT_TRUE(n.Shutdown);
  EXPECT_TRUE(n.ExpectedUp);
  EXPECT_TRUE(n.IsDC);
  EXPECT_EQ(n.ResourcesRunning, 4);
  EXPECT_EQ(n.Type, "member");
  EXPECT_EQ(d.Nodes.Node[1].Name, "node2");
  // The second node prints only a few attributes. Its absent ones must not inherit anything from
  // the first node, whose online is true.
  EXPECT_FALSE(d.Nodes.Node[1].Online);

  // Only direct children of the resources element land in this list. The members of the group and
  // the clone also use the element name resource, so a decoder matching by name alone would give 4
  // here instead of 1.
  ASSERT_EQ(d.Resources.Resource.size(), 1u);
  const ResourceStruct& r1 = d.Resources.Resource[0];
  EXPECT_EQ(r1.ID, "r1");
  EXPECT_EQ(r1.ResourceAgent, "ocf:pacemaker:Dummy");
  EXPECT_EQ(r1.Role, "Started");
  EXPECT_EQ(r1.TargetRole, "Started");
  EXPECT_TRUE(r1.Active);
  EXPECT_FALSE(r1.Orphaned);
  EXPECT_TRUE(r1.Blocked);
  EXPECT_TRUE(r1.Managed);
  EXPECT_TRUE(r1.Failed);
  EXPECT_TRUE(r1.FailureIgnored);
  ASSERT_EQ(r1.Node.size(), 2u);
  EXPECT_EQ(r1.Node[0].Name, "node1");
  EXPECT_EQ(r1.Node[0].ID, "1");
  // cached is kept as text on a resource's node, unlike the boolean attributes of the resource
  // itself, so no value of it is judged here.
  EXPECT_EQ(r1.Node[0].Cached, "true");
  EXPECT_EQ(r1.Node[1].Name, "node2");

  ASSERT_EQ(d.Resources.Group.size(), 1u);
  const GroupStruct& g = d.Resources.Group[0];
  EXPECT_EQ(g.ID, "g1");
  EXPECT_EQ(g.NumberResources, 2);
  ASSERT_EQ(g.Resource.size(), 2u);
  EXPECT_EQ(g.Resource[0].ID, "g1-a");
  ASSERT_EQ(g.Resource[0].Node.size(), 1u);
  EXPECT_EQ(g.Resource[0].Node[0].Name, "node2");
  EXPECT_EQ(g.Resource[1].Role, "Stopped");
  // A stopped resource has no node children, and the list is then empty instead of holding one
  // blank entry.
  EXPECT_TRUE(g.Resource[1].Node.empty());

  ASSERT_EQ(d.Resources.Clone.size(), 1u);
  const CloneStruct& c = d.Resources.Clone[0];
  EXPECT_EQ(c.ID, "c1");
  EXPECT_TRUE(c.MultiState);
  EXPECT_FALSE(c.Unique);
  EXPECT_TRUE(c.Managed);
  EXPECT_FALSE(c.Failed);
  EXPECT_TRUE(c.FailureIgnored);
  ASSERT_EQ(c.Resource.size(), 1u);
  EXPECT_EQ(c.Resource[0].Role, "Promoted");
  ASSERT_EQ(c.Resource[0].Node.size(), 1u);

  ASSERT_EQ(d.NodeAttributes.Node.size(), 1u);
  EXPECT_EQ(d.NodeAttributes.Node[0].Name, "node1");
  ASSERT_EQ(d.NodeAttributes.Node[0].Attribute.size(), 2u);
  EXPECT_EQ(d.NodeAttributes.Node[0].Attribute[1].Name, "rack");
  // Attribute values are free text chosen by the administrator, so 7 remains a string.
  EXPECT_EQ(d.NodeAttributes.Node[0].Attribute[1].Value, "7");

  ASSERT_EQ(d.NodeHistory.Node.size(), 1u);
  ASSERT_EQ(d.NodeHistory.Node[0].ResourceHistory.size(), 1u);
  const ResourceHistoryStruct& rh = d.NodeHistory.Node[0].ResourceHistory[0];
  EXPECT_EQ(rh.ID, "r1");
  EXPECT_EQ(rh.Orphan, "false");
  // The threshold is an integer whereas orphan beside it is text. A malformed threshold therefore
  // fails the document, as the migration-threshold case in FailsWholeDocument shows.
  EXPECT_EQ(rh.MigrationThreshold, 1000000);
  ASSERT_EQ(rh.OperationHistory.size(), 1u);
  const OperationHistoryStruct& op = rh.OperationHistory[0];
  EXPECT_EQ(op.Call, "4");
  EXPECT_EQ(op.Task, "monitor");
  EXPECT_EQ(op.Interval, "10000ms");
  // The texts x and y are no times at all. That they come through unchanged shows that a parse
  // with default options copies the operation's times without reading them.
  EXPECT_EQ(op.LastReturnCodeChange, "x");
  EXPECT_EQ(op.LastRun, "y");
  EXPECT_EQ(op.ExecTime, "1ms");
  EXPECT_EQ(op.QueueTime, "2ms");
  // rc is converted to an integer here, while the exitcode and call of a failure stay text. A
  // consumer has to handle the two differently.
  EXPECT_EQ(op.ReturnCode, 7);
  EXPECT_EQ(op.ReturnCodeText, "not running");

  ASSERT_EQ(d.Failures.Failure.size(), 1u);
  const FailureStruct& f = d.Failures.Failure[0];
  EXPECT_EQ(f.OpKey, "r1_monitor_10000");
  EXPECT_EQ(f.Node, "node1");
  EXPECT_EQ(f.ExitStatus, "not running");
  EXPECT_EQ(f.ExitReason, "gone");
  EXPECT_EQ(f.ExitCode, "7");
  EXPECT_EQ(f.Call, "4");
  EXPECT_EQ(f.Status, "complete");
  EXPECT_EQ(f.Task, "monitor");

  ASSERT_EQ(d.Bans.Ban.size(), 1u);
  const BanStruct& b = d.Bans.Ban[0];
  EXPECT_EQ(b.ID, "cli-ban-r1-on-node2");
  EXPECT_EQ(b.Resource, "r1");
  EXPECT_EQ(b.Node, "node2");
  // The weight keeps its printed form, sign included, and is not turned into a number.
  EXPECT_EQ(b.Weight, "-1000000");
  EXPECT_EQ(b.MasterOnly, "false");
}

// Documents that decode; each case checks what shows the rule.
TEST(ParseCrmMonXML, DecodingRules) {
  struct Case {
    std::string name;
    std::string xml;
    // Receives the decoded document. A fatal ASSERT inside it leaves only this function, so the
    // loop below still goes on to the next case.
    std::function<void(const CrmMonStruct&)> check;
  };
  // Adjacent string literals are joined by the compiler, so each case's XML is one text even where
  // it is spread over several lines. Line breaks exist only where \n is written.
  const std::vector<Case> cases = {
      {"bare root gives an all-empty document", "<crm_mon/>",
       [](const CrmMonStruct& d) {
         EXPECT_EQ(d.XMLName, "crm_mon");
         // A flag is needed because Summary is a plain member that exists either way. Without it,
         // an absent summary and an empty one would look the same, and two later cases hold the
         // decoder to telling them apart.
         EXPECT_FALSE(d.HasSummary);
         EXPECT_TRUE(d.Nodes.Node.empty());
         EXPECT_TRUE(d.Resources.Resource.empty());
         EXPECT_EQ(d.Summary.Stack.Type, "");
         EXPECT_FALSE(d.Summary.CurrentDC.Present);
       }},
      {"prolog of declaration, comment, instruction, doctype and text is skipped",
       "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n<!-- <crm_mon> -->\n"
       "<?other <x> ?>\n<!DOCTYPE crm_mon [ <!ELEMENT crm_mon ANY> <!-- ]> --> ]>\nstray &amp; text\n"
       "<crm_mon><nodes><node name=\"n1\"/></nodes></crm_mon>",
       [](const CrmMonStruct& d) {
         // Finding n1 means that skipping stopped exactly at the real root. The prolog tempts the
         // decoder twice: a comment contains <crm_mon>, and a comment inside the doctype contains
         // ]> which must not close it. It also starts with a byte order mark, and its stray text
         // before the root is passed over.
         ASSERT_EQ(d.Nodes.Node.size(), 1u);
         EXPECT_EQ(d.Nodes.Node[0].Name, "n1");
       }},
      {"encoding name in any case", "<?xml version=\"1.0\" encoding=\"Utf-8\"?><crm_mon/>",
       [](const CrmMonStruct& d) { EXPECT_EQ(d.XMLName, "crm_mon"); }},
      {"content after the root end is not read",
       "<crm_mon><nodes><node name=\"n1\"/></nodes></crm_mon><nodes><node name=\"n2\"/></nodes> &bogus; <<<",
       [](const CrmMonStruct& d) { EXPECT_EQ(d.Nodes.Node.size(), 1u); }},
      {"unknown elements and attributes are skipped at every depth",
       "<crm_mon extra=\"1\"><unknown><nodes><node name=\"hidden\"/></nodes></unknown>"
       "<nodes color=\"red\"><node name=\"n1\" online=\"true\" health=\"green\"><node name=\"inner\"/></node>"
       "<junk/></nodes><summary><stack type=\"pcmk\"><current_dc present=\"true\"/></stack></summary></crm_mon>",
       [](const CrmMonStruct& d) {
         // The node named hidden lies under an unknown element and the one named inner lies inside
         // another node, so only n1 counts. Skipping an element means skipping its whole subtree.
         ASSERT_EQ(d.Nodes.Node.size(), 1u);
         EXPECT_EQ(d.Nodes.Node[0].Name, "n1");
         EXPECT_TRUE(d.Nodes.Node[0].Online);
         EXPECT_EQ(d.Summary.Stack.Type, "pcmk");
         // The current_dc here is a child of stack, not of summary, so its present attribute must
         // not reach the record. Position in the tree decides, not the element name alone.
         EXPECT_FALSE(d.Summary.CurrentDC.Present);
       }},
      {"strangers inside groups, clones, cloned groups and replicas contribute nothing",
       "<crm_mon><resources><clone id=\"c\"><group id=\"g\"><group id=\"deeper\"><resource id=\"x\"/></group>"
       "<resource id=\"deep\"/></group><resource id=\"m\"><resource id=\"nested\"/></resource><bundle/></clone>"
       "<group id=\"g2\"><clone id=\"c2\"/><group id=\"g3\"/></group>"
       "<bundle id=\"b\"><resource id=\"loose\"/><replica id=\"0\"><replica id=\"1\"/><group/></replica></bundle>"
       "</resources></crm_mon>",
       [](const CrmMonStruct& d) {
         // The model nests only so far. In a clone it takes resources and groups, in a group
         // resources, in a bundle replicas, and in a replica resources. What stands anywhere else,
         // such as the group in a group or the resource directly under a bundle, is dropped with
         // its content.
         ASSERT_EQ(d.Resources.Clone.size(), 1u);
         ASSERT_EQ(d.Resources.Clone[0].Resource.size(), 1u);
         EXPECT_EQ(d.Resources.Clone[0].Resource[0].ID, "m");
         ASSERT_EQ(d.Resources.Clone[0].Group.size(), 1u);
         ASSERT_EQ(d.Resources.Clone[0].Group[0].Resource.size(), 1u);
         EXPECT_EQ(d.Resources.Clone[0].Group[0].Resource[0].ID, "deep");
         ASSERT_EQ(d.Resources.Group.size(), 1u);
         EXPECT_TRUE(d.Resources.Group[0].Resource.empty());
         EXPECT_TRUE(d.Resources.Resource.empty());
         ASSERT_EQ(d.Resources.Bundle.size(), 1u);
         ASSERT_EQ(d.Resources.Bundle[0].Replica.size(), 1u);
         EXPECT_TRUE(d.Resources.Bundle[0].Replica[0].Resource.empty());
       }},
      {"cloned groups keep their instances and members in order",
       "<crm_mon><resources><clone id=\"dlm-clone\" multi_state=\"false\">"
       "<group id=\"dlm-group:0\" number_resources=\"2\" managed=\"true\" disabled=\"false\" extra=\"x\">"
       "<resource id=\"dlm\" active=\"true\"><node name=\"n1\"/></resource><resource id=\"lvm\"/></group>"
       "<group id=\"dlm-group:1\" number_resources=\"2\" managed=\"false\" disabled=\"true\"/>"
       "</clone></resources></crm_mon>",
       [](const CrmMonStruct& d) {
         // The at() calls throw when a list is too short, and GoogleTest by default reports that
         // as a failure of this test. This keeps the check short without reading out of bounds.
         const auto& groups = d.Resources.Clone.at(0).Group;
         ASSERT_EQ(groups.size(), 2u);
         EXPECT_EQ(groups[0].ID, "dlm-group:0");
         EXPECT_EQ(groups[0].NumberResources, 2);
         EXPECT_TRUE(groups[0].Managed);
         EXPECT_FALSE(groups[0].Disabled);
         ASSERT_EQ(groups[0].Resource.size(), 2u);
         EXPECT_TRUE(groups[0].Resource[0].Active);
         EXPECT_EQ(groups[0].Resource[0].Node.at(0).Name, "n1");
         EXPECT_EQ(groups[0].Resource[1].ID, "lvm");
         EXPECT_FALSE(groups[1].Managed);
         EXPECT_TRUE(groups[1].Disabled);
         EXPECT_TRUE(groups[1].Resource.empty());
         // The resources dlm and lvm belong to the first group instance. The clone's own list of
         // direct members must stay empty, or they would be counted twice.
         EXPECT_TRUE(d.Resources.Clone[0].Resource.empty());
       }},
      {"bundles: known attributes, replicas and their resources; unknown attributes and empty replicas",
       "<crm_mon><resources><bundle id=\"web\" type=\"podman\" image=\"localhost/web:1\" unique=\"false\" "
       "managed=\"true\" failed=\"true\" maintenance=\"maybe\" description=\"&lt;x&gt;\">"
       "<replica id=\"0\"><resource id=\"web-ip\"><node name=\"node1\"/></resource>"
       "<resource id=\"web\" failed=\"true\"><node name=\"web-0\" id=\"web-0\"/></resource></replica>"
       "<replica id=\"1\"/><replica/></bundle><bundle/></resources></crm_mon>",
       [](const CrmMonStruct& d) {
         // The bundle carries maintenance="maybe" and still decodes, because the attribute is not
         // part of the bundle's record. On a resource the same attribute is a checked boolean, and
         // NodeAndResourceStatusFields expects a bad value there to fail.
         ASSERT_EQ(d.Resources.Bundle.size(), 2u);
         const BundleStruct& b = d.Resources.Bundle[0];
         EXPECT_EQ(b.ID, "web");
         EXPECT_EQ(b.Type, "podman");
         EXPECT_EQ(b.Image, "localhost/web:1");
         EXPECT_FALSE(b.Unique);
         EXPECT_TRUE(b.Managed);
         EXPECT_TRUE(b.Failed);
         ASSERT_EQ(b.Replica.size(), 3u);
         EXPECT_EQ(b.Replica[0].ID, "0");
         ASSERT_EQ(b.Replica[0].Resource.size(), 2u);
         EXPECT_TRUE(b.Replica[0].Resource[1].Failed);
         EXPECT_EQ(b.Replica[0].Resource[1].Node.at(0).Name, "web-0");
         EXPECT_EQ(b.Replica[1].ID, "1");
         EXPECT_TRUE(b.Replica[1].Resource.empty());
         // A replica without any attribute is still one entry, with an empty ID. Dropping it would
         // shift the positions of the replicas that follow.
         EXPECT_EQ(b.Replica[2].ID, "");
         EXPECT_TRUE(d.Resources.Bundle[1].Replica.empty());
         EXPECT_TRUE(d.Resources.Resource.empty());
       }},
      {"fail counts and last failures; absent means none",
       "<crm_mon><node_history><node name=\"n1\">"
       "<resource_history id=\"a\" migration-threshold=\"3\" fail-count=\" 2 \" last-failure=\"Tue Dec 15 18:43:10 2026\"/>"
       "<resource_history id=\"b\" fail-count=\"\"/><resource_history id=\"c\"/>"
       "</node></node_history></crm_mon>",
       [](const CrmMonStruct& d) {
         const auto& h = d.NodeHistory.Node.at(0).ResourceHistory;
         ASSERT_EQ(h.size(), 3u);
         EXPECT_EQ(h[0].MigrationThreshold, 3);
         // The text is " 2 " with blanks, so the trimming shown in the value tables applies inside
         // a document too. An empty fail-count and an absent one both give 0, so the record cannot
         // tell the two apart.
         EXPECT_EQ(h[0].FailCount, 2);
         EXPECT_EQ(h[0].LastFailure, "Tue Dec 15 18:43:10 2026");
         EXPECT_EQ(h[1].FailCount, 0);
         EXPECT_EQ(h[2].FailCount, 0);
         EXPECT_EQ(h[2].LastFailure, "");
       }},
      {"only a summary of the root counts as one",
       "<crm_mon><pacemakerd state=\"running\"/><unknown><summary/></unknown><nodes><summary/></nodes></crm_mon>",
       [](const CrmMonStruct& d) { EXPECT_FALSE(d.HasSummary); }},
      {"an empty summary counts", "<crm_mon><summary/></crm_mon>",
       [](const CrmMonStruct& d) { EXPECT_TRUE(d.HasSummary); }},
      {"a failure printed with id instead of op_key keeps both as printed",
       "<crm_mon><failures><failure id=\"r1_last_failure_0\" node=\"n1\" exitstatus=\"Not running\" "
       "exitcode=\"7\" call=\"4\" status=\"Done\"/><failure op_key=\"r2_stop_0\" node=\"n1\"/></failures></crm_mon>",
       [](const CrmMonStruct& d) {
         // The two spellings fill two separate fields, and neither is copied to or derived from
         // the other. Task stays empty too, although an operation name could be cut out of the id.
         // Status keeps its capital letter.
         const auto& f = d.Failures.Failure;
         ASSERT_EQ(f.size(), 2u);
         EXPECT_EQ(f[0].ID, "r1_last_failure_0");
         EXPECT_EQ(f[0].OpKey, "");
         EXPECT_EQ(f[0].Task, "");
         EXPECT_EQ(f[0].Status, "Done");
         EXPECT_EQ(f[1].ID, "");
         EXPECT_EQ(f[1].OpKey, "r2_stop_0");
       }},
      {"lists keep document order across repeated sections",
       "<crm_mon><nodes><node name=\"a\"/><node name=\"b\"/></nodes><bans/><nodes><node name=\"c\"/></nodes>"
       "</crm_mon>",
       [](const CrmMonStruct& d) {
         // The second nodes section adds to the list instead of replacing it, even with another
         // section in between. The result is a, b, c.
         ASSERT_EQ(d.Nodes.Node.size(), 3u);
         EXPECT_EQ(d.Nodes.Node[0].Name, "a");
         EXPECT_EQ(d.Nodes.Node[1].Name, "b");
         EXPECT_EQ(d.Nodes.Node[2].Name, "c");
       }},
      {"a repeated single record overwrites only the attributes it carries",
       "<crm_mon><summary><current_dc present=\"true\" name=\"n1\" version=\"2.1\"/>"
       "<current_dc name=\"n2\" with_quorum=\"1\"/></summary>"
       "<summary><current_dc version=\"\"/></summary></crm_mon>",
       [](const CrmMonStruct& d) {
         // Follows three current_dc elements. Present comes from the first, the name n2 and the
         // quorum from the second, and the third sets the version back from 2.1 to empty. An
         // attribute printed empty thus overwrites, while one not printed leaves the old value
         // alone.
         EXPECT_TRUE(d.Summary.CurrentDC.Present);
         EXPECT_TRUE(d.Summary.CurrentDC.Quorum);
         EXPECT_EQ(d.Summary.CurrentDC.Name, "n2");
         EXPECT_EQ(d.Summary.CurrentDC.Version, "");
       }},
      {"a repeated attribute: the last one counts",
       "<crm_mon><nodes><node name=\"a\" x:name=\"b\"/></nodes></crm_mon>",
       [](const CrmMonStruct& d) {
         // To the XML parser name and x:name are two different attributes, so the document is
         // well-formed, but both have the local part name. The later one wins. The same name
         // written twice is a syntax error instead, tested in FailsWholeDocument.
         ASSERT_EQ(d.Nodes.Node.size(), 1u);
         EXPECT_EQ(d.Nodes.Node[0].Name, "b");
       }},
      {"names match case and all", "<crm_mon><Nodes><node name=\"a\"/></Nodes><nodes><NODE name=\"b\"/>"
       "<node NAME=\"c\"/></nodes></crm_mon>",
       [](const CrmMonStruct& d) {
         // Nodes and NODE are unknown elements and are skipped. The third node does match, but its
         // attribute NAME does not, which leaves one record with an empty name.
         ASSERT_EQ(d.Nodes.Node.size(), 1u);
         EXPECT_EQ(d.Nodes.Node[0].Name, "");
       }},
      {"empty values give zero values",
       "<crm_mon><nodes><node online=\"\" resources_running=\"\"/></nodes><node_history><node>"
       "<resource_history migration-threshold=\"\"><operation_history rc=\"\"/></resource_history>"
       "</node></node_history></crm_mon>",
       [](const CrmMonStruct& d) {
         // These attributes are of the boolean, float and integer kinds, and each accepts an empty
         // text as its zero value. The document must therefore decode without an error.
         ASSERT_EQ(d.Nodes.Node.size(), 1u);
         EXPECT_FALSE(d.Nodes.Node[0].Online);
         EXPECT_EQ(d.Nodes.Node[0].ResourcesRunning, 0);
         EXPECT_EQ(d.NodeHistory.Node.at(0).ResourceHistory.at(0).OperationHistory.at(0).ReturnCode, 0);
       }},
      {"references and character data",
       "<crm_mon><nodes><node name=\"a&amp;b&lt;&#x41;&#66;&quot;&apos;&gt;\" type=\"&#x20AC;\">text &lt; "
       "<![CDATA[<node name=\"fake\"/>]]></node></nodes></crm_mon>",
       [](const CrmMonStruct& d) {
         // The markup inside the CDATA section is character data, so the fake node must not become
         // a second record.
         ASSERT_EQ(d.Nodes.Node.size(), 1u);
         EXPECT_EQ(d.Nodes.Node[0].Name, "a&b<AB\"'>");
         // The reference &#x20AC; names the code point U+20AC, which comes out as the three UTF-8
         // bytes E2 82 AC.
         EXPECT_EQ(d.Nodes.Node[0].Type, "\xE2\x82\xAC");
       }},
      {"a remote node's name in a resource node's id is kept as text",
       "<crm_mon><resources><resource id=\"r\"><node name=\"remote1\" id=\"remote1\" cached=\"true\"/>"
       "<node name=\"n\" id=\"\"/></resource></resources></crm_mon>",
       [](const CrmMonStruct& d) {
         // A number could not hold remote1, which is why this ID is text. For the same reason an
         // empty id is kept as an empty text.
         const auto& nodes = d.Resources.Resource.at(0).Node;
         ASSERT_EQ(nodes.size(), 2u);
         EXPECT_EQ(nodes[0].ID, "remote1");
         EXPECT_EQ(nodes[1].ID, "");
       }},
      {"prefixed names match by their local part",
       "<x:crm_mon xmlns:x=\"urn:x\"><x:nodes><x:node x:name=\"n1\"/></x:nodes></x:crm_mon>",
       [](const CrmMonStruct& d) {
         ASSERT_EQ(d.Nodes.Node.size(), 1u);
         EXPECT_EQ(d.Nodes.Node[0].Name, "n1");
       }},
  };
  // A case that does not parse ends the whole test, since there is no document to check. A failing
  // check inside a parsed case does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseCrmMonXML(c.xml);
    ASSERT_FALSE(r.err) << r.err.text();
    c.check(r.value);
  }

  // Values where the model names nothing are never converted.
  auto r = parseCrmMonXML(
      "<crm_mon><unknown online=\"maybe\"><node online=\"maybe\"/></unknown>"
      "<nodes><node online=\"true\" bogus=\"maybe\"/></nodes><summary><stack online=\"maybe\"/></summary></crm_mon>");
  ASSERT_FALSE(r.err) << r.err.text();
  // The model does have an attribute called online, but for nodes of the nodes section only.
  // Whether a value gets converted is therefore decided by the element's place together with the
  // attribute name.
  EXPECT_TRUE(r.value.Nodes.Node.at(0).Online);
}

// Pacemaker 3.0.2 prints renamed attributes beside their old names (3.0.0 and
// 3.0.1 only the old ones, a later release perhaps only the new ones): the
// new name is read when present, else the old one, whatever their order.
TEST(ParseCrmMonXML, RenamedAttributesPreferTheNewName) {
  struct Case {
    std::string name;
    std::string oldValue, newValue;  // empty: not printed
    bool newFirst;
    // The value expected for the two boolean fields. The text field orphan is checked against the
    // printed values instead.
    bool want;
  };
  const Case cases[] = {
      {"old name only", "true", "", false, true},
      {"old name only, false", "false", "", false, false},
      {"both names", "true", "true", false, true},
      {"new name only", "", "true", false, true},
      {"both disagree: the new one counts", "false", "true", false, true},
      {"both disagree, new one first", "true", "false", true, false},
      {"an unreadable old value beside the new one is not read", "maybe", "true", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes one old and new pair in the order the case asks for and leaves out whichever value is
    // empty. For "both disagree, new one first" the resource gets removed="false" orphaned="true",
    // so a decoder that simply lets the last attribute win would give true instead of false.
    auto attrs = [&](const std::string& oldName, const std::string& newName) {
      std::string o = c.oldValue.empty() ? "" : " " + oldName + "=\"" + c.oldValue + "\"";
      std::string n = c.newValue.empty() ? "" : " " + newName + "=\"" + c.newValue + "\"";
      return c.newFirst ? n + o : o + n;
    };
    // The same case is applied to three elements at once, because each has its own pair of names.
    // The first two fields are booleans and the third is text.
    const std::string xml = "<crm_mon><summary><cluster_options" + attrs("stonith-enabled", "fencing-enabled") +
                            "/></summary><resources><resource id=\"r\"" + attrs("orphaned", "removed") +
                            "/></resources><node_history><node name=\"n1\"><resource_history id=\"r\"" +
                            attrs("orphan", "removed") + "/></node></node_history></crm_mon>";
    auto r = parseCrmMonXML(xml);
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value.Summary.ClusterOptions.StonithEnabled, c.want);
    EXPECT_EQ(r.value.Resources.Resource.at(0).Orphaned, c.want);
    const std::string& orphan = r.value.NodeHistory.Node.at(0).ResourceHistory.at(0).Orphan;
    // orphan is not converted, so the check looks at which text was chosen. In the case with maybe
    // it must be true, the text under the new name.
    EXPECT_EQ(orphan, c.newValue.empty() ? c.oldValue : c.newValue);
  }

  // The new name's value is checked like the old one's.
  auto r = parseCrmMonXML("<crm_mon><resources><resource orphaned=\"true\" removed=\"maybe\"/></resources></crm_mon>");
  // The old value is good and the new one is not. The decoder must not fall back to the old value,
  // and the message must name removed, the attribute whose value was at fault.
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.text().find("invalid boolean value \"maybe\" in attribute \"removed\" of element <resource>"),
            std::string::npos)
      << r.err.text();
}

// Inputs that fail, with a part of the decoder's message that names the problem.
TEST(ParseCrmMonXML, FailsWholeDocument) {
  struct Case {
    std::string name;
    std::string xml;
    std::string expect;
  };
  // The cases go from input without a root, through broken XML, to well-formed documents with a
  // value that does not convert. Entities declared in a doctype count as undefined and are not
  // expanded. In the nested case, a stands for 10 characters and each further level multiplies by
  // ten, so the name would grow to 100,000 characters. The error comes at the first reference
  // instead.
  const std::vector<Case> cases = {
      {"whitespace only", " \n\t ", "unexpected EOF before the root element"},
      {"text only", "not xml at all", "unexpected EOF before the root element"},
      {"comment only", "<!-- nothing -->", "unexpected EOF before the root element"},
      {"unterminated comment", "<!-- <crm_mon/>", "unexpected EOF"},
      {"unterminated doctype", "<!DOCTYPE crm_mon [ <crm_mon/>", "unexpected EOF"},
      {"end tag before the root", "</crm_mon><crm_mon/>", "unexpected end element"},
      {"XML version 1.1", "<?xml version=\"1.1\"?><crm_mon/>", "unsupported XML version \"1.1\""},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><crm_mon/>",
       "unsupported XML encoding \"ISO-8859-1\""},
      {"UTF-16 declared", "<?xml version='1.0' encoding='UTF-16'?><crm_mon/>", "unsupported XML encoding"},
      {"invalid UTF-8 in an attribute", "<crm_mon><nodes><node name=\"\xC3\x28\"/></nodes></crm_mon>",
       "not well-formed"},
      {"Latin-1 bytes undeclared", "<crm_mon><nodes><node name=\"caf\xE9\"/></nodes></crm_mon>", "not well-formed"},
      {"wrong root", "<cib><crm_mon/></cib>", "expected element type <crm_mon> but have <cib>"},
      {"root name differs in case", "<CRM_MON/>", "expected element type <crm_mon>"},
      {"mismatched tags", "<crm_mon><nodes></node></crm_mon>", "mismatched tag at line 1"},
      {"syntax error", "<crm_mon><nodes <node/></nodes></crm_mon>", "not well-formed"},
      {"duplicate attribute", "<crm_mon><nodes><node name=\"a\" name=\"b\"/></nodes></crm_mon>",
       "duplicate attribute"},
      {"end of input inside the root", "<crm_mon><nodes><node name=\"a\"/>", "unexpected EOF inside the root element"},
      {"end of input inside a tag", "<crm_mon><nodes><node name=\"a", "at line 1"},
      {"undefined entity", "<crm_mon><nodes><node name=\"&nbsp;\"/></nodes></crm_mon>", "undefined entity"},
      {"undefined entity in text", "<crm_mon>&copy;</crm_mon>", "undefined entity"},
      {"undefined entity before the root", "&copy;<crm_mon/>", "undefined entity \"&copy;\""},
      {"entity declared in the doctype",
       "<!DOCTYPE crm_mon [<!ENTITY who \"node1\">]><crm_mon><nodes><node name=\"&who;\"/></nodes></crm_mon>",
       "undefined entity"},
      {"entity expansion bomb",
       "<!DOCTYPE crm_mon [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
       "<crm_mon><nodes><node name=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/></nodes></crm_mon>",
       "undefined entity"},
      {"external entity", "<!DOCTYPE crm_mon SYSTEM \"/etc/passwd\"><crm_mon>&xxe;</crm_mon>", "undefined entity"},
      {"malformed boolean", "<crm_mon><nodes><node name=\"n\" online=\"yes\"/></nodes></crm_mon>",
       "invalid boolean value \"yes\" in attribute \"online\" of element <node> at line 1"},
      {"whitespace-only boolean", "<crm_mon><summary><cluster_options stonith-enabled=\" \"/></summary></crm_mon>",
       "invalid boolean value \" \" in attribute \"stonith-enabled\""},
      {"malformed float", "<crm_mon><nodes><node resources_running=\"many\"/></nodes></crm_mon>",
       "invalid float value \"many\" in attribute \"resources_running\""},
      {"float out of range", "<crm_mon><summary><nodes_configured number=\"1e999\"/></summary></crm_mon>",
       "invalid float value \"1e999\" in attribute \"number\" of element <nodes_configured>"},
      {"hex float", "<crm_mon><resources><group number_resources=\"0x1p3\"/></resources></crm_mon>",
       "invalid float value \"0x1p3\""},
      {"malformed value deep in a clone member",
       "<crm_mon><resources><clone id=\"c\"><resource id=\"m\" failed=\"nope\"/></clone></resources></crm_mon>",
       "invalid boolean value \"nope\" in attribute \"failed\" of element <resource>"},
      {"malformed rc in node history",
       "<crm_mon><node_history><node name=\"n\"><resource_history id=\"r\"><operation_history rc=\"seven\"/>"
       "</resource_history></node></node_history></crm_mon>",
       "invalid integer value \"seven\" in attribute \"rc\" of element <operation_history>"},
      {"malformed fail-count",
       "<crm_mon><node_history><node name=\"n\"><resource_history id=\"r\" fail-count=\"INFINITY\"/></node>"
       "</node_history></crm_mon>",
       "invalid integer value \"INFINITY\" in attribute \"fail-count\" of element <resource_history>"},
      {"fail-count beyond 64 bits",
       "<crm_mon><node_history><node><resource_history fail-count=\"9223372036854775808\"/></node></node_history>"
       "</crm_mon>",
       "invalid integer value \"9223372036854775808\" in attribute \"fail-count\""},
      {"malformed bundle boolean", "<crm_mon><resources><bundle id=\"b\" unique=\"no\"/></resources></crm_mon>",
       "invalid boolean value \"no\" in attribute \"unique\" of element <bundle>"},
      {"malformed value in a bundle replica's resource",
       "<crm_mon><resources><bundle id=\"b\"><replica id=\"0\"><resource id=\"r\" active=\"up\"/></replica>"
       "</bundle></resources></crm_mon>",
       "invalid boolean value \"up\" in attribute \"active\" of element <resource>"},
      {"malformed cloned group",
       "<crm_mon><resources><clone id=\"c\"><group id=\"g:0\" disabled=\"off\"/></clone></resources></crm_mon>",
       "invalid boolean value \"off\" in attribute \"disabled\" of element <group>"},
      {"malformed value in a cloned group's member",
       "<crm_mon><resources><clone id=\"c\"><group id=\"g:0\"><resource id=\"r\" failed=\"?\"/></group></clone>"
       "</resources></crm_mon>",
       "invalid boolean value \"?\" in attribute \"failed\" of element <resource>"},
      {"malformed migration-threshold",
       "<crm_mon><node_history><node name=\"n\"><resource_history migration-threshold=\"1.5\"/></node></node_history>"
       "</crm_mon>",
       "invalid integer value \"1.5\" in attribute \"migration-threshold\""},
      {"a malformed value after good ones, on a later line",
       "<crm_mon>\n<nodes>\n<node online=\"true\"/>\n<node online=\"true\"/>\n<node online=\"2\"/>\n</nodes>\n</crm_mon>",
       "at line 5"},
  };
  for (const auto& c : cases) {
    // A scrape checks the node history as strictly without keeping it.
    for (bool keep : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? "" : ", history not kept"));
      // Operations that are not to be kept must still be checked. Otherwise the malformed rc case
      // would fail in one mode and pass in the other.
      auto r = parseCrmMonXML(c.xml, {.keepOperationHistory = keep});
      ASSERT_TRUE(r.err) << "no error";
      // Searching backwards from position 0 can match only at the very start, so a result of 0
      // means that the message begins with this prefix. Any other outcome is npos.
      EXPECT_EQ(r.err.text().rfind("XML parsing failed: ", 0), 0u) << r.err.text();
      EXPECT_NE(r.err.text().find(c.expect), std::string::npos) << r.err.text();
      EXPECT_TRUE(r.value.Nodes.Node.empty() && r.value.XMLName.empty()) << "a failed parse returns an empty document";
    }
  }
}

// Larger documents reach the parser in pieces: records and positions must
// come out as if it had read the document at once.
// Asked to, the decoder reads the kept operations' time texts; one that does
// not read fails the document with its place, as any malformed value does.
TEST(ParseCrmMonXML, OperationTimesReadWhenAsked) {
  // The expected last-rc-change is a count of seconds since 1970, but the printed time names no
  // zone. The zone is fixed to UTC so that the result does not depend on the machine running the
  // test.
  testing::ScopedTZ tz("UTC0");
  // Puts the operation on the third line of the document, which is the line the error messages
  // must report.
  const auto doc = [](const std::string& attributes) {
    return "<crm_mon>\n<node_history><node name=\"n1\"><resource_history id=\"r1\">\n<operation_history call=\"4\" "
           "task=\"monitor\" rc=\"0\" " +
           attributes + "/></resource_history></node></node_history></crm_mon>";
  };
  struct Case {
    std::string name;
    std::string attributes;
    // Has to be all defaults in cases that expect an error, since the loop leaves before comparing
    // it.
    OperationTimesStruct want;
    std::string error;  // empty: decodes
  };
  // Jan 4 2027 is day 20822 after Jan 1 1970. Times 86400 that is 1799020800, and 10:22:53 adds
  // 37373 seconds, which gives 1799058173. An absent time leaves its field at the default, but a
  // time printed empty is an error, unlike the empty numbers and booleans elsewhere in this
  // document model. The unit must be ms and the value must not be negative.
  const Case cases[] = {
      {"every time printed",
       "interval=\"10000ms\" last-rc-change=\"Mon Jan  4 10:22:53 2027\" exec-time=\"1041ms\" queue-time=\"2ms\"",
       {.IntervalMs = 10000, .ExecTimeMs = 1041, .QueueTimeMs = 2, .LastReturnCodeChange = 1799058173},
       ""},
      {"not recurring, no timing printed", "", {}, ""},
      {"interval", "interval=\"10s\"", {},
       "invalid milliseconds value \"10s\" in attribute \"interval\" of element <operation_history> at line 3"},
      {"exec-time", "exec-time=\"-1ms\"", {}, "invalid milliseconds value \"-1ms\" in attribute \"exec-time\""},
      {"queue-time", "queue-time=\"\"", {}, "invalid milliseconds value \"\" in attribute \"queue-time\""},
      {"last-rc-change", "last-rc-change=\"2027-01-04 10:22:53Z\"", {},
       "invalid time value \"2027-01-04 10:22:53Z\" in attribute \"last-rc-change\" of element <operation_history>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both options are set explicitly: the times are read for operations that are kept, and the
    // checks below need the kept operation to look at.
    auto read = parseCrmMonXML(doc(c.attributes), {.keepOperationHistory = true, .readOperationTimes = true});
    if (!c.error.empty()) {
      ASSERT_TRUE(read.err) << "no error";
      EXPECT_NE(read.err.text().find(c.error), std::string::npos) << read.err.text();
      // Not asked to, the decoder keeps the texts as printed.
      EXPECT_FALSE(parseCrmMonXML(doc(c.attributes)).err);
      // A failed parse leaves no operation to look at, and the at() calls below would throw.
      continue;
    }
    ASSERT_FALSE(read.err) << read.err.text();
    const OperationTimesStruct& got = read.value.NodeHistory.Node.at(0).ResourceHistory.at(0).OperationHistory.at(0).Times;
    EXPECT_EQ(got.IntervalMs, c.want.IntervalMs);
    EXPECT_EQ(got.ExecTimeMs, c.want.ExecTimeMs);
    EXPECT_EQ(got.QueueTimeMs, c.want.QueueTimeMs);
    EXPECT_EQ(got.LastReturnCodeChange, c.want.LastReturnCodeChange);
  }
}

// Guards two things that can break where one piece ends and the next begins: a name or value cut
// in half, and the running count of lines.
TEST(ParseCrmMonXML, DocumentsLargerThanOnePiece) {
  constexpr int kNodes = 30000;  // about 1.3 MB, so elements straddle piece boundaries
  std::string xml = "<?xml version=\"1.0\"?>\n<crm_mon>\n<nodes>\n";
  for (int i = 0; i < kNodes; ++i) {
    xml += "<node name=\"node-" + std::to_string(i) + "\" online=\"true\" resources_running=\"" +
           std::to_string(i % 7) + "\"/>\n";
  }
  std::string good = xml + "</nodes>\n</crm_mon>\n";
  auto r = parseCrmMonXML(good);
  ASSERT_FALSE(r.err) << r.err.text();
  ASSERT_EQ(r.value.Nodes.Node.size(), static_cast<std::size_t>(kNodes));
  // Takes the first, one in the middle and the last. Their counts are 0, 4 and 4, as 12345 and
  // 29999 both leave 4 when divided by 7.
  for (int i : {0, 12345, kNodes - 1}) {
    EXPECT_EQ(r.value.Nodes.Node[i].Name, "node-" + std::to_string(i));
    EXPECT_EQ(r.value.Nodes.Node[i].ResourcesRunning, i % 7);
  }

  // The malformed value sits on line 4 + kNodes.
  std::string bad = xml + "<node online=\"maybe\"/>\n</nodes>\n</crm_mon>\n";
  // The same text gets a different ending, so the malformed element follows directly after the
  // last good one. The expected line is 30004, which is right only if no line was lost or counted
  // twice on the way.
  r = parseCrmMonXML(bad);
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.text().find("invalid boolean value \"maybe\""), std::string::npos) << r.err.text();
  EXPECT_NE(r.err.text().find("at line " + std::to_string(4 + kNodes)), std::string::npos) << r.err.text();
}

// Positions refer to the input as the caller passed it. If the decoder dropped the prolog or
// leading blank lines before parsing without counting them, users would be sent to the wrong line.
TEST(ParseCrmMonXML, LineNumbersCountTheSkippedProlog) {
  auto r = parseCrmMonXML("<?xml version=\"1.0\"?>\n<!-- a\nb -->\n<crm_mon>\n<nodes>\n<node online=\"x\"/>");
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.text().find("at line 6"), std::string::npos) << r.err.text();
  r = parseCrmMonXML("\n\n  <crm_mon><nodes></node>");
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.text().find("line 3, column 21"), std::string::npos) << r.err.text();
}

// Each block has its own Capture, so that the records of one parse are not mixed with those of the
// next.
TEST(ParseCrmMonXML, Logging) {
  {
    Capture cap(Level::Trace);
    auto r = parseCrmMonXML("");
    ASSERT_TRUE(r.err);
    // Empty input is turned away before parsing begins, with its own message, without the usual
    // prefix and without a log record. Input of blanks only is not empty in this sense:
    // FailsWholeDocument expects it to fail with the prefix.
    EXPECT_EQ(r.err.text(), "empty XML data received");
    EXPECT_TRUE(cap.records().empty());
  }
  {
    Capture cap(Level::Trace);
    std::string xml = "<crm_mon/>";
    ASSERT_FALSE(parseCrmMonXML(xml).err);
    auto records = cap.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, Level::Debug);
    EXPECT_EQ(records[0].message, "Parsing crm_mon XML data");
    ASSERT_TRUE(records[0].has("xml_size"));
    EXPECT_EQ(records[0].field("xml_size")->kind, Kind::Int);
    // The text <crm_mon/> has 10 characters. The kind is checked as well as the text, because a
    // number logged as a string would print the same.
    EXPECT_EQ(records[0].text("xml_size"), "10");
    EXPECT_EQ(records[1].level, Level::Debug);
    EXPECT_EQ(records[1].message, "crm_mon XML parsed successfully");
  }
  {
    Capture cap(Level::Trace);
    std::string xml = "<crm_mon><nodes><node online=\"yes\"/></nodes></crm_mon>";
    auto r = parseCrmMonXML(xml);
    ASSERT_TRUE(r.err);
    auto failed = cap.find("Failed to parse crm_mon XML");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, Level::Error);
    ASSERT_TRUE(failed[0].has("error"));
    EXPECT_EQ(failed[0].field("error")->kind, Kind::Error);
    // The log record carries the decoder's own error, and the returned error puts a prefix before
    // it. Joining the prefix and the logged text must therefore give the returned text exactly.
    EXPECT_EQ("XML parsing failed: " + failed[0].text("error"), r.err.text());
    EXPECT_EQ(failed[0].field("xml_size")->kind, Kind::Int);
    EXPECT_EQ(failed[0].text("xml_size"), std::to_string(xml.size()));
    // The success message must not follow a failure, or a log search for it would count failed
    // parses too.
    EXPECT_TRUE(cap.find("crm_mon XML parsed successfully").empty());
    // The decoder's error stays reachable behind the wrapping.
    EXPECT_EQ(r.err.unwrap().text(), failed[0].text("error"));
  }
}

// --- Real documents ---------------------------------------------------------

TEST(ParseCrmMonXML, EveryFixtureParses) {
  // Counts the files actually parsed. Without it, a wrong or empty fixture directory would let the
  // loop run zero times and the test pass.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(CORVANE_FIXTURES_DIR) / "xml")) {
    if (entry.path().extension() != ".xml") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++seen;
    auto r = parseCrmMonXML(ReadFile(entry.path()));
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value.XMLName, "crm_mon");
    // This makes at least one node in the nodes section a condition for every XML fixture,
    // including those added later.
    EXPECT_FALSE(r.value.Nodes.Node.empty());
  }
  EXPECT_GT(seen, 0) << "no fixtures found";
}

TEST(ParseCrmMonXML, OperationsNotKeptLeavesEverythingElse) {
  const std::string xml = FixtureXML("sample-cluster");
  auto full = parseCrmMonXML(xml);
  // The default parse serves as the reference, so the test needs no expected values of its own.
  auto lean = parseCrmMonXML(xml, {.keepOperationHistory = false});
  ASSERT_FALSE(full.err || lean.err);
  // The fail counts stay; the operations go.
  const auto& fullNodes = full.value.NodeHistory.Node;
  const auto& leanNodes = lean.value.NodeHistory.Node;
  ASSERT_EQ(leanNodes.size(), fullNodes.size());
  ASSERT_FALSE(fullNodes.empty());
  // Set once the reference has an operation anywhere. If the fixture had none, the lists of the
  // lean parse would be empty regardless of the option, and the test would prove nothing.
  bool hadOperations = false;
  for (std::size_t i = 0; i < fullNodes.size(); ++i) {
    EXPECT_EQ(leanNodes[i].Name, fullNodes[i].Name);
    // Fatal because the inner loop uses one index for both lists.
    ASSERT_EQ(leanNodes[i].ResourceHistory.size(), fullNodes[i].ResourceHistory.size());
    for (std::size_t j = 0; j < fullNodes[i].ResourceHistory.size(); ++j) {
      const auto& f = fullNodes[i].ResourceHistory[j];
      const auto& l = leanNodes[i].ResourceHistory[j];
      EXPECT_EQ(l.ID, f.ID);
      EXPECT_EQ(l.MigrationThreshold, f.MigrationThreshold);
      EXPECT_EQ(l.FailCount, f.FailCount);
      EXPECT_EQ(l.LastFailure, f.LastFailure);
      EXPECT_TRUE(l.OperationHistory.empty());
      hadOperations |= !f.OperationHistory.empty();
    }
  }
  EXPECT_TRUE(hadOperations);
  // The other sections come out the same; the scrape tests check their values.
  EXPECT_EQ(lean.value.Nodes.Node.size(), full.value.Nodes.Node.size());
  EXPECT_EQ(lean.value.Resources.Resource.size(), full.value.Resources.Resource.size());
  EXPECT_EQ(lean.value.Resources.Clone.size(), full.value.Resources.Clone.size());
  EXPECT_EQ(lean.value.Failures.Failure.size(), full.value.Failures.Failure.size());
  EXPECT_EQ(lean.value.Bans.Ban.size(), full.value.Bans.Ban.size());
  EXPECT_EQ(lean.value.NodeAttributes.Node.size(), full.value.NodeAttributes.Node.size());
}

// The expected numbers describe the sample-cluster fixture, so a change to that file has to be
// matched here. OperationsNotKeptLeavesEverythingElse uses the same file and also needs it to
// contain operations.
TEST(ParseCrmMonXML, SampleCluster) {
  auto r = parseCrmMonXML(FixtureXML("sample-cluster"));
  ASSERT_FALSE(r.err) << r.err.text();
  const CrmMonStruct& d = r.value;
  EXPECT_EQ(d.Summary.Stack.Type, "corosync");
  EXPECT_TRUE(d.Summary.CurrentDC.Present);
  EXPECT_TRUE(d.Summary.CurrentDC.Quorum);
  EXPECT_EQ(d.Summary.CurrentDC.Name, "node1");
  EXPECT_EQ(d.Summary.NodesConfigured.Number, 4);
  EXPECT_EQ(d.Summary.ResourcesConfigured.Number, 13);
  EXPECT_FALSE(d.Summary.ClusterOptions.StonithEnabled);
  EXPECT_EQ(d.Summary.LastChange.User, "root");

  ASSERT_EQ(d.Nodes.Node.size(), 4u);
  EXPECT_TRUE(d.Nodes.Node[2].Standby);
  EXPECT_EQ(d.Nodes.Node[3].Type, "remote");
  // A remote node has its name as its id, so this ID cannot be a number either.
  EXPECT_EQ(d.Nodes.Node[3].ID, "remote1");

  // dummy2 is banned from node2 and runs on the remote node, whose id is its name.
  ASSERT_EQ(d.Resources.Resource.size(), 3u);
  const auto& dummy2 = d.Resources.Resource[1];
  EXPECT_EQ(dummy2.ID, "dummy2");
  ASSERT_EQ(dummy2.Node.size(), 1u);
  EXPECT_EQ(dummy2.Node[0].ID, "remote1");

  ASSERT_EQ(d.Resources.Group.size(), 1u);
  EXPECT_EQ(d.Resources.Group[0].Resource.size(), 2u);
  ASSERT_EQ(d.Resources.Clone.size(), 2u);
  const CloneStruct& db = d.Resources.Clone[1];
  EXPECT_TRUE(db.MultiState);
  int promoted = 0;
  // The comparison gives 0 or 1, so the sum is the number of members with the role Promoted. This
  // does not depend on the order in which the members are printed.
  for (const auto& m : db.Resource) promoted += m.Role == "Promoted";
  EXPECT_EQ(promoted, 1);

  ASSERT_EQ(d.NodeAttributes.Node.size(), 1u);
  EXPECT_EQ(d.NodeAttributes.Node[0].Attribute.size(), 2u);
  ASSERT_EQ(d.Failures.Failure.size(), 1u);
  EXPECT_EQ(d.Failures.Failure[0].OpKey, "dummy1_monitor_10000");
  ASSERT_EQ(d.Bans.Ban.size(), 1u);
  EXPECT_EQ(d.Bans.Ban[0].Weight, "-1000000");
}

// Health, feature set, pending actions, locks, maintenance, pacemakerd's
// state and mixed versions: kept as printed where the document has them,
// and held to the decoder's rules like every other value.
TEST(ParseCrmMonXML, NodeAndResourceStatusFields) {
  auto pending = parseCrmMonXML(FixtureXML("pending-start"));
  ASSERT_FALSE(pending.err) << pending.err.text();
  const CrmMonStruct& live = pending.value;
  ASSERT_EQ(live.Nodes.Node.size(), 1u);
  EXPECT_EQ(live.Nodes.Node[0].Health, "green");
  EXPECT_EQ(live.Nodes.Node[0].FeatureSet, "3.16.1");
  // 2.1.5 prints neither pacemakerd's state nor maintenance; a pending start is a role.
  EXPECT_EQ(live.Summary.Stack.PacemakerdState, "");
  // Compared with a filled optional on purpose. A check that the value is merely not true would
  // also pass for an attribute that was not printed, and the two must stay distinguishable.
  EXPECT_EQ(live.Summary.CurrentDC.MixedVersion, std::optional<bool>(false));
  // Finds the resource by its ID, so the test does not depend on its position. The check for end()
  // after it must be fatal, since slow is dereferenced next.
  const auto slow = std::find_if(live.Resources.Resource.begin(), live.Resources.Resource.end(),
                                 [](const ResourceStruct& r) { return r.ID == "corvane-slow"; });
  ASSERT_NE(slow, live.Resources.Resource.end());
  EXPECT_EQ(slow->Role, "Starting");
  EXPECT_EQ(slow->Pending, "");
  // Not printed gives an empty optional, not false, so a consumer can tell an unknown state from a
  // resource known not to be in maintenance.
  EXPECT_EQ(slow->Maintenance, std::nullopt);

  auto three = parseCrmMonXML(FixtureXML("resource-status-pacemaker3"));
  ASSERT_FALSE(three.err) << three.err.text();
  const CrmMonStruct& d = three.value;
  EXPECT_EQ(d.Summary.Stack.PacemakerdState, "running");
  EXPECT_EQ(d.Summary.CurrentDC.MixedVersion, std::optional<bool>(true));
  ASSERT_EQ(d.Nodes.Node.size(), 3u);
  EXPECT_EQ(d.Nodes.Node[1].Health, "yellow");
  EXPECT_EQ(d.Nodes.Node[2].Health, "red");
  EXPECT_EQ(d.Nodes.Node[2].FeatureSet, "");  // offline
  ASSERT_EQ(d.Resources.Resource.size(), 3u);
  EXPECT_EQ(d.Resources.Resource[0].LockedTo, "node3");
  EXPECT_EQ(d.Resources.Resource[1].Pending, "Monitoring");
  EXPECT_EQ(d.Resources.Clone[0].Resource[1].Maintenance, std::optional<bool>(true));

  // A document can consist of the daemon state alone. It decodes without an error, so callers need
  // HasSummary to notice that there is no cluster status to read.
  auto down = parseCrmMonXML("<crm_mon version=\"3.0.2\"><pacemakerd sys_from=\"pacemakerd\" "
                             "state=\"wait_for_ping\" last_updated=\"2027-01-04 10:30:00Z\"/></crm_mon>");
  ASSERT_FALSE(down.err) << down.err.text();
  EXPECT_EQ(down.value.Pacemakerd.State, "wait_for_ping");
  EXPECT_FALSE(down.value.HasSummary);

  // Health is a closed set of words and case matters, so blue and Green both fail. The other two
  // rows show that optional booleans are as strict as plain ones: a bad value is an error and is
  // not treated as absent.
  const struct {
    const char* xml;
    const char* expect;
  } malformed[] = {
      {"<crm_mon><nodes><node name=\"n\" health=\"blue\"/></nodes></crm_mon>",
       "invalid health value \"blue\" in attribute \"health\" of element <node> at line 1"},
      {"<crm_mon><nodes><node name=\"n\" health=\"Green\"/></nodes></crm_mon>", "invalid health value \"Green\""},
      {"<crm_mon><resources><resource id=\"r\" maintenance=\"sometimes\"/></resources></crm_mon>",
       "invalid boolean value \"sometimes\" in attribute \"maintenance\" of element <resource>"},
      {"<crm_mon><summary><current_dc present=\"true\" mixed_version=\"1.0\"/></summary></crm_mon>",
       "invalid boolean value \"1.0\" in attribute \"mixed_version\" of element <current_dc>"},
  };
  for (const auto& c : malformed) {
    SCOPED_TRACE(c.xml);
    auto r = parseCrmMonXML(c.xml);
    ASSERT_TRUE(r.err) << "no error";
    EXPECT_NE(r.err.text().find(c.expect), std::string::npos) << r.err.text();
  }
}

}  // namespace
}  // namespace corvane::collectors::crm_mon
