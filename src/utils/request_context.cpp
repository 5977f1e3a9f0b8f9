/*
 * Keeps callbacks by id under a mutex and runs them once the signal fires. Cancel marks the signal
 * and takes the callbacks in one locked step, so a later OnCancel sees the mark and runs its
 * callback itself.
 */
#include "utils/request_context.h"

#include <vector>

namespace corvane::utils {

void CancelSignal::Cancel() {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    if (cancelled_) return;
    cancelled_ = true;
    callbacks.swap(callbacks_);
  }
  // Runs in registration order, since ids rise, and without the lock, so a callback may call back
  // into this signal.
  for (auto& [id, callback] : callbacks) callback();
}

bool CancelSignal::Cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

CancelSignal::Registration CancelSignal::OnCancel(const std::shared_ptr<CancelSignal>& signal,
                                                  std::function<void()> callback) {
  if (!signal) return {};
  std::unique_lock lock(signal->mu_);
  if (signal->cancelled_) {
    // Released first, so the callback does not run under the mutex.
    lock.unlock();
    callback();
    return {};
  }
  std::uint64_t id = signal->nextId_++;
  signal->callbacks_.emplace(id, std::move(callback));
  return {signal, id};
}

void CancelSignal::Registration::reset() {
  if (!signal_) return;
  std::lock_guard lock(signal_->mu_);
  signal_->callbacks_.erase(id_);
  signal_.reset();
}

}  // namespace corvane::utils
