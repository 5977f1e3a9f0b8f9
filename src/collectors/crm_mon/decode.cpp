/*
 * Decodes a crm_mon status document into a CrmMonStruct in one streaming pass of expat, without
 * building a tree. parseCrmMonXML refuses empty input, logs, and calls decodeCrmMon, which finds
 * the root element behind the prolog and hands the rest to a Decoder. The Decoder's start callback
 * uses a stack of open records to decide what an element means, fills the matching record from a
 * table of attribute names and member pointers, and skips the content of what it does not descend
 * into; the end callback undoes that step. The first bad value stops the parser and fails the
 * whole document.
 */
#include "collectors/crm_mon/decode.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "collectors/crm_mon/decode_text.h"
#include "collectors/crm_mon/decode_time.h"
#include "logger/logger.h"
#include "utils/clamp_int.h"

namespace corvane::collectors::crm_mon {

namespace {

// One table row: an attribute's name and the member of R it fills. The member's type selects the
// parser, because apply visits the variant and calls the assign overload for that type. A field of
// a new type therefore needs an alternative here and an overload of assign.
template <class R>
struct Attr {
  std::string_view name;
  std::variant<std::string R::*, bool R::*, double R::*, std::int64_t R::*, std::optional<bool> R::*,
               std::optional<std::int64_t> R::*>
      member;
  // The name a newer tool prints the same value under. When the element
  // carries it, that row fills the member and this one is skipped, so a tool
  // printing the old name, the new one or both gives the same record.
  std::string_view newName = {};
};

// In this and the tables below, names match exactly, so hyphens and underscores must be spelled as
// the tool prints them. An attribute without a row is ignored, and a row whose attribute is absent
// leaves the member at the value it had.
const Attr<StackStruct> kStack[] = {{"type", &StackStruct::Type},
                                     {"pacemakerd-state", &StackStruct::PacemakerdState}};
const Attr<CurrentDCStruct> kCurrentDC[] = {
    {"present", &CurrentDCStruct::Present}, {"with_quorum", &CurrentDCStruct::Quorum},
    {"version", &CurrentDCStruct::Version}, {"name", &CurrentDCStruct::Name},
    {"id", &CurrentDCStruct::ID},
    {"mixed_version", &CurrentDCStruct::MixedVersion}};
const Attr<LastUpdateStruct> kLastUpdate[] = {{"time", &LastUpdateStruct::Time}};
const Attr<LastChangeStruct> kLastChange[] = {
    {"time", &LastChangeStruct::Time}, {"user", &LastChangeStruct::User},
    {"client", &LastChangeStruct::Client}, {"origin", &LastChangeStruct::Origin}};
const Attr<NodesConfiguredStruct> kNodesConfigured[] = {
    {"number", &NodesConfiguredStruct::Number}, {"expected_votes", &NodesConfiguredStruct::ExpectedVotes}};
const Attr<ResourcesConfiguredStruct> kResourcesConfigured[] = {
    {"number", &ResourcesConfiguredStruct::Number}, {"disabled", &ResourcesConfiguredStruct::Disabled},
    {"blocked", &ResourcesConfiguredStruct::Blocked}};
// Two pairs of rows share a member. With stonith-enabled="false" and fencing-enabled="true" on one
// element, the first is skipped and StonithEnabled ends up true, whichever is printed first. A
// skipped old value is not parsed either, so it can't fail the document.
const Attr<ClusterOptionsStruct> kClusterOptions[] = {
    {"fencing-enabled", &ClusterOptionsStruct::StonithEnabled},
    {"stonith-enabled", &ClusterOptionsStruct::StonithEnabled, "fencing-enabled"},
    {"symmetric-cluster", &ClusterOptionsStruct::SymmetricCluster},
    {"maintenance-mode", &ClusterOptionsStruct::MaintenanceMode},
    {"no-quorum-policy", &ClusterOptionsStruct::NoQuorumPolicy},
    {"fencing-timeout-ms", &ClusterOptionsStruct::FencingTimeoutMs},
    {"stonith-timeout-ms", &ClusterOptionsStruct::FencingTimeoutMs, "fencing-timeout-ms"},
    {"priority-fencing-delay-ms", &ClusterOptionsStruct::PriorityFencingDelayMs},
    {"stop-all-resources", &ClusterOptionsStruct::StopAllResources}};
const Attr<NodeStruct> kNode[] = {
    {"name", &NodeStruct::Name}, {"id", &NodeStruct::ID}, {"online", &NodeStruct::Online},
    {"standby", &NodeStruct::Standby}, {"standby_onfail", &NodeStruct::StandbyOnFail},
    {"maintenance", &NodeStruct::Maintenance}, {"pending", &NodeStruct::Pending},
    {"unclean", &NodeStruct::Unclean}, {"shutdown", &NodeStruct::Shutdown},
    {"expected_up", &NodeStruct::ExpectedUp}, {"is_dc", &NodeStruct::IsDC},
    {"resources_running", &NodeStruct::ResourcesRunning}, {"type", &NodeStruct::Type},
    {"health", &NodeStruct::Health}, {"feature_set", &NodeStruct::FeatureSet}};
// "removed" and "orphaned" both land in Orphaned, and "removed" wins where both are printed.
const Attr<ResourceStruct> kResource[] = {
    {"id", &ResourceStruct::ID}, {"resource_agent", &ResourceStruct::ResourceAgent},
    {"role", &ResourceStruct::Role}, {"target_role", &ResourceStruct::TargetRole},
    {"active", &ResourceStruct::Active}, {"removed", &ResourceStruct::Orphaned},
    {"orphaned", &ResourceStruct::Orphaned, "removed"},
    {"blocked", &ResourceStruct::Blocked}, {"managed", &ResourceStruct::Managed},
    {"failed", &ResourceStruct::Failed}, {"failure_ignored", &ResourceStruct::FailureIgnored},
    {"pending", &ResourceStruct::Pending}, {"locked_to", &ResourceStruct::LockedTo},
    {"maintenance", &ResourceStruct::Maintenance}};
// The id is text: remote and guest nodes carry their names there.
const Attr<ResourceNodeStruct> kResourceNode[] = {
    {"name", &ResourceNodeStruct::Name}, {"id", &ResourceNodeStruct::ID},
    {"cached", &ResourceNodeStruct::Cached}};
const Attr<GroupStruct> kGroup[] = {{"id", &GroupStruct::ID}, {"number_resources", &GroupStruct::NumberResources}};
const Attr<ClonedGroupStruct> kClonedGroup[] = {
    {"id", &ClonedGroupStruct::ID}, {"number_resources", &ClonedGroupStruct::NumberResources},
    {"managed", &ClonedGroupStruct::Managed}, {"disabled", &ClonedGroupStruct::Disabled}};
const Attr<BundleStruct> kBundle[] = {
    {"id", &BundleStruct::ID}, {"type", &BundleStruct::Type}, {"image", &BundleStruct::Image},
    {"unique", &BundleStruct::Unique}, {"managed", &BundleStruct::Managed}, {"failed", &BundleStruct::Failed}};
const Attr<ReplicaStruct> kReplica[] = {{"id", &ReplicaStruct::ID}};
const Attr<CloneStruct> kClone[] = {
    {"id", &CloneStruct::ID}, {"multi_state", &CloneStruct::MultiState}, {"unique", &CloneStruct::Unique},
    {"managed", &CloneStruct::Managed}, {"failed", &CloneStruct::Failed},
    {"failure_ignored", &CloneStruct::FailureIgnored}};
const Attr<NodeAttrNodeStruct> kAttrNode[] = {{"name", &NodeAttrNodeStruct::Name}};
const Attr<AttributeStruct> kAttribute[] = {{"name", &AttributeStruct::Name}, {"value", &AttributeStruct::Value}};
const Attr<NodeHistoryNodeStruct> kHistoryNode[] = {{"name", &NodeHistoryNodeStruct::Name}};
// The old name here is "orphan", not "orphaned" as on a resource; "removed" replaces both.
const Attr<ResourceHistoryStruct> kResourceHistory[] = {
    {"id", &ResourceHistoryStruct::ID}, {"removed", &ResourceHistoryStruct::Orphan},
    {"orphan", &ResourceHistoryStruct::Orphan, "removed"},
    {"migration-threshold", &ResourceHistoryStruct::MigrationThreshold},
    {"fail-count", &ResourceHistoryStruct::FailCount}, {"last-failure", &ResourceHistoryStruct::LastFailure}};
// Interval, the two durations and the last change are first taken as printed; operation() turns
// them into numbers afterwards, and only when asked to.
const Attr<OperationHistoryStruct> kOperationHistory[] = {
    {"call", &OperationHistoryStruct::Call}, {"task", &OperationHistoryStruct::Task},
    {"interval", &OperationHistoryStruct::Interval},
    {"last-rc-change", &OperationHistoryStruct::LastReturnCodeChange},
    {"last-run", &OperationHistoryStruct::LastRun}, {"exec-time", &OperationHistoryStruct::ExecTime},
    {"queue-time", &OperationHistoryStruct::QueueTime}, {"rc", &OperationHistoryStruct::ReturnCode},
    {"rc_text", &OperationHistoryStruct::ReturnCodeText}};
const Attr<FailureStruct> kFailure[] = {
    {"op_key", &FailureStruct::OpKey}, {"id", &FailureStruct::ID}, {"node", &FailureStruct::Node},
    {"exitstatus", &FailureStruct::ExitStatus}, {"exitreason", &FailureStruct::ExitReason},
    {"exitcode", &FailureStruct::ExitCode}, {"call", &FailureStruct::Call},
    {"status", &FailureStruct::Status}, {"task", &FailureStruct::Task}};
const Attr<FenceHistoryStruct> kFenceHistory[] = {{"status", &FenceHistoryStruct::Status}};
const Attr<FenceEventStruct> kFenceEvent[] = {
    {"action", &FenceEventStruct::Action}, {"target", &FenceEventStruct::Target},
    {"client", &FenceEventStruct::Client}, {"origin", &FenceEventStruct::Origin},
    {"delegate", &FenceEventStruct::Delegate}, {"status", &FenceEventStruct::Status},
    {"extended-status", &FenceEventStruct::ExtendedStatus}, {"exit-reason", &FenceEventStruct::ExitReason},
    {"completed", &FenceEventStruct::Completed}};
const Attr<BanStruct> kBan[] = {
    {"id", &BanStruct::ID}, {"resource", &BanStruct::Resource}, {"node", &BanStruct::Node},
    {"weight", &BanStruct::Weight}, {"master_only", &BanStruct::MasterOnly}};
// A ticket's attributes as printed; the decoder checks and converts them into
// a TicketStruct. Every other state attribute 3.0.2 copies is left alone.
// 3.0.2 overwrites standby with the stored state value where there is one, so
// it is any boolean word Pacemaker accepts in the CIB.
struct TicketText {
  std::string ID;
  std::string Status;
  std::string Standby;
  std::string LastGranted;
  std::string Owner;
  std::string Expires;
  // Converted by the table itself, unlike the text above it: a malformed term fails in apply, and
  // an absent one stays unset.
  std::optional<std::int64_t> Term;
};
const Attr<TicketText> kTicket[] = {
    {"id", &TicketText::ID}, {"status", &TicketText::Status}, {"standby", &TicketText::Standby},
    {"last-granted", &TicketText::LastGranted}, {"owner", &TicketText::Owner},
    {"expires", &TicketText::Expires}, {"term", &TicketText::Term}};
const Attr<PacemakerdStruct> kPacemakerd[] = {{"state", &PacemakerdStruct::State}};

// The words a node's health is printed in (the schema's choice).
constexpr std::string_view kNodeHealth[] = {"green", "yellow", "red"};

// The record being read; Skip is handled by a depth count instead.
enum class Ctx : std::uint8_t {
  // Leaf is what child() returns for an element whose content is not read, known or unknown. It is
  // never pushed on the stack; start() turns it into a skip instead.
  CrmMon, Summary, Nodes, Resources, Group, Clone, ClonedGroup, Bundle, Replica, Resource,
  NodeAttributes, AttrNode, NodeHistory, HistoryNode, ResourceHistory, Failures, FenceHistory, Bans,
  Tickets, Leaf
};

// "prefix:local" matches by its local part.
std::string_view localName(const XML_Char* raw) {
  // The parser is created without namespace processing, so a prefix arrives as part of the name.
  std::string_view name(raw);
  auto colon = name.find(':');
  // "x:node" gives "node", while ":node" and "node:" come back whole, since one side of the colon
  // is empty. The cut is at the first colon, so "a:b:c" gives "b:c".
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return name;
  return name.substr(colon + 1);
}

// Keeps error texts and log lines short when a document carries a huge value: one of 200 bytes is
// shown as its first 128 followed by "...".
std::string quoted(std::string_view value) {
  constexpr std::size_t kMax = 128;
  std::string out = "\"";
  out.append(value.substr(0, kMax));
  if (value.size() > kMax) out.append("...");
  out.push_back('"');
  return out;
}

// Decodes one document per instance: run() creates the parser and nothing resets the stack, the
// flags or the error afterwards. It writes straight into the caller's record, so after a failure
// that record holds whatever was read up to then.
class Decoder {
 public:
  Decoder(CrmMonStruct& doc, const parsetext::Prolog& prolog, DecodeOptions options)
      : doc_(doc),
        prolog_(prolog),
        keepOperations_(options.keepOperationHistory),
        readOperationTimes_(options.readOperationTimes) {}
  ~Decoder() {
    if (parser_) XML_ParserFree(parser_);
  }
  // A copy would free the same parser a second time, and the parser's user data would still point
  // at the first object.
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Returns an empty error once the root element has closed. The view must start at the root
  // element, because the line and column in messages are computed by adding the prolog's size.
  utils::Error run(std::string_view root) {
    parser_ = XML_ParserCreate("UTF-8");
    if (!parser_) return utils::Error::New("cannot create the XML parser");
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, onStart, onEnd);
    // Any entity declaration the parser meets fails the document, so no declared entity is ever
    // expanded into it.
    XML_SetEntityDeclHandler(parser_, onEntityDecl);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);

