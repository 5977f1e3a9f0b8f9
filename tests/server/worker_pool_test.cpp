/*
 * Tests when WorkerPool starts a thread, reuses one and lets one end, as seen through Run, Workers
 * and Idle. Promises hold the jobs up, so a test decides how long a worker stays busy.
 */
#include "server/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace corvane::server {
namespace {

using namespace std::chrono_literals;

// Polls because the pool's counts change on worker threads, at some moment after a job has
// finished.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(WorkerPool, ABusyJobNeverHoldsUpTheNext) {
  WorkerPool pool;
  // Shared with the jobs: a worker may still be inside set_value when the
  // test moves on.
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto firstDone = std::make_shared<std::atomic<bool>>(false);
  pool.Run([released, firstDone] {
    released.wait();
    *firstDone = true;
  });
  // The second job runs while the first still waits for it.
  pool.Run([release] { release->set_value(); });
  ASSERT_TRUE(eventually([&] { return firstDone->load(); }));
  EXPECT_EQ(pool.Workers(), 2u);
}

TEST(WorkerPool, AnIdleWorkerTakesTheNextJob) {
  WorkerPool pool;
  for (int i = 0; i < 20; ++i) {
    auto ran = std::make_shared<std::promise<void>>();
    pool.Run([ran] { ran->set_value(); });
    ASSERT_EQ(ran->get_future().wait_for(5s), std::future_status::ready);
    // The job sets its promise before its worker counts as idle. Without this wait the next Run
    // could find no idle worker and start a second one.
    ASSERT_TRUE(eventually([&] { return pool.Idle() == 1; }));
  }
  EXPECT_EQ(pool.Workers(), 1u);
}

TEST(WorkerPool, IdleWorkersEndAfterTheirLimitAndBeyondTheIdleCap) {
  WorkerPool pool(50ms, 1);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    pool.Run([released, &done] {
      released.wait();
      done++;
    });
  }
  // Read before the release: all three jobs are still blocked, so each must have a worker of its
  // own.
  EXPECT_EQ(pool.Workers(), 3u);
  release.set_value();
  ASSERT_TRUE(eventually([&] { return done == 3; }));
  // Two end at once (only one may stay idle); that one ends after 50 ms.
  EXPECT_TRUE(eventually([&] { return pool.Workers() == 0; }));
}

TEST(WorkerPool, ARunningJobOutlivesThePool) {
  std::promise<void> release;
  auto released = release.get_future().share();
  auto finished = std::make_shared<std::promise<void>>();
  auto finishedFuture = finished->get_future();
  {
    // The pool is destroyed while its job still waits. A destructor that joined the workers would
    // hang here, since the release comes only after this block.
    WorkerPool pool;
    pool.Run([released, finished] {
      released.wait();
      finished->set_value();
    });
  }
  release.set_value();
  EXPECT_EQ(finishedFuture.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace corvane::server
