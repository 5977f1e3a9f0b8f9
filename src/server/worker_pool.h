// WorkerPool: the threads request handlers run on. A handler may take as long
// as its work needs (a scrape, the raw views), so a job never waits for a
// busy worker: an idle one takes it, or a new one starts. Idle workers stay
// for a while and are reused, so steady traffic keeps a fixed set of threads
// (and their allocator arenas) instead of starting one per request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane::server {

class WorkerPool {
 public:
  // Workers idle longer than `idleLimit` end; at most `maxIdle` stay idle.
  explicit WorkerPool(std::chrono::milliseconds idleLimit = std::chrono::seconds(5), std::size_t maxIdle = 8);
  // Idle workers end at once; busy ones end after their job.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `job` on a worker. Throws std::system_error if no worker can be
  // started; the job is then dropped.
  void Run(std::function<void()> job);

  // Threads alive now (busy or idle), and those waiting for a job.
  std::size_t Workers() const;
  std::size_t Idle() const;

 private:
  struct State {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool closed = false;
    std::chrono::milliseconds idleLimit;
    std::size_t maxIdle;
  };
  static void work(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace corvane::server
