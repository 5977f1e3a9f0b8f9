// The logger's own sinks, one per phase: the console (standard error, in the
// console format, with the time added while the modules initialise) and the
// configured output (the line format, to standard output and then to the
// rotating file).
#pragma once

#include <chrono>

#include "logger/sink.h"

namespace corvane::logger {

// When the process started, for the console's seconds and the monotonic part of a time.
std::chrono::steady_clock::time_point processStart();

class ConsoleSink final : public Sink {
 public:
  constexpr explicit ConsoleSink(bool withTime) : withTime_(withTime) {}
  // Coloured short form on a terminal, key=value pairs otherwise.
  void log(const RecordView& r) override;

 private:
  bool withTime_;
};

class LineSink final : public Sink {
 public:
  constexpr LineSink() = default;
  void log(const RecordView& r) override;
  void setFile(Writer* file) { file_ = file; }
  void reopenFile() {
    if (file_ != nullptr) file_->Reopen();
  }

 private:
  Writer* file_ = nullptr;
};

}  // namespace corvane::logger
