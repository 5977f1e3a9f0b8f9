#include "collector_kit/shared_runs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "collector_kit/executor.h"
#include "support/files.h"

namespace corvane::kit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::kCrmMonStandIn;

// The deadline is fixed when this is called, so calling it inside an async lambda starts the time
// with that request, not with the test.
utils::RequestContext within(Clock::duration d) { return utils::RequestContext::Until(Clock::now() + d); }

// Each test runs the real runner on the stand-in tool, with runs counted in a file of its own.
class SharedRunsTest : public ::testing::Test {
 protected:

  // One line in the file is one run. A file that was never created cannot be opened, so the loop
  // reads nothing and the result is 0, which the shutdown test relies on.
  int runsStarted() const {
    std::ifstream in(counter_);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // A run that is noted, waits `seconds` and prints `text`.
  ToolCommand counted(const char* seconds, const char* text = "done") const {
    return standIn({"count", counter_, seconds, text});
  }
  static ToolCommand standIn(std::vector<std::string> args) { return {"crm_mon", kCrmMonStandIn, std::move(args)}; }
  // Waits until `n` runs are in progress; false if that takes over ten seconds.
  static bool running(SharedRuns& runs, std::size_t n) {
    // Samples every 10 ms and wants exactly `n`, so a run shorter than the interval could be
    // missed. The tests that wait for a run to begin use tools lasting 1.5 seconds or more.
    for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
      if (runs.Running() == n) return true;
    }
    return false;
  }
  // Waits until no run is left; false if one still runs after ten seconds.
  static bool allEnded(SharedRuns& runs) { return running(runs, 0); }

  support::ScratchDir scratch_{"corvane-shared-runs"};
  // Built from scratch_, so it must stay declared after it: members are initialised in declaration
  // order.
  const std::string counter_ = scratch_.path("runs");
};

TEST_F(SharedRunsTest, ConcurrentRequestsForTheSameArgumentsShareOneRun) {
  for (bool share : {true, false}) {
    SCOPED_TRACE(share ? "shared" : "one run per request");
    // Both passes use one fixture and one counter file; without this the second pass would also
    // count the first pass's run.
    std::filesystem::remove(counter_);
    SharedRuns runs({.shareRuns = share});
    std::vector<std::future<utils::Result<ToolOutput>>> waiting;
    for (int i = 0; i < 4; ++i) {
      // The run lasts a second to give all four threads time to ask while it is still in progress.
      waiting.push_back(std::async(std::launch::async, [&] { return runs.Run(within(10s), counted("1")); }));
    }
    // What the requests make of the output (the decoded document) is made once per run.
    int makes = 0;
    // Holding the pointers keeps every made string alive, so no address can be reused and the set
    // of addresses below counts distinct objects.
    std::vector<std::shared_ptr<const std::string>> made;
    for (auto& w : waiting) {
      auto r = w.get();
      ASSERT_FALSE(r.err) << r.err.text();
      EXPECT_EQ(r.value.text, "done\n");
      // Called from this loop only, one request after another, so `makes` needs no atomic.
      made.push_back(MadeOnce<std::string>(r.value, [&] {
        ++makes;
        return r.value.text;
      }));
    }
    EXPECT_EQ(runsStarted(), share ? 1 : 4);
    EXPECT_EQ(makes, share ? 1 : 4);
    EXPECT_EQ(std::set(made.begin(), made.end()).size(), share ? 1u : 4u);
  }
}

TEST_F(SharedRunsTest, ReadersOfOneRunShareOneCopyOfItsOutputAndTheRunKeepsNone) {
  SharedRuns runs;
  std::vector<std::future<utils::Result<std::shared_ptr<const ToolOutput>>>> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(std::async(std::launch::async, [&] { return runs.RunShared(within(10s), counted("1")); }));
  }
  // Joins the same run but asks for a value of its own, so one run has to serve both kinds of
  // request.
  auto owner = std::async(std::launch::async, [&] { return runs.Run(within(10s), counted("1")); });
  std::set<const ToolOutput*> copies;
  // Observes the output without owning it. The loop's `got` and the raw pointers in `copies` keep
  // nothing alive either, so a surviving object would mean that the run held on to it.
  std::weak_ptr<const ToolOutput> kept;
  for (auto& r : readers) {
    auto got = r.get();
    ASSERT_FALSE(got.err) << got.err.text();
    EXPECT_EQ(got.value->text, "done\n");
    copies.insert(got.value.get());
    kept = got.value;
  }
  auto owned = owner.get();
  ASSERT_FALSE(owned.err) << owned.err.text();
  EXPECT_EQ(owned.value.text, "done\n");
  EXPECT_EQ(runsStarted(), 1);
  EXPECT_EQ(copies.size(), 1u);
  // Every request has let go: the output is gone, though the run's thread may still be ending.
  EXPECT_TRUE(kept.expired());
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

  // Another program with the same arguments is another run.
  const std::string other = scratch_.path("other-tool");
  // The link leads to the same executable, so only the program path differs. Both runs print the
  // same text, and it is the count that tells them apart: 3 before, plus 2, makes 5.
  std::filesystem::create_symlink(kCrmMonStandIn, other);
  ToolCommand otherTool = counted("0.5", "o");
  otherTool.program = other;
  auto c = std::async(std::launch::async, [&] { return runs.Run(within(10s), counted("0.5", "o")); });
  auto d = std::async(std::launch::async, [&] { return runs.Run(within(10s), otherTool); });
  EXPECT_EQ(c.get().value.text, "o\n");
  EXPECT_EQ(d.get().value.text, "o\n");
  EXPECT_EQ(runsStarted(), 5);
}

