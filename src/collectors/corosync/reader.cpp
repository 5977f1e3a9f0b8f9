/*
 * Joins two reads in the worker's callback: the facts, then the schedule miss tally, which is
 * touched only after the facts succeed; an error from either yields no record.
 */
#include "collectors/corosync/reader.h"

namespace corvane::collectors::corosync {

Reader::Reader(std::unique_ptr<Libraries> libraries)
    : worker_(std::move(libraries), [this](Libraries& libs) { return readOnce(libs); }) {}

utils::Result<Facts> Reader::readOnce(Libraries& libraries) {
  auto facts = readFacts(libraries);
  if (facts.err) return facts;
  auto misses = scheduleMisses_.read(libraries);
  if (misses.err) return {{}, misses.err};
  facts.value.scheduleMisses = misses.value;
  return facts;
}

}  // namespace corvane::collectors::corosync
