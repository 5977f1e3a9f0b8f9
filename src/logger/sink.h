// Sink: one output of the logger. The logger hands each record to its
// phase's own sink (the console, or the configured line output) and then to
// every sink added with AddSink, all under its lock, so a sink writes one
// record at a time. A test capture is such an added sink.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "logger/logger.h"

namespace corvane::logger {

// One record as the sinks see it. It refers to the caller's objects and lives
// only for the logging call.
struct RecordView {
  Level level = Level::Info;
  std::string_view message;
  const char* file = nullptr;  // caller; null when not known
  int line = 0;
  std::span<const Field> fields;
  std::chrono::system_clock::time_point time{};
};

class Sink {
 public:
  // Writes the record; a failure to write is the sink's own to report.
  virtual void log(const RecordView& r) = 0;

 protected:
  // The logger only borrows its sinks; it never deletes one.
  ~Sink() = default;
};

// Adds `sink` after the phase's own sink, until RemoveSink.
void AddSink(Sink& sink);
void RemoveSink(Sink& sink);

}  // namespace corvane::logger