TEST_F(SharedRunsTest, AJoiningRequestKeepsItsOwnDeadline) {
  SharedRuns runs;
  auto patient = std::async(std::launch::async, [&] { return runs.Run(within(10s), counted("1.5")); });
  // Without this wait the hasty request might come first and start the run itself instead of
  // joining it.
  ASSERT_TRUE(running(runs, 1));
  auto start = Clock::now();
  auto hasty = runs.Run(within(300ms), counted("1.5"));
  // The run takes 1.5 seconds, so returning within one second shows that the request left at its
  // own 300 ms deadline.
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
    // In the cancel case the deadline is far off, so only the signal, fired after 300 ms, can end
    // the wait.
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
    auto r = runs.Run(ctx, standIn({"sleep", "30"}));
    // Joined before the checks and before the end of the loop body, as destroying a joinable
    // std::thread terminates the process.
    if (leaver.joinable()) leaver.join();
    EXPECT_EQ(r.err.text(), c.error);
    EXPECT_LT(Clock::now() - start, 10s);
    // Polled separately, since the request's return alone does not prove that the process has
    // ended.
    EXPECT_TRUE(allEnded(runs)) << "the tool still runs";
  }
}

TEST_F(SharedRunsTest, ARunEndsAtItsOwnLimitHoweverLongItsRequestsWaitAndTheNextRunsAnew) {
  // The run's limit of 500 ms is far below the 30 seconds each request allows, so the error is the
  // tool's kill and not a passed deadline.
  SharedRuns runs({.timeout = 500ms});
  auto first = std::async(std::launch::async, [&] { return runs.Run(within(30s), standIn({"sleep", "30"})); });
  ASSERT_TRUE(running(runs, 1));
  // Joins with as much time again, which the run does not get.
  auto joined = runs.Run(within(30s), standIn({"sleep", "30"}));
  EXPECT_EQ(joined.err.text(), "crm_mon execution failed: signal: killed");
  EXPECT_EQ(first.get().err.text(), "crm_mon execution failed: signal: killed");
  EXPECT_TRUE(allEnded(runs)) << "the tool still runs";
  auto next = runs.Run(within(10s), counted("0"));
  ASSERT_FALSE(next.err) << next.err.text();
  // The killed run was a plain "sleep" and left no line, so the 1 is the new run alone.
  EXPECT_EQ(runsStarted(), 1);
}

TEST_F(SharedRunsTest, NoRunStartsForARequestGivenUpOrDuringShutdown) {
  SharedRuns runs;
  // Still has ten seconds left, so the refusal can come only from the cancel; the request after it
  // has no time left and no cancel.
  utils::RequestContext gone = within(10s);
  gone.cancel = std::make_shared<utils::CancelSignal>();
  gone.cancel->Cancel();
  EXPECT_EQ(runs.Run(gone, counted("0")).err.text(), "crm_mon execution failed: context canceled");
  EXPECT_EQ(runs.Run(within(0s), counted("0")).err.text(), "crm_mon execution failed: context deadline exceeded");

  // The five seconds of grace are for runs already in progress; a request made within them is
  // still turned away.
  runs.BeginShutdown(5s);
  EXPECT_EQ(runs.Run(within(10s), counted("0")).err.text(), "crm_mon execution failed: shutting down");
  EXPECT_EQ(runsStarted(), 0);
}

TEST_F(SharedRunsTest, ShutdownCutsRunsShortAndKillAllReapsThem) {
  SharedRuns runs;
  auto graced = std::async(std::launch::async, [&] { return runs.Run(within(30s), standIn({"sleep", "30"})); });
  ASSERT_TRUE(running(runs, 1));
  auto start = Clock::now();
  // The tool would sleep for 30 seconds, so it outlasts the 300 ms of grace and is killed.
  runs.BeginShutdown(300ms);
  EXPECT_EQ(graced.get().err.text(), "crm_mon execution failed: signal: killed");
  EXPECT_LT(Clock::now() - start, 10s);

  // A fresh object, because the first one is shutting down and starts nothing more.
  SharedRuns others;
  auto killed = std::async(std::launch::async, [&] { return others.Run(within(30s), standIn({"sleep", "30"})); });
  ASSERT_TRUE(running(others, 1));
  EXPECT_TRUE(others.KillAll(Clock::now() + 10s));
  // Checked at once, without polling: when KillAll returns true, no run may be left.
  EXPECT_EQ(others.Running(), 0u);
  EXPECT_TRUE(killed.get().err);
}

}  // namespace
}  // namespace corvane::kit
