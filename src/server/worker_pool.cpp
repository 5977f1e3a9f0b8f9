#include "server/worker_pool.h"

#include <thread>

namespace corvane::server {

WorkerPool::WorkerPool(std::chrono::milliseconds idleLimit, std::size_t maxIdle) : state_(std::make_shared<State>()) {
  state_->idleLimit = idleLimit;
  state_->maxIdle = maxIdle;
}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(state_->mu);
  state_->closed = true;
  state_->cv.notify_all();
}

void WorkerPool::Run(std::function<void()> job) {
  std::unique_lock lock(state_->mu);
  state_->jobs.push_back(std::move(job));
  if (state_->jobs.size() <= state_->idle) {
    state_->cv.notify_one();
    return;
  }
  try {
    // Workers are detached: a job may outlive the pool's owner, and the
    // shared state outlives both.
    std::thread([state = state_] { work(state); }).detach();
    ++state_->workers;
  } catch (...) {
    state_->jobs.pop_back();
    throw;
  }
}

std::size_t WorkerPool::Workers() const {
  std::lock_guard lock(state_->mu);
  return state_->workers;
}

std::size_t WorkerPool::Idle() const {
  std::lock_guard lock(state_->mu);
  return state_->idle;
}

void WorkerPool::work(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mu);
  for (;;) {
    if (!state->jobs.empty()) {
      auto job = std::move(state->jobs.front());
      state->jobs.pop_front();
      lock.unlock();
      job();
      // The job's captures go before the lock is taken again: their
      // destructors may do anything.
      job = nullptr;
      lock.lock();
      continue;
    }
    if (state->closed || state->idle >= state->maxIdle) break;
    ++state->idle;
    bool woken = state->cv.wait_for(lock, state->idleLimit, [&] { return !state->jobs.empty() || state->closed; });
    --state->idle;
    if (!woken) break;
  }
  --state->workers;
}

}  // namespace corvane::server