    XML_Status status = XML_STATUS_OK;
    // The parser copies what it is given into its own buffer first; small
    // pieces keep that buffer small instead of a second copy of a document
    // of megabytes.
    constexpr std::size_t kChunk = std::size_t{512} << 10;
    // The body runs at least once, so even an empty view reaches the parser and is reported as a
    // missing root element instead of passing as success.
    do {
      std::size_t n = std::min(root.size(), kChunk);
      // The final flag goes with the piece that empties the view. 1200 KiB go in as 512, 512 and
      // 176 KiB with the flag on the third; exactly 512 KiB are one final piece.
      bool last = n == root.size();
      // A piece is at most 512 KiB, so the cast to int can't overflow however large the document
      // is.
      status = XML_Parse(parser_, root.data(), static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
      root.remove_prefix(n);
    } while (status == XML_STATUS_OK && !root.empty());

    // Both fail() and the end of the root stop the parser, which makes XML_Parse report an error
    // as well. The decoder's own outcome has to be looked at first, or a complete document would
    // be returned as an aborted one.
    if (err_) return err_;
    if (rootDone_) return {};
    XML_Error code = XML_GetErrorCode(parser_);
    // Expat reports "no element found" when input ends before the root closes, which reads oddly
    // for a document that was cut off, so that case gets its own words.
    std::string what = code == XML_ERROR_NO_ELEMENTS ? "unexpected EOF inside the root element" : XML_ErrorString(code);
    return utils::Error::New(what + " at " + position(true));
  }

