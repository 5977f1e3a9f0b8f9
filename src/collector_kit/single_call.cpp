/*
 * Untyped bookkeeping for one source's call, shared by all result types. Requests come in through
 * enter and go out through leave, while the call's side uses watch and finish. All four hold the
 * source's lock, so the current flight, its waiting deadlines and the stuck mark change together.
 */
#include "collector_kit/single_call.h"

namespace corvane::kit::single_call {

namespace {

Deadline wantedUntil(const FlightBase& flight) {
  return flight.waiting.empty() ? Deadline::min() : *flight.waiting.rbegin();
}

// The source is free for a fresh call.
void release(Source& source, const FlightBase& flight) {
  // A flight cut loose earlier may finish after a newer one started; it must not clear that one.
  if (source.current.get() != &flight) return;
  source.current.reset();
  source.stuck = false;
}

}  // namespace

Entry enter(Source& source, Deadline deadline, const std::function<std::shared_ptr<FlightBase>()>& make) {
  std::lock_guard lock(source.mu);
  if (source.current && source.stuck) return {};
  const bool starts = !source.current;
  if (starts) source.current = make();
  FlightBase& flight = *source.current;
  const Deadline before = wantedUntil(flight);
  flight.waiting.insert(deadline);
  if (flight.watcher && wantedUntil(flight) != before) flight.watcher(wantedUntil(flight));
  return {source.current, starts};
}

Ending leave(Source& source, FlightBase& flight, Deadline deadline, Ending why) {
  std::lock_guard lock(source.mu);
  // The deadline stays in `waiting`, which keeps the result from being dropped until the request
  // leaves again as kAnswered.
  if (why != Ending::kAnswered && flight.done) return Ending::kAnswered;
  const Deadline before = wantedUntil(flight);
  // Erasing by iterator removes one entry; by value, every request with an equal deadline would
  // go.
  flight.waiting.erase(flight.waiting.find(deadline));
  if (flight.done) {
    // Every request has its copy: the result goes with the last of them.
    if (flight.waiting.empty()) flight.drop();
    return why;
  }
  if (why == Ending::kLate && source.current.get() == &flight) source.stuck = true;
  const Deadline until = wantedUntil(flight);
  if (flight.watcher && until != before) {
    // Nobody waits: the call is being ended, and the next request starts anew.
    if (until == Deadline::min()) release(source, flight);
    flight.watcher(until);
  }
  return why;
}

void finish(Source& source, FlightBase& flight, const std::function<void()>& hand) {
  std::lock_guard lock(source.mu);
  if (flight.done) return;
  hand();
  flight.done = true;
  flight.watcher = nullptr;
  if (flight.waiting.empty()) flight.drop();
  release(source, flight);
}

void watch(Source& source, FlightBase& flight, std::function<void(Deadline)> watcher) {
  std::lock_guard lock(source.mu);
  if (flight.done) return;
  flight.watcher = std::move(watcher);
  // Everyone may have left before the watcher was set, when leave could not release the flight.
  const Deadline until = wantedUntil(flight);
  if (until == Deadline::min()) release(source, flight);
  flight.watcher(until);
}

}  // namespace corvane::kit::single_call
