// Handover: a result that one thread hands to others, which wait for it
// only until a deadline. A call that can block for as long as something
// outside does not answer hands its result over here (through SingleCall,
// metrics/single_call.h, for the collectors); a waiter that gives up at its
// deadline leaves the result to whoever holds the handover last. Shared
// between the two sides (std::shared_ptr).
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
      if (value_ || dropped_) return;
      value_.emplace(std::move(value));
    }
    ready_.notify_all();
  }

  // A copy of the result, or nothing once `deadline` passes first; the result
  // stays, so a waiter may wait again. time_point::max() is no deadline.
  std::optional<T> wait(Deadline deadline) const {
    return wait(deadline, [] { return false; });
  }
  // The same, also giving up, with nothing, once `givenUp()` holds; whoever
  // makes it hold calls wake() after.
  template <typename GivenUp>
  std::optional<T> wait(Deadline deadline, GivenUp givenUp) const {
    std::unique_lock lock(mu_);
    const auto ended = [&] { return value_.has_value() || givenUp(); };
    if (deadline == Deadline::max()) {
      ready_.wait(lock, ended);
    } else if (!ready_.wait_until(lock, deadline, ended)) {
      return std::nullopt;
    }
    return value_;
  }
  // Makes waiters look at givenUp() again.
  void wake() const {
    std::lock_guard lock(mu_);
    ready_.notify_all();
  }
  // Lets go of the result once every waiter has its copy; a later wait
  // finds none and a later set() is ignored.
  void drop() {
    std::lock_guard lock(mu_);
    value_.reset();
    dropped_ = true;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable ready_;
  std::optional<T> value_;
  bool dropped_ = false;
};

}  // namespace corvane::utils