 private:
  // Expat is a C library and takes plain functions, so these static callbacks get the decoder back
  // from the user data and forward to the member functions.
  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** atts) {
    static_cast<Decoder*>(self)->start(name, atts);
  }
  static void XMLCALL onEnd(void* self, const XML_Char*) { static_cast<Decoder*>(self)->end(); }
  static void XMLCALL onEntityDecl(void* self, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* d = static_cast<Decoder*>(self);
    d->fail(utils::Error::New("entity declarations are not accepted (" + std::string(name) + ")"));
  }

  std::string position(bool withColumn) const {
    auto line = static_cast<long long>(XML_GetCurrentLineNumber(parser_));
    std::string out = "line " + std::to_string(line + prolog_.lines);
    if (withColumn) {
      auto column = static_cast<long long>(XML_GetCurrentColumnNumber(parser_)) + (line == 1 ? prolog_.column : 0);
      out += ", column " + std::to_string(column + 1);
    }
    return out;
  }

  // The first error is kept and later ones are dropped, so callers may go on to their next check
  // after a failure. Stopping with XML_FALSE is final: the parser can't be resumed and the loop in
  // run() ends.
  void fail(utils::Error err) {
    if (!err_) err_ = std::move(err);
    XML_StopParser(parser_, XML_FALSE);
  }

