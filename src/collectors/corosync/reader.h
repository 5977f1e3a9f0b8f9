// The one long-lived worker that owns the library handles and reads the
// facts. Corosync's calls block while it does not answer (stopped with
// SIGSTOP), so a scrape hands the read to the worker and waits only until its
// deadline. A read still stuck behind a silent Corosync finishes later on the
// worker; until it has, every scrape fails at once instead of queueing a
// second read behind it. The handles stay open between reads and are opened
// again after any error (Corosync restarted).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "collectors/corosync/reader_facts.h"
#include "collectors/corosync/reader_libraries.h"
#include "utils/handover.h"

namespace corvane::collectors::corosync {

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

  std::mutex mu_;
  std::condition_variable changed_;
  // The read asked for or in progress, if any.
  std::shared_ptr<utils::Handover<utils::Result<Facts>>> job_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace corvane::collectors::corosync
