#include "utils/handover.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace corvane::utils {
namespace {

using Clock = std::chrono::steady_clock;

TEST(Handover, AResultAlreadyThereIsTakenWhateverTheDeadline) {
  for (auto deadline : {Clock::time_point::min(), Clock::now() - std::chrono::seconds(1), Clock::time_point::max()}) {
    Handover<std::string> h;
    h.set("first");
    h.set("second");  // the first one handed over is kept
    auto got = h.wait(deadline);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, "first");
  }
}

TEST(Handover, AWaiterGetsWhatAnotherThreadHandsOverLater) {
  // Blocks until the value comes (no deadline), whichever side is first.
  auto h = std::make_shared<Handover<std::shared_ptr<int>>>();
  std::thread setter([h] { h->set(std::make_shared<int>(7)); });
  auto got = h->wait(Clock::time_point::max());
  setter.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, 7);
  // The result stays for a waiter that comes again (the main loop does).
  auto again = h->wait(Clock::now() - std::chrono::seconds(1));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *got);
}

TEST(Handover, AWaiterGivesUpAtItsDeadlineAndTheLateResultIsDropped) {
  auto h = std::make_shared<Handover<std::string>>();
  EXPECT_FALSE(h->wait(Clock::now() + std::chrono::milliseconds(20)).has_value());
  // The giving-up side lets go first; the late setter holds the last reference.
  std::thread setter([h = std::move(h)]() mutable {
    h->set("late");
    h.reset();
  });
  setter.join();
}

}  // namespace
}  // namespace corvane::utils