  // Fills the record from the attributes expat passes as a null-terminated array of name and value
  // pairs. Stops at the first malformed value, so the record may be half filled when err_ is set.
  template <class R, std::size_t N>
  void apply(R& rec, const Attr<R> (&table)[N], std::string_view element, const XML_Char** atts) {
    // The loop moves atts forward, but the search for a newer name must also see the attributes
    // already passed.
    const XML_Char** all = atts;
    for (; *atts && !err_; atts += 2) {
      std::string_view name = localName(atts[0]);
      for (const auto& attr : table) {
        if (attr.name != name) continue;
        if (!attr.newName.empty() && carries(all, attr.newName)) continue;
        const char* value = atts[1];
        std::visit([&](auto member) { assign(rec.*member, value, name, element); }, attr.member);
      }
    }
  }

  // Tells a printed attribute from an absent one, which the decoded text can't do: both an absent
  // and an empty attribute leave an empty string.
  static bool carries(const XML_Char** atts, std::string_view name) {
    for (; *atts; atts += 2) {
      if (localName(atts[0]) == name) return true;
    }
    return false;
  }

  // Text is copied because expat's attribute strings are only valid during the callback. It is the
  // one kind that can't be malformed here.
  void assign(std::string& field, const char* value, std::string_view, std::string_view) { field = value; }
  void assign(bool& field, std::string_view value, std::string_view name, std::string_view element) {
    if (!parsetext::parseBool(value, field)) malformed("boolean", value, name, element);
  }
  void assign(double& field, std::string_view value, std::string_view name, std::string_view element) {
    if (!parsetext::parseFloat(value, field)) malformed("float", value, name, element);
  }
  void assign(std::int64_t& field, std::string_view value, std::string_view name, std::string_view element) {
    if (!parsetext::parseInt(value, field)) malformed("integer", value, name, element);
  }
  template <class T>
  void assign(std::optional<T>& field, std::string_view value, std::string_view name, std::string_view element) {
    // The optional is given a value only when the attribute was printed, so an absent attribute
    // stays distinct from a printed false or 0.
    assign(field.emplace(), value, name, element);
  }

