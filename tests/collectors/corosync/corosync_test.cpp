// The corosync collector through a fake of the library seam: what the facts
// become, and how failures, deadlines and reopening behave.
#include <corosync/votequorum.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "collectors/corosync/collector.h"
#include "collectors/corosync/expose.h"
#include "collectors/corosync/reader.h"
#include "collectors/corosync/reader_facts.h"
#include "logger/capture.h"
#include "support/capture_sink.h"
#include "support/declared_families.h"

namespace corvane::collectors::corosync {
namespace {

using ::testing::HasSubstr;
using support::CaptureSink;
using support::SentSample;
using kit::PacemakerCollector;

// Answers from fixed data; one call can be made to fail and quorum() can be
// made to wait until released.
struct FakeState {
  CmapEntries config;
  CmapEntries stats;
  std::uint32_t local = 1;
  QuorumView quorum;
  std::map<std::uint32_t, VoteInfo> votes;
  std::map<std::uint32_t, NodeStatus> status;
  std::string failCall;  // the call that fails, by name
  utils::Error openError;
  int opens = 0, closes = 0;

  std::mutex mu;
  std::condition_variable cv;
  bool holdQuorum = false, inQuorum = false;
};

class FakeLibraries : public Libraries {
 public:
  explicit FakeLibraries(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
  utils::Error open() override {
    ++s_->opens;
    return s_->openError;
  }
  void close() override { ++s_->closes; }
  utils::Result<QuorumView> quorum() override {
    std::unique_lock lock(s_->mu);
    s_->inQuorum = true;
    s_->cv.notify_all();
    s_->cv.wait(lock, [&] { return !s_->holdQuorum; });
    s_->inQuorum = false;
    if (auto err = fails("quorum")) return {{}, err};
    return {s_->quorum, {}};
  }
  utils::Result<std::uint32_t> localNodeId() override {
    if (auto err = fails("localNodeId")) return {0, err};
    return {s_->local, {}};
  }
  utils::Result<std::optional<VoteInfo>> voteInfo(std::uint32_t id) override {
    if (auto err = fails("voteInfo")) return {std::nullopt, err};
    const auto it = s_->votes.find(id);
    if (it == s_->votes.end()) return {std::nullopt, {}};
    return {it->second, {}};
  }
  utils::Result<NodeStatus> nodeStatus(std::uint32_t id) override {
    if (auto err = fails("nodeStatus " + std::to_string(id))) return {{}, err};
    return {s_->status[id], {}};
  }
  utils::Result<CmapEntries> cmapPrefix(CmapMap map, const std::string& prefix) override {
    if (auto err = fails(map == CmapMap::Stats ? "stats" : "cmap " + prefix)) return {{}, err};
    CmapEntries out;
    for (const auto& [k, v] : map == CmapMap::Stats ? s_->stats : s_->config) {
      if (k.starts_with(prefix)) out.emplace(k, v);
    }
    return {out, {}};
  }
  utils::Result<std::optional<double>> cmapNumber(CmapMap map, const std::string& key) override {
    auto value = get(map, key);
    if (value.err || !value.value) return {std::nullopt, value.err};
    const double* d = std::get_if<double>(&*value.value);
    return {d ? std::optional<double>(*d) : std::nullopt, {}};
  }
  utils::Result<std::optional<std::string>> cmapText(CmapMap map, const std::string& key) override {
    auto value = get(map, key);
    if (value.err || !value.value) return {std::nullopt, value.err};
    const std::string* t = std::get_if<std::string>(&*value.value);
    return {t ? std::optional<std::string>(*t) : std::nullopt, {}};
  }

 private:
  // One key, failing under the name of its map ("stats") or its first part ("cmap totem.").
  utils::Result<std::optional<CmapValue>> get(CmapMap map, const std::string& key) {
    if (auto err = fails(map == CmapMap::Stats ? "stats" : "cmap " + key.substr(0, key.find('.') + 1))) {
      return {std::nullopt, err};
    }
    const auto& entries = map == CmapMap::Stats ? s_->stats : s_->config;
    const auto it = entries.find(key);
    if (it == entries.end()) return {std::nullopt, {}};
    return {it->second, {}};
  }

  utils::Error fails(const std::string& call) {
    return call == s_->failCall ? utils::Error::New(call + ": CS_ERR_LIBRARY") : utils::Error();
  }
  std::shared_ptr<FakeState> s_;
};

// Two configured nodes; the local one is 1. Node 2 has two links: link 0
// measured, link 1 not yet.
std::shared_ptr<FakeState> twoNodes() {
  auto s = std::make_shared<FakeState>();
  s->config = {
      {"totem.cluster_name", std::string("hacl")},
      {"totem.transport", std::string("knet")},
      {"nodelist.node.0.nodeid", 1.0},
      {"nodelist.node.0.name", std::string("alpha")},
      {"nodelist.node.0.ring0_addr", std::string("127.200.1.1")},
      {"nodelist.node.0.ring1_addr", std::string("127.201.1.1")},
      {"nodelist.node.1.nodeid", 2.0},
      {"nodelist.node.1.ring0_addr", std::string("127.200.1.2")},
      {"nodelist.node.1.ring1_addr", std::string("127.201.1.2")},
  };
  const std::string l0 = "stats.knet.node2.link0.", l1 = "stats.knet.node2.link1.";
  s->stats = {
      {l0 + "up_count", 3.0},        {l0 + "down_count", 2.0},        {l0 + "latency_samples", 40.0},
      {l0 + "latency_ave", 1500.0},  {l0 + "latency_max", 25000.0},   {l0 + "rx_data_bytes", 5e9},
      {l0 + "tx_data_bytes", 4096.0}, {l0 + "tx_data_errors", 1.0},
      {l1 + "up_count", 0.0},        {l1 + "down_count", 0.0},        {l1 + "latency_samples", 0.0},
      {l1 + "latency_ave", 0.0},     {l1 + "latency_max", 0.0},       {l1 + "rx_data_bytes", 0.0},
      {l1 + "tx_data_bytes", 0.0},   {l1 + "tx_data_errors", 0.0},
      // The local node's loopback link: never published.
      {"stats.knet.node1.link0.up_count", 1.0},
  };
  s->quorum = {true, 0x4a46b, {1, 2}};
  const unsigned flags = VOTEQUORUM_INFO_TWONODE | VOTEQUORUM_INFO_QUORATE | VOTEQUORUM_INFO_WAIT_FOR_ALL;
  s->votes = {{1, {1, 2, 2, 2, 1, flags}}, {2, {1, 2, 2, 2, 1, flags}}};
  s->status[1].reachable = false;  // knet never calls itself reachable
  s->status[2] = {true, {LinkStatus{true, true, 1397}, LinkStatus{true, false, 0}}};
  return s;
}

utils::Result<Facts> readFrom(const std::shared_ptr<FakeState>& s) {
  FakeLibraries libs(s);
  return readFacts(libs);
}

std::vector<SentSample> exposed(const Facts& facts) {
  CaptureSink sink;
  exposeFacts(sink, facts);
  return sink.sent();
}

TEST(CorosyncExposeTest, PublishesEveryFamilyInBaseUnits) {
  auto facts = readFrom(twoNodes());
  ASSERT_FALSE(facts.err) << facts.err.text();
  const auto got = exposed(facts.value);
  const std::vector<SentSample> want = {
      {"corosync_info", 1, {"hacl", "knet", "1"}},
      {"corosync_quorate", 1, {}},
      {"corosync_quorum_expected_votes", 2, {}},
      {"corosync_quorum_highest_expected_votes", 2, {}},
      {"corosync_quorum_total_votes", 2, {}},
      {"corosync_quorum_needed_votes", 1, {}},
      {"corosync_quorum_flag", 1, {"two_node"}},
      {"corosync_quorum_flag", 1, {"quorate"}},
      {"corosync_quorum_flag", 1, {"wait_for_all"}},
      {"corosync_quorum_flag", 0, {"last_man_standing"}},
      {"corosync_quorum_flag", 0, {"auto_tie_breaker"}},
      {"corosync_quorum_flag", 0, {"allow_downscale"}},
      {"corosync_quorum_flag", 0, {"qdevice_registered"}},
      {"corosync_quorum_flag", 0, {"qdevice_alive"}},
      {"corosync_quorum_flag", 0, {"qdevice_cast_vote"}},
      {"corosync_quorum_flag", 0, {"qdevice_master_wins"}},
      {"corosync_ring_sequence", 0x4a46b, {}},
      {"corosync_node_member", 1, {"1", "alpha"}},
      {"corosync_node_votes", 1, {"1", "alpha"}},
      {"corosync_node_reachable", 1, {"1", "alpha"}},
      // Without a name a node is known by its first address.
      {"corosync_node_member", 1, {"2", "127.200.1.2"}},
      {"corosync_node_votes", 1, {"2", "127.200.1.2"}},
      {"corosync_node_reachable", 1, {"2", "127.200.1.2"}},
      {"corosync_link_enabled", 1, {"2", "127.200.1.2", "0"}},
      {"corosync_link_connected", 1, {"2", "127.200.1.2", "0"}},
      {"corosync_link_mtu_bytes", 1397, {"2", "127.200.1.2", "0"}},
      {"corosync_link_up_transitions_total", 3, {"2", "127.200.1.2", "0"}},
      {"corosync_link_down_transitions_total", 2, {"2", "127.200.1.2", "0"}},
      {"corosync_link_latency_average_seconds", 0.0015, {"2", "127.200.1.2", "0"}},
      {"corosync_link_latency_max_seconds", 0.025, {"2", "127.200.1.2", "0"}},
      {"corosync_link_received_bytes_total", 5e9, {"2", "127.200.1.2", "0"}},
      {"corosync_link_sent_bytes_total", 4096, {"2", "127.200.1.2", "0"}},
      {"corosync_link_send_errors_total", 1, {"2", "127.200.1.2", "0"}},
      // A link knet has not measured yet has no latency samples.
      {"corosync_link_enabled", 1, {"2", "127.200.1.2", "1"}},
      {"corosync_link_connected", 0, {"2", "127.200.1.2", "1"}},
      {"corosync_link_mtu_bytes", 0, {"2", "127.200.1.2", "1"}},
      {"corosync_link_up_transitions_total", 0, {"2", "127.200.1.2", "1"}},
      {"corosync_link_down_transitions_total", 0, {"2", "127.200.1.2", "1"}},
      {"corosync_link_received_bytes_total", 0, {"2", "127.200.1.2", "1"}},
      {"corosync_link_sent_bytes_total", 0, {"2", "127.200.1.2", "1"}},
      {"corosync_link_send_errors_total", 0, {"2", "127.200.1.2", "1"}},
  };
  EXPECT_EQ(got, want);
}

// A scrape of two nodes with measured links sends exactly the declared families.
TEST(CorosyncCollectorTest, AScrapeSendsExactlyTheDeclaredFamilies) {
  CorosyncCollector collector(std::make_unique<FakeLibraries>(twoNodes()));
  CaptureSink sink;
  ASSERT_FALSE(collector.Update(sink, utils::RequestContext{}));
  const auto use = support::familyUse(collector.families(), sink.samples());
  EXPECT_THAT(use.undeclared, ::testing::IsEmpty());
  EXPECT_THAT(use.unsent, ::testing::IsEmpty());
}

TEST(CorosyncExposeTest, NodesOutsideTheMembershipAndOtherTransports) {
  struct Case {
    const char* what;
    void (*change)(FakeState&);
    std::vector<SentSample> wantNodes;  // corosync_node_* and corosync_link_connected
  } cases[] = {
      {"node 2 left: not a member, unreachable, link down",
       [](FakeState& s) {
         s.quorum.members = {1};
         s.status[2].reachable = false;
         s.status[2].links[0].connected = false;
       },
       {{"corosync_node_member", 0, {"2", "127.200.1.2"}},
        {"corosync_node_votes", 1, {"2", "127.200.1.2"}},
        {"corosync_node_reachable", 0, {"2", "127.200.1.2"}},
        {"corosync_link_connected", 0, {"2", "127.200.1.2", "0"}},
        {"corosync_link_connected", 0, {"2", "127.200.1.2", "1"}}}},
      {"node 2 never seen: its configured votes",
       [](FakeState& s) {
         s.quorum.members = {1};
         s.votes.erase(2);
         s.config["nodelist.node.1.quorum_votes"] = 3.0;
       },
       {{"corosync_node_member", 0, {"2", "127.200.1.2"}},
        {"corosync_node_votes", 3, {"2", "127.200.1.2"}},
        {"corosync_node_reachable", 1, {"2", "127.200.1.2"}},
        {"corosync_link_connected", 1, {"2", "127.200.1.2", "0"}},
        {"corosync_link_connected", 0, {"2", "127.200.1.2", "1"}}}},
      {"udpu: nodes but no links",
       [](FakeState& s) { s.config["totem.transport"] = std::string("udpu"); },
       {{"corosync_node_member", 1, {"2", "127.200.1.2"}},
        {"corosync_node_votes", 1, {"2", "127.200.1.2"}},
        {"corosync_node_reachable", 1, {"2", "127.200.1.2"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = twoNodes();
    c.change(*s);
    auto facts = readFrom(s);
    ASSERT_FALSE(facts.err) << facts.err.text();
    std::vector<SentSample> got;
    for (const auto& sample : exposed(facts.value)) {
      const bool node2 = sample.labels.size() >= 2 && sample.labels[0] == "2";
      if (node2 && (sample.name.starts_with("corosync_node_") || sample.name == "corosync_link_connected")) {
        got.push_back(sample);
      }
    }
    EXPECT_EQ(got, c.wantNodes);
  }
}

TEST(CorosyncCollectorTest, ACallFailingAnywhereSendsNothingAndReopensTheHandles) {
  for (const char* call : {"cmap totem.", "cmap nodelist.node.", "localNodeId", "quorum", "voteInfo", "stats",
                           "nodeStatus 2"}) {
    SCOPED_TRACE(call);
    auto s = twoNodes();
    s->failCall = call;
    CorosyncCollector collector(std::make_unique<FakeLibraries>(s));
    CaptureSink sink;
    auto err = collector.Update(sink, utils::RequestContext{});
    ASSERT_TRUE(err);
    EXPECT_THAT(err.text(), HasSubstr("CS_ERR_LIBRARY"));
    EXPECT_TRUE(sink.sent().empty());
    EXPECT_EQ(s->closes, 1);

    s->failCall.clear();
    EXPECT_FALSE(collector.Update(sink, utils::RequestContext{}));
    EXPECT_EQ(s->opens, 2);
    EXPECT_FALSE(sink.sent().empty());
    // Warm handles are kept.
    EXPECT_FALSE(collector.Update(sink, utils::RequestContext{}));
    EXPECT_EQ(s->opens, 2);
  }
}

TEST(CorosyncCollectorTest, AccessRefusedNamesWhatGrantsIt) {
  auto s = twoNodes();
  s->openError = utils::Error::Wrap("quorum_model_initialize", accessRefused());
  CorosyncCollector collector(std::make_unique<FakeLibraries>(s));
  CaptureSink sink;
  auto err = collector.Update(sink, utils::RequestContext{});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.is(accessRefused()));
  EXPECT_THAT(err.text(), HasSubstr("CS_ERR_ACCESS"));
  EXPECT_THAT(err.text(), HasSubstr("uidgid { gid: <group> }"));
}

// One scrape of the collector as the aggregate runs it: the samples it let
// out, and its success.
struct AggregateScrape {
  std::vector<SentSample> corosync;
  double success = -1;
};

AggregateScrape scrapeThroughAggregate(PacemakerCollector& pc) {
  CaptureSink sink;
  pc.Collect(sink, utils::RequestContext{});
  AggregateScrape out;
  for (auto& s : sink.sent()) {
    if (s.name == "pacemaker_scrape_collector_success") out.success = s.value;
    if (s.name.starts_with("corosync_")) out.corosync.push_back(std::move(s));
  }
  return out;
}

TEST(CorosyncCollectorTest, LogsAFailureOnceAgainWhenItsReasonChangesAndWhenItEnds) {
  auto s = twoNodes();
  PacemakerCollector pc;
  pc.Collectors["corosync"] = std::make_shared<CorosyncCollector>(std::make_unique<FakeLibraries>(s));
  logger::Capture cap(logger::Level::Info);
  const std::string fails = "The corosync collector fails (logged again once it works): couldn't read Corosync: ";
  // Corosync not yet up, still not up, then up but refusing this account, then granted.
  s->openError = utils::Error::Wrap("quorum_model_initialize", utils::Error::New("CS_ERR_LIBRARY"));
  ASSERT_EQ(scrapeThroughAggregate(pc).success, 0);
  ASSERT_EQ(scrapeThroughAggregate(pc).success, 0);
  s->openError = utils::Error::Wrap("quorum_model_initialize", accessRefused());
  ASSERT_EQ(scrapeThroughAggregate(pc).success, 0);
  ASSERT_EQ(scrapeThroughAggregate(pc).success, 0);
  s->openError = {};
  ASSERT_EQ(scrapeThroughAggregate(pc).success, 1);
  ASSERT_EQ(scrapeThroughAggregate(pc).success, 1);

  auto messages = cap.messages();
  ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(messages);
  EXPECT_EQ(messages[0], fails + "quorum_model_initialize: CS_ERR_LIBRARY");
  EXPECT_THAT(messages[1], ::testing::StartsWith(fails + "quorum_model_initialize: Corosync refused"));
  EXPECT_EQ(messages[2], "The corosync collector works again");
}

// Corosync takes any bytes as a node name; a sample label cannot. Which node
// holds it decides how far the expose step got before it failed.
TEST(CorosyncCollectorTest, ANodeNameThatIsNotUtf8FailsTheCollectorAndSendsNoFamily) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {"the first node", "nodelist.node.0.name"},
      {"the last node", "nodelist.node.1.name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = twoNodes();
    s->config[c.key] = std::string("caf\xc3", 4);
    PacemakerCollector pc;
    pc.Collectors["corosync"] = std::make_shared<CorosyncCollector>(std::make_unique<FakeLibraries>(s));
    logger::Capture cap(logger::Level::Info);
    const AggregateScrape got = scrapeThroughAggregate(pc);
    EXPECT_EQ(got.success, 0);
    EXPECT_EQ(got.corosync, std::vector<SentSample>{});
    auto records = cap.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, logger::Level::Error);
    EXPECT_THAT(records[0].message, ::testing::StartsWith("The corosync collector fails (logged again once it works): "));
  }
}

// The worker is in the held quorum call.
void untilInQuorum(FakeState& s) {
  std::unique_lock lock(s.mu);
  s.cv.wait(lock, [&] { return s.inQuorum; });
}
void releaseQuorum(FakeState& s) {
  {
    std::lock_guard lock(s.mu);
    s.holdQuorum = false;
  }
  s.cv.notify_all();
}

TEST(CorosyncReaderTest, ASilentCorosyncCostsTheDeadlineOnceAndNoSecondThread) {
  auto s = twoNodes();
  s->holdQuorum = true;
  Reader reader(std::make_unique<FakeLibraries>(s));

  // The deadline has passed: the scrape gives up while the worker waits.
  auto first = reader.read(std::chrono::steady_clock::now());
  ASSERT_TRUE(first.err);
  EXPECT_THAT(first.err.text(), HasSubstr("did not answer before the scrape's deadline"));
  untilInQuorum(*s);
  // The worker is still stuck: a new scrape fails at once, even with time.
  auto second = reader.read(std::chrono::steady_clock::time_point::max());
  ASSERT_TRUE(second.err);
  EXPECT_THAT(second.err.text(), HasSubstr("has not ended"));

  releaseQuorum(*s);
  // Once the stuck read ends, reads work again.
  utils::Result<Facts> later;
  for (int i = 0; i < 1000; ++i) {
    later = reader.read(std::chrono::steady_clock::time_point::max());
    if (!later.err) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(later.err) << later.err.text();
  EXPECT_EQ(later.value.clusterName, "hacl");
  EXPECT_EQ(s->opens, 1);
}

// Two scrapes at once: the second joins the read in progress instead of
// being refused as if Corosync hung; only its deadline passing marks the
// source stuck, and the first still gets the facts.
TEST(CorosyncReaderTest, AScrapeDuringAReadJoinsItAndOnlyItsDeadlineMarksTheReaderStuck) {
  auto s = twoNodes();
  s->holdQuorum = true;
  Reader reader(std::make_unique<FakeLibraries>(s));
  auto first = std::async(std::launch::async, [&] { return reader.read(std::chrono::steady_clock::time_point::max()); });
  untilInQuorum(*s);
  // Joins the read, whose answer it cannot wait for.
  auto hasty = reader.read(std::chrono::steady_clock::now());
  ASSERT_TRUE(hasty.err);
  EXPECT_THAT(hasty.err.text(), HasSubstr("did not answer before the scrape's deadline"));
  // The read has outlived a deadline: refused at once.
  auto behind = reader.read(std::chrono::steady_clock::time_point::max());
  ASSERT_TRUE(behind.err);
  EXPECT_THAT(behind.err.text(), HasSubstr("has not ended"));

  releaseQuorum(*s);
  auto facts = first.get();
  ASSERT_FALSE(facts.err) << facts.err.text();
  EXPECT_EQ(facts.value.clusterName, "hacl");
  // The read has returned: the next scrape reads afresh, on the same handles.
  auto again = reader.read(std::chrono::steady_clock::time_point::max());
  ASSERT_FALSE(again.err) << again.err.text();
  EXPECT_EQ(s->opens, 1);
}

}  // namespace
}  // namespace corvane::collectors::corosync
