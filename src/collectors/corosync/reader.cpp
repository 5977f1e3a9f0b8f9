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
  auto answer = reads_.request(deadline, [this](SingleCall<utils::Result<Facts>>::Call call) {
    {
      std::lock_guard lock(mu_);
      job_.emplace(std::move(call));
    }
    changed_.notify_all();
  });
  switch (answer.ending) {
    case single_call::Ending::kAnswered:
      return std::move(*answer.value);
    case single_call::Ending::kRefused:
      return {{}, utils::Error::New(
                      "an earlier read of Corosync outlived a scrape's deadline and has not ended: Corosync does "
                      "not answer")};
    default:
      return {{}, utils::Error::New("Corosync did not answer before the scrape's deadline")};
  }
}

void Reader::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || job_; });
    if (stopping_) return;
    auto job = std::move(*job_);
    job_.reset();
    lock.unlock();
    // The next read may start once this one is finished, whether or not its
    // scrapes still wait for it.
    job.finish(readOnce());
    lock.lock();
  }
}

utils::Result<Facts> Reader::readOnce() {
  if (!open_) {
    if (auto err = libraries_->open()) return {{}, err};
    open_ = true;
  }
  auto facts = readFacts(*libraries_);
  if (!facts.err) {
    auto misses = scheduleMisses_.read(*libraries_);
    if (misses.err) {
      facts = {{}, misses.err};
    } else {
      facts.value.scheduleMisses = misses.value;
    }
  }
  if (facts.err) {
    libraries_->close();
    open_ = false;
  }
  return facts;
}

}  // namespace corvane::collectors::corosync