  void malformed(std::string_view kind, std::string_view value, std::string_view name, std::string_view element) {
    fail(utils::Error::New("invalid " + std::string(kind) + " value " + quoted(value) + " in attribute \"" +
                           std::string(name) + "\" of element <" + std::string(element) + "> at " +
                           position(false)));
  }

  void start(const XML_Char* raw, const XML_Char** atts) {
    // Expat may still deliver a callback after it has been stopped, such as the end of an empty
    // element, so both handlers check for an error first.
    if (err_) return;
    // Inside a skipped element only the depth is counted. For <node><x/></node> under nodes it
    // goes 1, 2, 1, 0, and reading resumes after the closing node.
    if (skipDepth_) {
      ++skipDepth_;
      return;
    }
    std::string_view name = localName(raw);
    // An empty stack means this is the root, and any other root name is refused at once. The
    // prefix is ignored for the comparison, but the message shows the name as written.
    if (stack_.empty()) {
      if (name != "crm_mon") {
        fail(utils::Error::New("expected element type <crm_mon> but have <" + std::string(raw) + ">"));
        return;
      }
      doc_.XMLName = "crm_mon";
      stack_.push_back(Ctx::CrmMon);
      return;
    }
    Ctx next = child(stack_.back(), name, atts);
    if (next == Ctx::Leaf)
      skipDepth_ = 1;
    else
      stack_.push_back(next);
  }

