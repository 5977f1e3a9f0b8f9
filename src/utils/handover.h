// Handover: a result that one thread hands to others, which wait for it
// only until a deadline. A call that can block for as long as something
// outside does not answer (a read of a storage device, a call into Corosync)
// runs on a thread of its own and hands its result over here; a waiter that
// gives up at its deadline leaves the result to whoever holds the handover
// last. Shared between the two sides (std::shared_ptr).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane::utils {

template <typename T>
class Handover {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // The result; the first one handed over is kept.
  void set(T value) {
    {
      std::lock_guard lock(mu_);
      if (value_) return;
      value_.emplace(std::move(value));
    }
    ready_.notify_all();
  }

  // A copy of the result, or nothing once `deadline` passes first; the result
  // stays, so a waiter may wait again. time_point::max() is no deadline.
  std::optional<T> wait(Deadline deadline) const {
    std::unique_lock lock(mu_);
    const auto ready = [&] { return value_.has_value(); };
    if (deadline == Deadline::max()) {
      ready_.wait(lock, ready);
    } else if (!ready_.wait_until(lock, deadline, ready)) {
      return std::nullopt;
    }
    return value_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable ready_;
  std::optional<T> value_;
};

}  // namespace corvane::utils
