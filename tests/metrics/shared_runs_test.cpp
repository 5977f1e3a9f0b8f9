#include "metrics/run/shared_runs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "metrics/run/crm_mon_exec.h"
#include "stand_in_executor.h"

namespace corvane::metrics {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ActiveExecutorGuard;

const std::string kStandIn = std::string(CORVANE_TEST_SCRIPTS_DIR) + "/crm_mon_stand_in.sh";

utils::RequestContext within(Clock::duration d) { return utils::RequestContext::Until(Clock::now() + d); }

// Each test runs the real runner on the stand-in tool, with runs counted in a file of its own.
class SharedRunsTest : public ::testing::Test {
 protected:
  // Clears a file left by an earlier process that had the same id, whose lines would be counted
  // here. Removing a file that does not exist is no error.
  void SetUp() override { std::filesystem::remove(counter_); }
  void TearDown() override { std::filesystem::remove(counter_); }

  int runsStarted() const {
    // If no run was started the file is missing, the first read fails and the count is 0.
    std::ifstream in(counter_);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // A run that is noted, waits `seconds` and prints `text`.
  std::vector<std::string> counted(const char* seconds, const char* text = "done") const {
    return {"count", counter_, seconds, text};
  }
  // Waits until no run is left; false if one still runs after ten seconds.
  static bool allEnded(SharedRuns& runs) {
    for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
      if (runs.Running() == 0) return true;
    }
    return false;
  }

  // The process id keeps test processes running side by side from counting each other's runs.
  const std::string counter_ = (std::filesystem::temp_directory_path() /
                                ("corvane-shared-runs-" + std::to_string(::getpid()))).string();
  ActiveExecutorGuard tool_{std::make_shared<DefaultCrmMonExecutor>(kStandIn)};
};

// Changes only shareRuns and puts all the settings back on scope exit, also when a failed ASSERT
// returns early.
class ScopedShare {
 public:
  explicit ScopedShare(bool share) : previous_(runSettings()) {
    auto s = previous_;
    s.shareRuns = share;
    setRunSettings(s);
  }
  ~ScopedShare() { setRunSettings(previous_); }

 private:
  RunSettings previous_;
};

TEST_F(SharedRunsTest, ConcurrentRequestsForTheSameArgumentsShareOneRun) {
  for (bool share : {true, false}) {
    SCOPED_TRACE(share ? "shared" : "one run per request");
    // Without this the second round would count 1 + 4 = 5 lines instead of 4.
    std::filesystem::remove(counter_);
    ScopedShare setting(share);
    SharedRuns runs;
    // Declared after runs so that it is destroyed first: a future from std::async waits for its
    // thread, so no thread still uses runs when a failed ASSERT leaves the loop.
    std::vector<std::future<utils::Result<ToolOutput>>> waiting;
    for (int i = 0; i < 4; ++i) {
      // The run takes a second, which gives all four threads time to ask while it is still going.
      waiting.push_back(std::async(std::launch::async, [&] { return runs.Run(within(10s), counted("1")); }));
    }
    for (auto& w : waiting) {
      auto r = w.get();
      ASSERT_FALSE(r.err) << r.err.text();
      EXPECT_EQ(r.value.text, "done\n");
    }
    EXPECT_EQ(runsStarted(), share ? 1 : 4);
  }
}

TEST_F(SharedRunsTest, OtherArgumentsAndLaterRequestsGetRunsOfTheirOwn) {
  SharedRuns runs;
  auto a = std::async(std::launch::async, [&] { return runs.Run(within(10s), counted("0.5", "a")); });
  auto b = std::async(std::launch::async, [&] { return runs.Run(within(10s), counted("0.5", "b")); });
  EXPECT_EQ(a.get().value.text, "a\n");
  EXPECT_EQ(b.get().value.text, "b\n");
  EXPECT_EQ(runsStarted(), 2);

  // A finished run's output is never handed out again.
  EXPECT_EQ(runs.Run(within(10s), counted("0", "a")).value.text, "a\n");
  EXPECT_EQ(runsStarted(), 3);
}

TEST_F(SharedRunsTest, AJoiningRequestKeepsItsOwnDeadline) {
  SharedRuns runs;
  auto patient = std::async(std::launch::async, [&] { return runs.Run(within(10s), counted("1.5")); });
  std::this_thread::sleep_for(200ms);
  auto start = Clock::now();
  // Joins about 200 ms into a 1.5 s run and gives up 300 ms later. Returning within a second shows
  // that it did not wait for the run's end.
  auto hasty = runs.Run(within(300ms), counted("1.5"));
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(hasty.err.text(), "crm_mon execution failed: context deadline exceeded");
  // The run goes on for the request that still has time.
  auto r = patient.get();
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value.text, "done\n");
  EXPECT_EQ(runsStarted(), 1);
}