  // Gives an element its meaning from the record it stands in: "node" is a cluster node, a
  // resource's location, an attribute holder or a history entry depending on the parent. Returns
  // the record to descend into, or Leaf once the attributes, if wanted, have been applied. An
  // unknown element is thus dropped with its content and fails nothing.
  Ctx child(Ctx parent, std::string_view name, const XML_Char** atts) {
    SummaryStruct& summary = doc_.Summary;
    switch (parent) {
      case Ctx::CrmMon:
        if (name == "summary") {
          // Set for an empty summary too, so a reader can tell it from a document that has none.
          doc_.HasSummary = true;
          return Ctx::Summary;
        }
        if (name == "nodes") return Ctx::Nodes;
        if (name == "resources") return Ctx::Resources;
        if (name == "node_attributes") return Ctx::NodeAttributes;
        if (name == "node_history") return Ctx::NodeHistory;
        if (name == "failures") return Ctx::Failures;
        if (name == "fence_history") {
          // The section element carries a status of its own, so it is read before its events.
          apply(doc_.FenceHistory, kFenceHistory, name, atts);
          return Ctx::FenceHistory;
        }
        if (name == "bans") return Ctx::Bans;
        if (name == "tickets") return Ctx::Tickets;
        if (name == "pacemakerd") apply(doc_.Pacemakerd, kPacemakerd, name, atts);
        break;
      case Ctx::Summary:
        if (name == "stack") apply(summary.Stack, kStack, name, atts);
        else if (name == "current_dc") apply(summary.CurrentDC, kCurrentDC, name, atts);
        else if (name == "last_update") apply(summary.LastUpdate, kLastUpdate, name, atts);
        else if (name == "last_change") apply(summary.LastChange, kLastChange, name, atts);
        else if (name == "nodes_configured") apply(summary.NodesConfigured, kNodesConfigured, name, atts);
        else if (name == "resources_configured") apply(summary.ResourcesConfigured, kResourcesConfigured, name, atts);
        else if (name == "cluster_options") apply(summary.ClusterOptions, kClusterOptions, name, atts);
        break;
      case Ctx::Nodes:
        if (name == "node") node(name, atts);
        break;
      case Ctx::Resources:
        if (name == "resource") return resource(doc_.Resources.Resource, name, atts);
        if (name == "group") {
          // The section's lists are appended to, so a second section of the same name in a
          // document would add to the first.
          group_ = &doc_.Resources.Group.emplace_back();
          apply(*group_, kGroup, name, atts);
          return Ctx::Group;
        }
        if (name == "clone") {
          clone_ = &doc_.Resources.Clone.emplace_back();
          apply(*clone_, kClone, name, atts);
          return Ctx::Clone;
        }
        if (name == "bundle") {
          bundle_ = &doc_.Resources.Bundle.emplace_back();
          apply(*bundle_, kBundle, name, atts);
          return Ctx::Bundle;
        }
        break;
      case Ctx::Group:
        if (name == "resource") return resource(group_->Resource, name, atts);
        break;
      case Ctx::Clone:
        if (name == "resource") return resource(clone_->Resource, name, atts);
        if (name == "group") {
          clonedGroup_ = &clone_->Group.emplace_back();
          apply(*clonedGroup_, kClonedGroup, name, atts);
          return Ctx::ClonedGroup;
        }
        break;
      case Ctx::ClonedGroup:
        if (name == "resource") return resource(clonedGroup_->Resource, name, atts);
        break;
      case Ctx::Bundle:
        if (name == "replica") {
          replica_ = &bundle_->Replica.emplace_back();
          apply(*replica_, kReplica, name, atts);
          return Ctx::Replica;
        }
        break;
      case Ctx::Replica:
        if (name == "resource") return resource(replica_->Resource, name, atts);
        break;
      case Ctx::Resource:
        // Works for a resource at any depth, since resource() points resource_ into whichever list
        // the element belongs to.
        if (name == "node") apply(resource_->Node.emplace_back(), kResourceNode, name, atts);
        break;
      case Ctx::NodeAttributes:
        if (name == "node") {
          attrNode_ = &doc_.NodeAttributes.Node.emplace_back();
          apply(*attrNode_, kAttrNode, name, atts);
          return Ctx::AttrNode;
        }
        break;
      case Ctx::AttrNode:
        if (name == "attribute") apply(attrNode_->Attribute.emplace_back(), kAttribute, name, atts);
        break;
      case Ctx::NodeHistory:
        if (name == "node") {
          historyNode_ = &doc_.NodeHistory.Node.emplace_back();
          apply(*historyNode_, kHistoryNode, name, atts);
          return Ctx::HistoryNode;
        }
        break;
      case Ctx::HistoryNode:
        if (name == "resource_history") {
          resourceHistory_ = &historyNode_->ResourceHistory.emplace_back();
          apply(*resourceHistory_, kResourceHistory, name, atts);
          return Ctx::ResourceHistory;
        }
        break;
      case Ctx::ResourceHistory:
        if (name == "operation_history") operation(name, atts);
        break;
      case Ctx::Failures:
        if (name == "failure") apply(doc_.Failures.Failure.emplace_back(), kFailure, name, atts);
        break;
      case Ctx::FenceHistory:
        if (name == "fence_event") apply(doc_.FenceHistory.FenceEvent.emplace_back(), kFenceEvent, name, atts);
        break;
      case Ctx::Bans:
        if (name == "ban") apply(doc_.Bans.Ban.emplace_back(), kBan, name, atts);
        break;
      case Ctx::Tickets:
        if (name == "ticket") ticket(name, atts);
        break;
      case Ctx::Leaf:
        break;
    }
    return Ctx::Leaf;
  }

