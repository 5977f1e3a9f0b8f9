#include "collector_kit/single_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace corvane::kit {
namespace {

using Clock = std::chrono::steady_clock;
using Ending = single_call::Ending;
using Ints = SingleCall<std::shared_ptr<int>>;

const auto kNever = Clock::time_point::max();

// The blocking call the test stands in for: it returns when the test finishes
// the call it kept.
struct Held {
  std::optional<Ints::Call> call;
  int starts = 0;
  // What a request's start does.
  auto start() {
    return [this](Ints::Call c) {
      ++starts;
      call.emplace(std::move(c));
    };
  }
  void finish(int value) {
    call->finish(std::make_shared<int>(value));
    call.reset();
  }
  // Finishes the call with `value`; what `r`, waiting for it, gets.
  int answer(Ints::Request& r, int value) {
    finish(value);
    auto got = r.wait();
    return got.ending == Ending::kAnswered ? **got.value : -1;
  }
};

std::future<Ints::Answer> waitAside(Ints::Request& r) {
  return std::async(std::launch::async, [&r] { return r.wait(); });
}

// One source and the call the test holds for it.
class SingleCallTest : public ::testing::Test {
 protected:
  Ints source;
  Held held;
};

TEST_F(SingleCallTest, RequestsThatComeWhileTheCallRunsShareItsResultAndTheNextStartsAnew) {
  auto first = source.join(kNever, held.start());
  auto second = source.join(kNever, held.start());
  ASSERT_EQ(held.starts, 1);
  auto a = waitAside(first);
  auto b = waitAside(second);
  held.finish(7);
  auto gotA = a.get();
  auto gotB = b.get();
  ASSERT_EQ(gotA.ending, Ending::kAnswered);
  ASSERT_EQ(gotB.ending, Ending::kAnswered);
  EXPECT_EQ(gotA.value->get(), gotB.value->get());  // one result, shared
  EXPECT_EQ(**gotA.value, 7);
  // The call keeps nothing once its requests have their copies.
  std::weak_ptr<int> kept = *gotA.value;
  gotA.value.reset();
  gotB.value.reset();
  EXPECT_TRUE(kept.expired());

  // Nothing is cached: a later request gets a call of its own.
  auto later = source.join(kNever, held.start());
  EXPECT_EQ(held.starts, 2);
  EXPECT_EQ(held.answer(later, 8), 8);
}

TEST_F(SingleCallTest, ACallThatOutlivesADeadlineRefusesLaterRequestsUntilItReturns) {
  auto patient = source.join(kNever, held.start());
  auto waiting = waitAside(patient);
  // Its deadline passes while the call runs: the source is stuck.
  auto hasty = source.join(Clock::now(), held.start()).wait();
  EXPECT_EQ(hasty.ending, Ending::kLate);
  auto refused = source.join(kNever, held.start());
  EXPECT_TRUE(refused.refused());
  EXPECT_EQ(refused.wait().ending, Ending::kRefused);
  EXPECT_EQ(held.starts, 1);

  // A request that still has time gets the result; the mark goes with the call.
  held.finish(1);
  auto got = waiting.get();
  ASSERT_EQ(got.ending, Ending::kAnswered);
  EXPECT_EQ(**got.value, 1);
  auto fresh = source.join(kNever, held.start());
  EXPECT_EQ(held.starts, 2);
  EXPECT_EQ(held.answer(fresh, 2), 2);
}

TEST_F(SingleCallTest, RequestsThatLeaveWithoutTheirDeadlinePassingDoNotMarkTheSourceStuck) {
  auto cancel = std::make_shared<utils::CancelSignal>();
  auto givenUp = source.join(kNever, held.start());
  auto leaving = std::async(std::launch::async, [&] { return givenUp.wait(cancel); });
  cancel->Cancel();
  EXPECT_EQ(leaving.get().ending, Ending::kCancelled);
  { auto dropped = source.join(kNever, held.start()); }  // gone without waiting
  auto joins = source.join(kNever, held.start());
  EXPECT_EQ(held.starts, 1);
  EXPECT_EQ(held.answer(joins, 3), 3);
}

// A call that can be cut short (a tool run) hears how long it is waited for.
TEST_F(SingleCallTest, AWatchedCallIsToldHowLongItIsWaitedForAndCutLooseOnceNobodyWaits) {
  std::vector<Clock::time_point> told;
  std::optional<Ints::Call> old;
  int starts = 0;
  auto start = [&](Ints::Call c) {
    ++starts;
    c.watch([&told](Clock::time_point until) { told.push_back(until); });
    old.emplace(std::move(c));
  };
  const auto soon = Clock::now() + std::chrono::hours(1);
  const auto later = soon + std::chrono::hours(1);
  auto a = source.join(soon, start);
  {
    auto b = source.join(later, start);
  }
  EXPECT_EQ(told, (std::vector{soon, later, soon}));

  // The last request leaves: the next starts a call of its own while the old one ends.
  { auto gone = std::move(a); }
  EXPECT_EQ(told.back(), Clock::time_point::min());
  auto old1 = std::move(old);
  auto fresh = source.join(kNever, start);
  EXPECT_EQ(starts, 2);
  old1->finish(std::make_shared<int>(1));
  old->finish(std::make_shared<int>(2));
  EXPECT_EQ(**fresh.wait().value, 2);
}

TEST_F(SingleCallTest, ManyThreadsNeverHaveTwoCallsInFlight) {
  std::atomic<int> inFlight{0}, most{0}, calls{0};
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto answer = source.request(kNever, [&](Ints::Call call) {
          const int now = ++inFlight;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          std::thread([&, call] {
            const int n = ++calls;
            --inFlight;
            call.finish(std::make_shared<int>(n));
          }).detach();
        });
        if (answer.ending == Ending::kAnswered && *answer.value && **answer.value > 0) ++answered;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(answered.load(), 8 * 200);
  EXPECT_EQ(most.load(), 1);
  EXPECT_GE(calls.load(), 1);
}

}  // namespace
}  // namespace corvane::kit