TEST_F(SharedRunsTest, ARunNobodyWaitsForIsKilled) {
  struct Case {
    const char* name;
    bool cancel;  // the client goes, rather than the deadline passing
    std::string error;
  };
  const Case cases[] = {
      {"deadline", false, "crm_mon execution failed: context deadline exceeded"},
      {"client gone", true, "crm_mon execution failed: context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SharedRuns runs;
    // In the cancel case the deadline is 30 s away, so only the signal can end the wait early. The
    // tool would sleep 30 s in both cases, well past the limits checked below.
    utils::RequestContext ctx = within(c.cancel ? 30s : 300ms);
    ctx.cancel = std::make_shared<utils::CancelSignal>();
    std::thread leaver;
    if (c.cancel) {
      leaver = std::thread([signal = ctx.cancel] {
        std::this_thread::sleep_for(300ms);
        signal->Cancel();
      });
    }
    auto start = Clock::now();
    auto r = runs.Run(ctx, {"sleep", "30"});
    // Destroying a thread that is still joinable would terminate the program.
    if (leaver.joinable()) leaver.join();
    EXPECT_EQ(r.err.text(), c.error);
    EXPECT_LT(Clock::now() - start, 10s);
    // The caller may get its answer before the killed process is gone, so this polls instead of
    // checking once.
    EXPECT_TRUE(allEnded(runs)) << "the tool still runs";
  }
}

TEST_F(SharedRunsTest, NoRunStartsForARequestGivenUpOrDuringShutdown) {
  SharedRuns runs;
  utils::RequestContext gone = within(10s);
  gone.cancel = std::make_shared<utils::CancelSignal>();
  gone.cancel->Cancel();
  EXPECT_EQ(runs.Run(gone, counted("0")).err.text(), "crm_mon execution failed: context canceled");
  EXPECT_EQ(runs.Run(within(0s), counted("0")).err.text(), "crm_mon execution failed: context deadline exceeded");

  runs.BeginShutdown(5s);
  EXPECT_EQ(runs.Run(within(10s), counted("0")).err.text(), "crm_mon execution failed: shutting down");
  // None of the three refused requests, whether canceled, out of time or made after shutdown
  // began, may have left a line.
  EXPECT_EQ(runsStarted(), 0);
}

TEST_F(SharedRunsTest, ShutdownCutsRunsShortAndKillAllReapsThem) {
  SharedRuns runs;
  auto graced = std::async(std::launch::async, [&] { return runs.Run(within(30s), {"sleep", "30"}); });
  while (runs.Running() == 0) std::this_thread::sleep_for(10ms);
  auto start = Clock::now();
  // The request has 30 s of its own, so the 300 ms grace is what ends the run. The caller sees the
  // kill signal as the cause, not a deadline.
  runs.BeginShutdown(300ms);
  EXPECT_EQ(graced.get().err.text(), "crm_mon execution failed: signal: killed");
  EXPECT_LT(Clock::now() - start, 10s);

  // A new object is needed, since the first one refuses runs once its shutdown has begun.
  SharedRuns others;
  auto killed = std::async(std::launch::async, [&] { return others.Run(within(30s), {"sleep", "30"}); });
  while (others.Running() == 0) std::this_thread::sleep_for(10ms);
  // True means that no run was left by the given time, so Running must be 0 at once, without
  // polling.
  EXPECT_TRUE(others.KillAll(Clock::now() + 10s));
  EXPECT_EQ(others.Running(), 0u);
  EXPECT_TRUE(killed.get().err);
}

}  // namespace
}  // namespace corvane::metrics
