// What the corosync collector reads, and the one worker (corosync_client/
// worker.h) that reads it: the facts of one scrape, and the schedule misses
// tallied across reads.
#pragma once

#include <chrono>
#include <memory>

#include "collectors/corosync/client.h"
#include "collectors/corosync/reader_facts.h"
#include "collectors/corosync/schedule_misses.h"

namespace corvane::collectors::corosync {

class Reader {
 public:
  explicit Reader(std::unique_ptr<Libraries> libraries);

  utils::Result<Facts> read(std::chrono::steady_clock::time_point deadline) { return worker_.read(deadline); }

 private:
  utils::Result<Facts> readOnce(Libraries& libraries);

  ScheduleMissTally scheduleMisses_;  // only the worker touches it, across reopening
  corosync_client::Worker<Facts> worker_;
};

}  // namespace corvane::collectors::corosync
