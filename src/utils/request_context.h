// RequestContext: what a request hands down to the work it causes (the
// status tool's run above all): the moment its answer must be ready by, and a
// signal that fires when nobody waits for the answer any more (the client
// closed the connection). It is a value passed down explicitly, so it holds on
// whichever thread the work runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace corvane::utils {

// Fires once; callbacks registered before run then, later ones at once.
class CancelSignal {
 public:
  void Cancel();
  bool Cancelled() const;

  // Runs `callback` when the signal fires, until the returned handle goes.
  class Registration {
   public:
    Registration() = default;
    Registration(std::shared_ptr<CancelSignal> signal, std::uint64_t id) : signal_(std::move(signal)), id_(id) {}
    ~Registration() { reset(); }
    Registration(Registration&& other) noexcept : signal_(std::move(other.signal_)), id_(other.id_) {}
    Registration& operator=(Registration&& other) noexcept {
      reset();
      signal_ = std::move(other.signal_);
      id_ = other.id_;
      return *this;
    }
    void reset();

   private:
    std::shared_ptr<CancelSignal> signal_;
    std::uint64_t id_ = 0;
  };
  static Registration OnCancel(const std::shared_ptr<CancelSignal>& signal, std::function<void()> callback);

 private:
  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks_;
};

struct RequestContext {
  using Clock = std::chrono::steady_clock;

  Clock::time_point deadline = Clock::time_point::max();
  // Null: the request cannot be given up.
  std::shared_ptr<CancelSignal> cancel;
  // Called once the slow, light part of a scrape (waiting for the tool) is
  // over and the heavy part (decode, gather, encode) begins; false when the
  // deadline passed while waiting for room. Null: no bound.
  std::function<bool()> beginHeavyWork;
  // The collectors the scrape asked for (collect[] / exclude[]). Null: every one.
  std::shared_ptr<const std::set<std::string>> collectors;

  bool Cancelled() const { return cancel && cancel->Cancelled(); }
  bool Expired() const { return Clock::now() >= deadline; }
  // A context with `deadline` and nothing else.
  static RequestContext Until(Clock::time_point deadline) { return RequestContext{deadline, nullptr, nullptr, nullptr}; }
};

}  // namespace corvane::utils