  void node(std::string_view name, const XML_Char** atts) {
    NodeStruct& n = doc_.Nodes.Node.emplace_back();
    apply(n, kNode, name, atts);
    // An empty health is accepted, as on a tool that doesn't print it; any other word outside the
    // three fails the document.
    if (err_ || n.Health.empty()) return;
    if (std::find(std::begin(kNodeHealth), std::end(kNodeHealth), n.Health) != std::end(kNodeHealth)) return;
    malformed("health", n.Health, "health", name);
  }

  Ctx resource(std::vector<ResourceStruct>& list, std::string_view name, const XML_Char** atts) {
    resource_ = &list.emplace_back();
    apply(*resource_, kResource, name, atts);
    return Ctx::Resource;
  }

  void operation(std::string_view element, const XML_Char** atts) {
    // A dropped operation still goes through the table, so a malformed typed attribute fails the
    // document whether or not operations are kept. The scratch record is overwritten by each one
    // and never read. The times are not parsed on this path, so asking for them without keeping
    // operations has no effect.
    if (!keepOperations_) return apply(scratchOperation_, kOperationHistory, element, atts);
    OperationHistoryStruct& op = resourceHistory_->OperationHistory.emplace_back();
    apply(op, kOperationHistory, element, atts);
    if (err_ || !readOperationTimes_) return;
    OperationTimesStruct& t = op.Times;
    // Each time is parsed only if printed; otherwise its field is left alone instead of failing on
    // empty text.
    if (carries(atts, "interval")) t.IntervalMs = milliseconds(op.Interval, "interval", element);
    if (carries(atts, "exec-time")) t.ExecTimeMs = milliseconds(op.ExecTime, "exec-time", element);
    if (carries(atts, "queue-time")) t.QueueTimeMs = milliseconds(op.QueueTime, "queue-time", element);
    if (!carries(atts, "last-rc-change")) return;
    auto changed = parseCrmMonTime(op.LastReturnCodeChange);
    if (changed.err) return malformed("time", op.LastReturnCodeChange, "last-rc-change", element);
    t.LastReturnCodeChange = changed.value.time_since_epoch().count();
  }

  // After a failure the returned number has no meaning; err_ is set by then and the document is
  // refused.
  std::int64_t milliseconds(std::string_view value, std::string_view name, std::string_view element) {
    auto parsed = parseMilliseconds(value);
    if (parsed.err) malformed("milliseconds", value, name, element);
    return parsed.value.count();
  }

  // The status is one of two words and the times are the tool's time text
  // (pcmk__epoch2str, the form of last_update); anything else fails the
  // document. A tool printing booth's expires unconverted gives the state
  // attribute's own form, whole seconds since the epoch, which is read too.
  void ticket(std::string_view element, const XML_Char** atts) {
    TicketText text;
    apply(text, kTicket, element, atts);
    if (err_) return;
    TicketStruct& t = doc_.Tickets.Ticket.emplace_back();
    t.ID = std::move(text.ID);
    t.Term = text.Term;
    // The status is required: without the attribute the text is empty, matches neither word and
    // fails here.
    if (text.Status != "granted" && text.Status != "revoked")
      return malformed("ticket status", text.Status, "status", element);
    if (!parsetext::parsePacemakerBool(text.Standby, t.Standby))
      return malformed("boolean", text.Standby, "standby", element);
    t.Granted = text.Status == "granted";
    // Only expires may be bare digits. An all-digit last-granted still goes to the time text
    // parser.
    if (carries(atts, "last-granted")) t.LastGranted = ticketTime(text.LastGranted, false, "last-granted", element);
    if (carries(atts, "expires")) t.Expires = ticketTime(text.Expires, true, "expires", element);
    if (carries(atts, "owner")) t.Owner = std::move(text.Owner);
  }

