// The corosync collector through a fake of the library seam: what the facts
// become, and how failures, deadlines and reopening behave.
#include <corosync/votequorum.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "collectors/corosync/collector.h"
#include "collectors/corosync/expose.h"
#include "collectors/corosync/reader.h"
#include "collectors/corosync/reader_facts.h"
#include "collectors/corosync/schedule_misses.h"
#include "collectors/corosync/srp_stats.h"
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
  // Runs before a cmap key is read, as Corosync changing between two calls.
  std::function<void(FakeState&, const std::string& key)> beforeGet;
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
    if (s_->beforeGet) s_->beforeGet(*s_, key);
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

// A miss as Corosync records it: every entry moves one slot down, the last
// of ten falls off, and the new one takes slot 0.
void pushMiss(FakeState& s, double timestampMs, double delayMs) {
  auto key = [](unsigned slot, const char* field) { return "stats.schedmiss." + std::to_string(slot) + "." + field; };
  for (unsigned slot = 9; slot > 0; --slot) {
    for (const char* field : {"timestamp", "delay"}) {
      const auto newer = s.stats.find(key(slot - 1, field));
      if (newer != s.stats.end()) s.stats[key(slot, field)] = newer->second;
    }
  }
  s.stats[key(0, "timestamp")] = timestampMs;
  s.stats[key(0, "delay")] = delayMs;
}

void clearMisses(FakeState& s) {
  std::erase_if(s.stats, [](const auto& entry) { return entry.first.starts_with("stats.schedmiss."); });
}

// Every stats.srp key Corosync 3.1 keeps (exec/stats.c), in its order.
const char* const kCorosyncSrpKeys[] = {
    "orf_token_tx",         "orf_token_rx",         "memb_merge_detect_tx",
    "memb_merge_detect_rx", "memb_join_tx",         "memb_join_rx",
    "mcast_tx",             "mcast_retx",           "mcast_rx",
    "memb_commit_token_tx", "memb_commit_token_rx", "token_hold_cancel_tx",
    "token_hold_cancel_rx", "operational_entered",  "operational_token_lost",
    "gather_entered",       "gather_token_lost",    "commit_entered",
    "commit_token_lost",    "recovery_entered",     "recovery_token_lost",
    "consensus_timeouts",   "rx_msg_dropped",       "time_since_token_last_received",
    "continuous_gather",    "continuous_sendmsg_failures", "firewall_enabled_or_nic_failure",
    "mtt_rx_token",         "avg_token_workload",   "avg_backlog_calc",
};

