#include "collectors/corosync/reader.h"

namespace corvane::collectors::corosync {

Reader::Reader(std::unique_ptr<Libraries> libraries)
    : libraries_(std::move(libraries)), worker_([this] { work(); }) {}

Reader::~Reader() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

utils::Result<Facts> Reader::read(std::chrono::steady_clock::time_point deadline) {
  auto job = std::make_shared<utils::Handover<utils::Result<Facts>>>();
  {
    std::lock_guard lock(mu_);
    if (job_) {
      return {{}, utils::Error::New("the previous read of Corosync has not ended: Corosync does not answer")};
    }
    job_ = job;
  }
  changed_.notify_all();
  if (auto facts = job->wait(deadline)) return std::move(*facts);
  return {{}, utils::Error::New("Corosync did not answer before the scrape's deadline")};
}

void Reader::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || job_; });
    if (stopping_) return;
    auto job = job_;
    lock.unlock();
    auto result = readOnce();
    lock.lock();
    // The next read may start from here: this one has ended, whether or not
    // its scrape still waits for it.
    job_.reset();
    job->set(std::move(result));
  }
}

utils::Result<Facts> Reader::readOnce() {
  if (!open_) {
    if (auto err = libraries_->open()) return {{}, err};
    open_ = true;
  }
  auto facts = readFacts(*libraries_);
  if (facts.err) {
    libraries_->close();
    open_ = false;
  }
  return facts;
}

}  // namespace corvane::collectors::corosync
