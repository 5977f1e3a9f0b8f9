/*
 * One worker thread makes the calls into the libraries, so a scrape can stop waiting while a call
 * hangs. read() posts a Job under mu_, work() runs readOnce() with the lock released and stores
 * the result in that Job, and changed_ wakes both sides.
 */
#include "metrics/corosync/reader.h"

namespace corvane::metrics::corosync {

Reader::Reader(std::unique_ptr<Libraries> libraries)
    : libraries_(std::move(libraries)), worker_([this] { work(); }) {}

Reader::~Reader() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Waits for a readOnce() in progress, as stopping_ is looked at only between jobs.
  worker_.join();
}

utils::Result<Facts> Reader::read(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (job_) {
    return {{}, utils::Error::New("the previous read of Corosync has not ended: Corosync does not answer")};
  }
  auto job = std::make_shared<Job>();
  // Stays set after a timed-out read until the worker finishes, so later reads fail at once
  // instead of queueing.
  job_ = job;
  changed_.notify_all();
  const auto done = [&] { return job->done; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    changed_.wait(lock, done);
  } else if (!changed_.wait_until(lock, deadline, done)) {
    return {{}, utils::Error::New("Corosync did not answer before the scrape's deadline")};
  }
  return std::move(job->result);
}

void Reader::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (job_ && !job_->done); });
    if (stopping_) return;
    auto job = job_;
    lock.unlock();
    auto result = readOnce();
    lock.lock();
    job->result = std::move(result);
    job->done = true;
    job_.reset();
    changed_.notify_all();
  }
}

utils::Result<Facts> Reader::readOnce() {
  if (!open_) {
    if (auto err = libraries_->open()) return {{}, err};
    open_ = true;
  }
  auto facts = readFacts(*libraries_);
  if (facts.err) {
    // Closing after a failed read makes the next one open the libraries afresh.
    libraries_->close();
    open_ = false;
  }
  return facts;
}

}  // namespace corvane::metrics::corosync
