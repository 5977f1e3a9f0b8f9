// SingleCall: the one way a collector waits for a call that can block for as
// long as something outside does not answer (a call into Corosync, a read of
// an SBD device, a tool run), with every request keeping its own deadline.
// One SingleCall stands for one source (the Corosync reader, one device path,
// one command). It promises:
//  - at most one call of the source is in flight; the request that finds none
//    starts one, a request that comes while it runs joins it;
//  - every request waits for that call until its own deadline (or until it is
//    given up) and, when the call returns in time, gets its result;
//  - a call that outlives a request's deadline marks the source stuck, and
//    while it is stuck every new request is refused at once instead of
//    queueing behind it;
//  - once the call returns, the mark is gone and the next request starts a
//    fresh call. Nothing is cached: a result goes only to the requests that
//    waited for its call.
// A call that can be cut short (a tool run, which is killed) says so with
// Call::watch: it is told how long it is still waited for, and once nobody
// waits it is cut loose from the source, so the next request starts anew
// while the old call is being ended.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "utils/handover.h"
#include "utils/request_context.h"

namespace corvane::kit {

namespace single_call {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// How a request ended.
enum class Ending {
  kAnswered,   // the call returned in time
  kLate,       // the request's deadline came first: the source is stuck until the call returns
  kRefused,    // not waited at all: the source was stuck
  kCancelled,  // the request was given up first
};

// One call in flight, shared by the requests that wait for it; its result
// lives in the typed part (SingleCall<T>::Flight).
struct FlightBase {
  virtual ~FlightBase() = default;
  virtual void wake() = 0;
  virtual void drop() = 0;

  // Under Source::mu from here on.
  bool done = false;
  // The deadlines of the requests still waiting.
  std::multiset<Deadline> waiting;
  // Told the latest of `waiting` whenever it moves; Deadline::min() once it is empty.
  std::function<void(Deadline)> watcher;
};

struct Source {
  std::mutex mu;
  std::shared_ptr<FlightBase> current;
  bool stuck = false;
};

// What joining found: the flight to wait for (null when refused), and
// whether this request must start it.
struct Entry {
  std::shared_ptr<FlightBase> flight;
  bool starts = false;
};

Entry enter(Source& source, Deadline deadline, const std::function<std::shared_ptr<FlightBase>()>& make);
// A request that waited no further (`why` is not kAnswered) leaves; the call
// it left may have returned meanwhile, and then the answer is kAnswered and
// the request is still waiting: it takes the result and leaves as answered.
Ending leave(Source& source, FlightBase& flight, Deadline deadline, Ending why);
// `hand` puts the result in the flight; under the source's lock, so that no
// request gives up between the result coming and the source being free.
void finish(Source& source, FlightBase& flight, const std::function<void()>& hand);
void watch(Source& source, FlightBase& flight, std::function<void(Deadline)> watcher);

}  // namespace single_call

template <typename T>
class SingleCall {
 public:
  using Clock = single_call::Clock;
  using Deadline = single_call::Deadline;
  using Ending = single_call::Ending;

  struct Answer {
    Ending ending = Ending::kRefused;
    // The call's result, when `ending` is kAnswered.
    std::optional<T> value;
  };

  // The side of the call: given to the request that starts it.
  class Call {
   public:
    // The call's result for every request still waiting; the call is over and
    // the source free again. Call it exactly once, from any thread (also from
    // within the start when starting fails).
    void finish(T value) const {
      auto& typed = static_cast<Flight&>(*flight_);
      single_call::finish(*source_, typed, [&] { typed.result.set(std::move(value)); });
    }
    // Declares that the call can be cut short: `watcher` is told at once and
    // whenever it moves how long the call is still waited for (the latest
    // deadline of its requests), and Deadline::min() once nobody waits; it runs
    // under the source's lock and must not call back into it.
    void watch(std::function<void(Deadline)> watcher) const {
      single_call::watch(*source_, *flight_, std::move(watcher));
    }

   private:
    friend class SingleCall;
    Call(std::shared_ptr<single_call::Source> source, std::shared_ptr<single_call::FlightBase> flight)
        : source_(std::move(source)), flight_(std::move(flight)) {}
    std::shared_ptr<single_call::Source> source_;
    std::shared_ptr<single_call::FlightBase> flight_;
  };

  // One request's place in a call, from join() until wait() (or until it goes).
  class Request {
   public:
    Request(Request&& other) noexcept
        : source_(std::move(other.source_)), flight_(std::move(other.flight_)), deadline_(other.deadline_) {}
    Request& operator=(Request&&) = delete;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    // Gone without waiting: as if given up.
    ~Request() {
      if (!flight_) return;
      if (single_call::leave(*source_, *flight_, deadline_, Ending::kCancelled) == Ending::kAnswered) {
        single_call::leave(*source_, *flight_, deadline_, Ending::kAnswered);
      }
    }

    // Refused at once, without waiting: the source is stuck. Before wait().
    bool refused() const { return !flight_; }
    // Waits until the call returns, the deadline passes or `cancel` fires.
    Answer wait(const std::shared_ptr<utils::CancelSignal>& cancel = nullptr) {
      if (!flight_) return {Ending::kRefused, std::nullopt};
      auto flight = std::static_pointer_cast<Flight>(std::exchange(flight_, nullptr));
      auto wake = utils::CancelSignal::OnCancel(cancel, [flight] { flight->wake(); });
      auto value = flight->result.wait(deadline_, [&] { return cancel && cancel->Cancelled(); });
      wake.reset();
      if (!value) {
        const Ending why = cancel && cancel->Cancelled() ? Ending::kCancelled : Ending::kLate;
        if (single_call::leave(*source_, *flight, deadline_, why) != Ending::kAnswered) return {why, std::nullopt};
        value = flight->result.wait(Deadline::min());
      }
      single_call::leave(*source_, *flight, deadline_, Ending::kAnswered);
      return {Ending::kAnswered, std::move(value)};
    }

   private:
    friend class SingleCall;
    Request(std::shared_ptr<single_call::Source> source, std::shared_ptr<single_call::FlightBase> flight,
            Deadline deadline)
        : source_(std::move(source)), flight_(std::move(flight)), deadline_(deadline) {}
    std::shared_ptr<single_call::Source> source_;
    std::shared_ptr<single_call::FlightBase> flight_;
    Deadline deadline_;
  };

  SingleCall() = default;
  SingleCall(const SingleCall&) = delete;
  SingleCall& operator=(const SingleCall&) = delete;

  // Joins the call in flight, or starts one with `start(call)` (on the
  // calling thread, before this returns), which hands the call on to
  // whatever runs it; refused when the source is stuck.
  template <typename Start>
  Request join(Deadline deadline, Start&& start) {
    auto entry = single_call::enter(*source_, deadline, [] { return std::make_shared<Flight>(); });
    Request request(source_, entry.flight, deadline);
    if (entry.starts) start(Call(source_, entry.flight));
    return request;
  }
  // join() and wait() in one.
  template <typename Start>
  Answer request(Deadline deadline, Start&& start, const std::shared_ptr<utils::CancelSignal>& cancel = nullptr) {
    return join(deadline, std::forward<Start>(start)).wait(cancel);
  }

 private:
  struct Flight : single_call::FlightBase {
    void wake() override { result.wake(); }
    void drop() override { result.drop(); }
    utils::Handover<T> result;
  };

  // Shared with the calls: one may return after the SingleCall is gone.
  std::shared_ptr<single_call::Source> source_ = std::make_shared<single_call::Source>();
};

}  // namespace corvane::kit
