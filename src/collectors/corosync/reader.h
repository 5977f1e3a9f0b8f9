// The one long-lived worker that owns the library handles and reads the
// facts. Corosync's calls block while it does not answer (stopped with
// SIGSTOP), so a scrape hands the read to the worker and waits for it as a
// SingleCall (single_call.h): scrapes that come together share one read, each
// until its own deadline, and once a read has outlived a scrape's deadline
// every scrape fails at once until it ends. The handles stay open between
// reads and are opened again after any error (Corosync restarted).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "collectors/corosync/reader_facts.h"
#include "collectors/corosync/reader_libraries.h"
#include "collectors/corosync/schedule_misses.h"
#include "utils/handover.h"
#include "collector_kit/single_call.h"

namespace corvane::collectors::corosync {

using kit::SingleCall;
namespace single_call = kit::single_call;

class Reader {
 public:
  explicit Reader(std::unique_ptr<Libraries> libraries);
  // Waits for a read in progress to end.
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  utils::Result<Facts> read(std::chrono::steady_clock::time_point deadline);

 private:
  void work();
  utils::Result<Facts> readOnce();

  std::unique_ptr<Libraries> libraries_;
  bool open_ = false;  // only the worker touches the handles
  ScheduleMissTally scheduleMisses_;  // and this, across reopening

  SingleCall<utils::Result<Facts>> reads_;
  std::mutex mu_;
  std::condition_variable changed_;
  // The read asked for or in progress, if any.
  std::optional<SingleCall<utils::Result<Facts>>::Call> job_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace corvane::collectors::corosync
