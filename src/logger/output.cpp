/*
 * Writes each record to the process's streams: ConsoleSink to standard error, LineSink to standard
 * output and then to its file, if one is set. A failed write is reported by writing to standard
 * error directly, not by logging, because log runs under the logger's lock and would wait on
 * itself.
 */
#include "logger/output.h"

#include <unistd.h>

#include <string>

#include "logger/format.h"
#include "utils/system_error.h"
#include "utils/write_all.h"

namespace corvane::logger {

namespace {

void reportWriteFailure(const std::string& err) {
  utils::WriteAll(STDERR_FILENO, "Failed to write to log, " + err + "\n");
}

}  // namespace

void ConsoleSink::log(const RecordView& r) {
  std::string line;
  // Asked for each record, so the format follows standard error if it is redirected while running.
  if (::isatty(STDERR_FILENO)) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - processStart());
    line = formatConsoleColored(r, withTime_, static_cast<long>(secs.count()));
  } else {
    line = formatConsole(r, withTime_);
  }
  if (int err = utils::WriteAll(STDERR_FILENO, line)) {
    reportWriteFailure(utils::SystemErrorText(err, utils::FirstLetter::AsWritten));
  }
}

// Standard output comes first, so it still gets the line when the file fails.
void LineSink::log(const RecordView& r) {
  const std::string line = formatLine(r);
  if (int err = utils::WriteAll(STDOUT_FILENO, line)) {
    reportWriteFailure(utils::SystemError("write /dev/stdout", err, utils::FirstLetter::AsWritten).text());
  }
  if (file_ != nullptr) {
    if (utils::Error e = file_->Write(line)) reportWriteFailure(e.text());
  }
}

}  // namespace corvane::logger
