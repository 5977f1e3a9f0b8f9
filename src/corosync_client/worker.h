// Worker: the one long-lived thread that owns a set of library handles and
// reads what its owner asks through them. Corosync's calls block while it
// does not answer (stopped with SIGSTOP), so a request hands the read to the
// worker and waits for it as a SingleCall (single_call.h): requests that come
// together share one read, each until its own deadline, and once a read has
// outlived a request's deadline every request fails at once until it ends.
// The handles stay open between reads and are opened again after any error
// (Corosync restarted).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "collector_kit/single_call.h"
#include "corosync_client/libraries.h"
#include "utils/error.h"

namespace corvane::corosync_client {

template <typename T>
class Worker {
 public:
  // `readOnce` runs on the worker only, over open handles; an error closes them.
  using ReadOnce = std::function<utils::Result<T>(Libraries&)>;

  Worker(std::unique_ptr<Libraries> libraries, ReadOnce readOnce)
      : libraries_(std::move(libraries)), readOnce_(std::move(readOnce)), thread_([this] { work(); }) {}
  // Waits for a read in progress to end.
  ~Worker() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  utils::Result<T> read(std::chrono::steady_clock::time_point deadline) {
    auto answer = reads_.request(deadline, [this](typename Reads::Call call) {
      {
        std::lock_guard lock(mu_);
        job_.emplace(std::move(call));
      }
      changed_.notify_all();
    });
    switch (answer.ending) {
      case kit::single_call::Ending::kAnswered:
        return std::move(*answer.value);
      case kit::single_call::Ending::kRefused:
        return {{}, utils::Error::New(
                        "an earlier read of Corosync outlived a scrape's deadline and has not ended: Corosync does "
                        "not answer")};
      default:
        return {{}, utils::Error::New("Corosync did not answer before the scrape's deadline")};
    }
  }

 private:
  using Reads = kit::SingleCall<utils::Result<T>>;

  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || job_; });
      if (stopping_) return;
      auto job = std::move(*job_);
      job_.reset();
      lock.unlock();
      // The next read may start once this one is finished, whether or not its
      // requests still wait for it.
      job.finish(readOpen());
      lock.lock();
    }
  }

  utils::Result<T> readOpen() {
    if (!open_) {
      if (auto err = libraries_->open()) return {{}, err};
      open_ = true;
    }
    auto got = readOnce_(*libraries_);
    if (got.err) {
      libraries_->close();
      open_ = false;
    }
    return got;
  }

  std::unique_ptr<Libraries> libraries_;
  const ReadOnce readOnce_;
  bool open_ = false;  // only the worker touches the handles

  Reads reads_;
  std::mutex mu_;
  std::condition_variable changed_;
  // The read asked for or in progress, if any.
  std::optional<typename Reads::Call> job_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace corvane::corosync_client
