#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corosync_client/ring_watch.h"

namespace corvane::corosync_client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the fake Corosync answers; the test changes it between reads.
struct RingState {
  std::mutex mu;
  std::condition_variable changed;
  utils::Error openFails;
  utils::Error readFails;
  std::optional<double> rings = 7;
  bool stuck = false;  // the read blocks until cleared
  int opens = 0;
  std::vector<std::string> keys;  // every cmap key read, with its map
};

class RingLibraries : public Libraries {
 public:
  explicit RingLibraries(std::shared_ptr<RingState> s) : s_(std::move(s)) {}

  utils::Error open() override {
    std::lock_guard lock(s_->mu);
    ++s_->opens;
    return s_->openFails;
  }
  void close() override {}
  utils::Result<QuorumView> quorum() override { return {{}, unused()}; }
  utils::Result<std::uint32_t> localNodeId() override { return {0, unused()}; }
  utils::Result<std::optional<VoteInfo>> voteInfo(std::uint32_t) override { return {std::nullopt, unused()}; }
  utils::Result<NodeStatus> nodeStatus(std::uint32_t) override { return {{}, unused()}; }
  utils::Result<CmapEntries> cmapPrefix(CmapMap, const std::string&) override { return {{}, unused()}; }
  utils::Result<std::optional<std::string>> cmapText(CmapMap, const std::string&) override {
    return {std::nullopt, unused()};
  }
  utils::Result<std::optional<double>> cmapNumber(CmapMap map, const std::string& key) override {
    std::unique_lock lock(s_->mu);
    s_->keys.push_back((map == CmapMap::Stats ? "stats " : "config ") + key);
    s_->changed.wait(lock, [&] { return !s_->stuck; });
    if (s_->readFails) return {std::nullopt, s_->readFails};
    return {s_->rings, {}};
  }

 private:
  static utils::Error unused() { return utils::Error::New("not read by the ring watch"); }
  std::shared_ptr<RingState> s_;
};

Clock::time_point later() { return Clock::now() + 1h; }

// One statistics read a call; every way Corosync can fail to answer is an
// absent count, and a failed read opens the handles again next time.
TEST(RingWatch, ReadsTheCountOrNothing) {
  const struct {
    const char* name;
    utils::Error openFails;
    utils::Error readFails;
    std::optional<double> rings;
    std::optional<std::uint64_t> want;
    int opensAfterTwoReads;
  } cases[] = {
      {"answers", {}, {}, 7, 7, 1},
      {"not running", utils::Error::New("quorum_model_initialize: CS_ERR_LIBRARY"), {}, 7, std::nullopt, 2},
      {"refused", utils::Error::Wrap("quorum_model_initialize", accessRefused()), {}, 7, std::nullopt, 2},
      {"the read fails", {}, utils::Error::New("cmap_get: CS_ERR_LIBRARY"), 7, std::nullopt, 2},
      {"no such key", {}, {}, std::nullopt, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_shared<RingState>();
    s->openFails = c.openFails;
    s->readFails = c.readFails;
    s->rings = c.rings;
    RingWatch watch(std::make_unique<RingLibraries>(s), 1h);
    EXPECT_EQ(watch.read(later()), c.want);
    EXPECT_EQ(watch.read(later()), c.want);
    std::lock_guard lock(s->mu);
    EXPECT_EQ(s->opens, c.opensAfterTwoReads);
    if (!c.openFails) {
      EXPECT_EQ(s->keys, std::vector<std::string>(2, "stats stats.srp.operational_entered"));
    }
  }
}

TEST(RingWatch, FollowsTheCount) {
  auto s = std::make_shared<RingState>();
  RingWatch watch(std::make_unique<RingLibraries>(s), 1h);
  EXPECT_EQ(watch.read(later()), 7u);
  {
    std::lock_guard lock(s->mu);
    s->rings = 8;
  }
  EXPECT_EQ(watch.read(later()), 8u);
}

// A stuck Corosync: the read gives up within the watch's own wait, however
// far the caller's deadline, and a later read is absent at once instead of
// queueing a second call behind the stuck one.
TEST(RingWatch, AStuckCorosyncHoldsNobody) {
  auto s = std::make_shared<RingState>();
  s->stuck = true;
  RingWatch watch(std::make_unique<RingLibraries>(s), 0ns);
  EXPECT_EQ(watch.read(later()), std::nullopt);
  EXPECT_EQ(watch.read(later()), std::nullopt);
  {
    std::lock_guard lock(s->mu);
    EXPECT_LE(s->keys.size(), 1u);
    s->stuck = false;
  }
  // The watch waits for its stuck read as it goes.
  s->changed.notify_all();
}

}  // namespace
}  // namespace corvane::corosync_client