  std::int64_t ticketTime(std::string_view value, bool rawSeconds, std::string_view name, std::string_view element) {
    std::int64_t seconds = 0;
    // A sign or a space makes the value count as time text: "1700000000" is returned as that
    // number, "-5" goes to parseCrmMonTime.
    const bool digits = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    if (rawSeconds && digits) {
      if (!parsetext::parseInt(value, seconds)) malformed("time", value, name, element);
      return seconds;
    }
    auto parsed = parseCrmMonTime(value);
    if (parsed.err) malformed("time", value, name, element);
    return parsed.value.time_since_epoch().count();
  }

  void end() {
    if (err_) return;
    if (skipDepth_) {
      --skipDepth_;
      return;
    }
    // With no skip open, the closing element is the one on top of the stack, since each start()
    // either pushed a record or began a skip.
    stack_.pop_back();
    if (stack_.empty()) {
      rootDone_ = true;
      // Stopping here means nothing after the closing root tag is parsed, so trailing output can't
      // fail a complete document.
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  CrmMonStruct& doc_;
  parsetext::Prolog prolog_;
  const bool keepOperations_;
  const bool readOperationTimes_;
  // Where operations are checked when they are not kept.
  OperationHistoryStruct scratchOperation_;
  // Null until run() creates it, which the destructor allows for.
  XML_Parser parser_ = nullptr;
  // While there is no error, its size plus skipDepth_ is the number of open elements; start() and
  // end() must keep that balance.
  std::vector<Ctx> stack_;
  std::size_t skipDepth_ = 0;
  bool rootDone_ = false;
  utils::Error err_;
  // The open record of each level; an element of the same kind can't open
  // inside it, so its list doesn't grow while the pointer is in use.
  GroupStruct* group_ = nullptr;
  CloneStruct* clone_ = nullptr;
  // Points into the open clone's own list, so it depends on clone_ staying in place until the
  // group closes.
  ClonedGroupStruct* clonedGroup_ = nullptr;
  BundleStruct* bundle_ = nullptr;
  ReplicaStruct* replica_ = nullptr;
  // Shared by all five kinds of resource list; one pointer is enough because a resource inside a
  // resource is skipped.
  ResourceStruct* resource_ = nullptr;
  NodeAttrNodeStruct* attrNode_ = nullptr;
  NodeHistoryNodeStruct* historyNode_ = nullptr;
  ResourceHistoryStruct* resourceHistory_ = nullptr;
};

}  // namespace

// Adds to the lists already in the record, so pass a fresh one. The data must stay alive for the
// call, as it is read in place through views. An unreadable prolog fails before a parser is
// created.
utils::Error decodeCrmMon(std::string_view data, CrmMonStruct& out, DecodeOptions options) {
  auto prolog = parsetext::scanProlog(data);
  if (prolog.err) return prolog.err;
  Decoder decoder(out, prolog.value, options);
  return decoder.run(data.substr(prolog.value.rootOffset));
}

utils::Result<CrmMonStruct> parseCrmMonXML(std::string_view data, DecodeOptions options) {
  if (data.empty()) return {{}, utils::Error::New("empty XML data received")};
  // The size is narrowed for the log fields only; decoding uses the full length.
  int xmlSize = utils::ClampToInt(data.size());
  LOG_DEBUG("Parsing crm_mon XML data", {{"xml_size", xmlSize}});
  utils::Result<CrmMonStruct> result;
  if (auto err = decodeCrmMon(data, result.value, options)) {
    LOG_ERROR("Failed to parse crm_mon XML", {{"error", err}, {"xml_size", xmlSize}});
    // Returns an empty record with the error, so the partly filled one never reaches a caller.
    return {{}, utils::Error::Wrap("XML parsing failed", err)};
  }
  LOG_DEBUG("crm_mon XML parsed successfully");
  return result;
}

}  // namespace corvane::collectors::crm_mon