// What a Corosync 3.1 adds to twoNodes(): the timeouts in force, its srp
// statistics (each key its place in kCorosyncSrpKeys, from 1) and one
// schedule miss.
std::shared_ptr<FakeState> withTotem(std::shared_ptr<FakeState> s) {
  s->config["runtime.config.totem.token"] = 3000.0;
  s->config["runtime.config.totem.consensus"] = 3600.0;
  double n = 0;
  for (const char* key : kCorosyncSrpKeys) s->stats["stats.srp." + std::string(key)] = ++n;
  pushMiss(*s, 1767501234567.0, 1500.25);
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

// A scrape of two nodes with measured links, the totem statistics and a
// schedule miss sends exactly the declared families.
TEST(CorosyncCollectorTest, AScrapeSendsExactlyTheDeclaredFamilies) {
  CorosyncCollector collector(std::make_unique<FakeLibraries>(withTotem(twoNodes())));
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

// Timeouts and the schedule miss in seconds from Corosync's milliseconds;
// the srp statistics that only grow as counters, the two that say a
// membership cannot form as gauges, and none of the others.
TEST(CorosyncExposeTest, TotemTimeoutsScheduleMissesAndSrpStatistics) {
  CorosyncCollector collector(std::make_unique<FakeLibraries>(withTotem(twoNodes())));
  CaptureSink sink;
  ASSERT_FALSE(collector.Update(sink, utils::RequestContext{}));
  std::vector<SentSample> got;
  std::vector<std::string> gauges;
  for (const auto& sample : sink.samples()) {
    const std::string& name = sample.desc->fqName();
    if (!name.starts_with("corosync_totem_") && !name.starts_with("corosync_schedule_") &&
        !name.starts_with("corosync_srp_")) {
      continue;
    }
    got.push_back({name, sample.value, {}});
    if (name.starts_with("corosync_srp_") && sample.desc->type() == exposition::MetricType::Gauge) {
      gauges.push_back(name);
    }
  }
  const std::vector<SentSample> want = {
      {"corosync_totem_token_timeout_seconds", 3, {}},
      {"corosync_totem_consensus_timeout_seconds", 3.6, {}},
      {"corosync_schedule_miss_last_timestamp_seconds", 1767501234.567, {}},
      {"corosync_schedule_miss_last_delay_seconds", 1.50025, {}},
      {"corosync_schedule_misses_total", 1, {}},
      {"corosync_srp_orf_token_tx_total", 1, {}},
      {"corosync_srp_orf_token_rx_total", 2, {}},
      {"corosync_srp_memb_merge_detect_tx_total", 3, {}},
      {"corosync_srp_memb_merge_detect_rx_total", 4, {}},
      {"corosync_srp_memb_join_tx_total", 5, {}},
      {"corosync_srp_memb_join_rx_total", 6, {}},
      {"corosync_srp_mcast_tx_total", 7, {}},
      {"corosync_srp_mcast_retx_total", 8, {}},
      {"corosync_srp_mcast_rx_total", 9, {}},
      {"corosync_srp_memb_commit_token_tx_total", 10, {}},
      {"corosync_srp_memb_commit_token_rx_total", 11, {}},
      {"corosync_srp_token_hold_cancel_tx_total", 12, {}},
      {"corosync_srp_token_hold_cancel_rx_total", 13, {}},
      {"corosync_srp_operational_entered_total", 14, {}},
      {"corosync_srp_operational_token_lost_total", 15, {}},
      {"corosync_srp_gather_entered_total", 16, {}},
      {"corosync_srp_gather_token_lost_total", 17, {}},
      {"corosync_srp_commit_entered_total", 18, {}},
      {"corosync_srp_commit_token_lost_total", 19, {}},
      {"corosync_srp_recovery_entered_total", 20, {}},
      {"corosync_srp_recovery_token_lost_total", 21, {}},
      {"corosync_srp_consensus_timeouts_total", 22, {}},
      {"corosync_srp_rx_msg_dropped_total", 23, {}},
      {"corosync_srp_continuous_gather", 25, {}},
      {"corosync_srp_firewall_enabled_or_nic_failure", 27, {}},
  };
  EXPECT_EQ(got, want);
  EXPECT_THAT(gauges, ::testing::ElementsAre("corosync_srp_continuous_gather",
                                             "corosync_srp_firewall_enabled_or_nic_failure"));
}

// Each miss counts once however many reads see it in the ring, whichever
// slot it has moved to; a clock stepped back, a ring cleared or overrun, and
// a failed read neither lose one nor count one twice.
TEST(ScheduleMissTallyTest, CountsEveryMissOnceAcrossReads) {
  struct Step {
    const char* what;
    void (*change)(FakeState&);
    std::optional<std::uint64_t> seen;  // nothing: no family
    std::optional<double> lastMs;
    bool fails = false;
  };
  const Step steps[] = {
      {"no ring: Corosync before 3.0.4, or no miss yet", [](FakeState&) {}, std::nullopt, std::nullopt},
      {"the first miss", [](FakeState& s) { pushMiss(s, 1000, 1.5); }, 1, 1000},
      {"nothing new", [](FakeState&) {}, 1, 1000},
      {"two more", [](FakeState& s) { pushMiss(s, 2000, 2); pushMiss(s, 3000, 3); }, 3, 3000},
      {"the clock stepped back", [](FakeState& s) { pushMiss(s, 500, 4); }, 4, 500},
      {"twelve between two reads: the ring keeps ten",
       [](FakeState& s) {
         for (int i = 1; i <= 12; ++i) pushMiss(s, 10000 + i, 1);
       },
       14, 10012},
      {"a read that fails", [](FakeState& s) { pushMiss(s, 20000, 1); s.failCall = "stats"; }, std::nullopt,
       std::nullopt, true},
      {"the next read", [](FakeState& s) { s.failCall.clear(); }, 15, 20000},
      {"the ring cleared: no last miss, the count stays", clearMisses, 15, std::nullopt},
      {"a miss after the clear", [](FakeState& s) { pushMiss(s, 30000, 1); }, 16, 30000},
  };
  auto s = twoNodes();
  FakeLibraries libs(s);
  ScheduleMissTally tally;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(*s);
    const auto got = tally.read(libs);
    ASSERT_EQ(static_cast<bool>(got.err), step.fails) << got.err.text();
    if (step.fails) continue;
    ASSERT_EQ(got.value.has_value(), step.seen.has_value());
    if (!got.value) continue;
    EXPECT_EQ(got.value->seen, *step.seen);
    ASSERT_EQ(got.value->last.has_value(), step.lastMs.has_value());
    if (step.lastMs) {
      EXPECT_EQ(got.value->last->timestampMilliseconds, *step.lastMs);
    }
  }
}

// A miss that arrives while the ring is being read moves every slot; the read
// starts again instead of taking one miss for two.
TEST(ScheduleMissTallyTest, AMissDuringTheReadIsCountedOnce) {
  auto s = twoNodes();
  FakeLibraries libs(s);
  ScheduleMissTally tally;
  pushMiss(*s, 1000, 1);
  ASSERT_EQ(tally.read(libs).value->seen, 1u);

  pushMiss(*s, 2000, 2);
  bool arrived = false;
  s->beforeGet = [&](FakeState& state, const std::string& key) {
    if (arrived || key != "stats.schedmiss.1.timestamp") return;
    arrived = true;
    pushMiss(state, 3000, 3);
  };
  const auto during = tally.read(libs);
  ASSERT_FALSE(during.err);
  EXPECT_EQ(during.value->seen, 3u);
  EXPECT_EQ(during.value->last->timestampMilliseconds, 3000);
  EXPECT_EQ(during.value->last->delayMilliseconds, 3);
  EXPECT_EQ(tally.read(libs).value->seen, 3u);
}

// The tally is the reader's, not the handles': a failed read, which closes
// and reopens them, keeps the count.
TEST(CorosyncCollectorTest, TheMissCountSurvivesReopeningTheHandles) {
  auto s = withTotem(twoNodes());
  CorosyncCollector collector(std::make_unique<FakeLibraries>(s));
  auto count = [&] {
    CaptureSink sink;
    EXPECT_FALSE(collector.Update(sink, utils::RequestContext{}));
    const auto got = sink.sent("corosync_schedule_misses_total");
    return got.size() == 1 ? got[0].value : -1;
  };
  EXPECT_EQ(count(), 1);
  s->failCall = "quorum";
  CaptureSink failed;
  ASSERT_TRUE(collector.Update(failed, utils::RequestContext{}));
  s->failCall.clear();
  pushMiss(*s, 1767501299000.0, 2);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(s->opens, 2);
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
