// FileRotator: the file half of the configured log output. Appends lines to
// one live file and, before a write, rotates it when it has grown past a size
// limit or become older than an age limit.
//
// Rotation keeps `keepFiles` files in all: the live file `basePath` and the
// numbered files `basePath.1` (newest) to `basePath.4`. Number 4 is deleted,
// 3..1 move up by one, the live file becomes 1, and a fresh live file starts.
//
// The logger calls Write under its own lock, so the rotator has none.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "logger/logger.h"
#include "utils/error.h"
#include "utils/unique_fd.h"

namespace corvane::logger {

class FileRotator : public Writer {
 public:
  FileRotator(std::string path, std::int64_t maxSize, std::chrono::nanoseconds maxAge);
  FileRotator(const FileRotator&) = delete;
  FileRotator& operator=(const FileRotator&) = delete;

  // Opens or creates the live file, rotates if due, then appends. A failed
  // write lets go of the file and tries once more on a fresh open.
  utils::Error Write(std::string_view data) override;
  // The next write opens the path anew (after an external tool moved the file).
  void Reopen() override;
  utils::Error Close();

  // "<basePath>.<n>"
  std::string getLogPath(int n) const;

 private:
  utils::Error setupCurrent();
  // setupCurrent, then a rotation if one is due.
  utils::Error prepare();
  bool shouldRotate() const;
  utils::Error rotate();
  utils::Error createFresh();

  std::string basePath_;
  std::int64_t maxSize_;
  std::chrono::nanoseconds maxAge_;
  utils::UniqueFd current_;
  std::int64_t size_ = 0;
  std::chrono::system_clock::time_point startTime_{};
  // A device or pipe named as the log path is written to but never rotated:
  // renaming it away would break the device for the whole system.
  bool regular_ = true;
  const int keepFiles_ = 5;
};

// Creates the directory of `path` (0755, with parents) if it is missing; the
// file itself is opened on the first write.
std::unique_ptr<FileRotator> NewFileRotator(const std::string& path, std::int64_t maxSize,
                                            std::chrono::nanoseconds maxAge);

}  // namespace corvane::logger
