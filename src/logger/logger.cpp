#include "logger/logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "logger/capture.h"
#include "logger/format.h"

namespace corvane::logger {

namespace detail {
// Constant-initialised, so records logged while other modules initialise see
// the start-up defaults.
std::atomic<int> currentLevel{static_cast<int>(Level::Info)};
}  // namespace detail

namespace {

enum class Phase { StartupDefaults, Console, Configured };

// All of this is constant-initialised and guarded by `mu` (the phase is read
// under it too), so it is safe to log from static initialisers.
std::mutex mu;
Phase phase = Phase::StartupDefaults;
Writer* fileWriter = nullptr;
Capture* capture = nullptr;

std::chrono::steady_clock::time_point processStart() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}
// Read the start as early as possible.
[[maybe_unused]] const auto kStartTouched = processStart();

bool writeAll(int fd, std::string_view data, int& err) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void reportWriteFailure(const std::string& err) {
  std::string line = "Failed to write to log, " + err + "\n";
  int ignored = 0;
  writeAll(STDERR_FILENO, line, ignored);
}

void emitLocked(const RecordView& r) {
  if (capture != nullptr) {
    CapturedRecord c{r.level, std::string(r.message), {}};
    c.fields.reserve(r.fields.size());
    for (const Field& f : r.fields) c.fields.push_back({std::string(f.key), f.value.kind(), valueText(f.value)});
    capture->add(std::move(c));
    return;
  }
  if (phase == Phase::Configured) {
    std::string line = formatLine(r);
    int err = 0;
    if (!writeAll(STDOUT_FILENO, line, err)) reportWriteFailure(std::string("write /dev/stdout: ") + std::strerror(err));
    if (fileWriter != nullptr) {
      utils::Error e = fileWriter->Write(line);
      if (e) reportWriteFailure(e.text());
    }
    return;
  }
  bool withTime = phase == Phase::StartupDefaults;
  std::string line;
  if (::isatty(STDERR_FILENO)) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - processStart());
    line = formatConsoleColored(r, withTime, static_cast<long>(secs.count()));
  } else {
    line = formatConsole(r, withTime);
  }
  int err = 0;
  if (!writeAll(STDERR_FILENO, line, err)) reportWriteFailure(std::strerror(err));
}

}  // namespace

std::string_view levelName(Level level) {
  switch (level) {
    case Level::Panic: return "panic";
    case Level::Fatal: return "fatal";
    case Level::Error: return "error";
    case Level::Warn: return "warning";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Trace: return "trace";
  }
  return "unknown";
}

Time Time::Now() {
  Time t;
  t.wall = std::chrono::system_clock::now();
  t.hasMonotonic = true;
  t.monotonic = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - processStart());
  return t;
}

void write(Level level, std::string_view message, const char* file, int line, Fields fields) {
  RecordView r;
  r.level = level;
  r.message = message;
  r.fields = std::span<const Field>(fields.begin(), fields.size());
  r.time = std::chrono::system_clock::now();
  std::lock_guard lock(mu);
  if (phase == Phase::Configured) {
    r.file = file;
    r.line = line;
  }
  emitLocked(r);
}

void InitDefaultLog() {
  Init(nullptr, "info");
  std::lock_guard lock(mu);
  phase = Phase::Console;
}

void Init(Writer* writer, std::string_view levelText) {
  if (writer != nullptr) {
    std::lock_guard lock(mu);
    fileWriter = writer;
    phase = Phase::Configured;
  }
  std::string lower(levelText);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "debug") {
    setLevel(Level::Debug);
  } else if (lower == "info") {
    setLevel(Level::Info);
  } else if (lower == "warn") {
    setLevel(Level::Warn);
  } else {
    setLevel(Level::Warn);
    LOG_WARN("unknown log level: " + lower + ", use default level: warn");
    LOG_WARN("support level is [debug,info,warn]");
  }
}

void LogOutput(std::string_view text, const char* file, int line) {
  int ignored = 0;
  writeAll(STDOUT_FILENO, text, ignored);
  if (enabled(Level::Info)) write(Level::Info, text, file, line);
}

void ResetForTesting() {
  std::lock_guard lock(mu);
  phase = Phase::Console;
  fileWriter = nullptr;
}

Level level() { return static_cast<Level>(detail::currentLevel.load(std::memory_order_relaxed)); }

void setLevel(Level l) { detail::currentLevel.store(static_cast<int>(l), std::memory_order_relaxed); }

// Capture lives here so it can share the logger's lock.
const CapturedField* CapturedRecord::field(std::string_view key) const {
  for (const auto& f : fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

std::string CapturedRecord::text(std::string_view key) const {
  const CapturedField* f = field(key);
  return f ? f->text : std::string();
}

Capture::Capture(Level l) : previous_(level()) {
  std::lock_guard lock(mu);
  capture = this;
  setLevel(l);
}

Capture::~Capture() {
  std::lock_guard lock(mu);
  capture = nullptr;
  setLevel(previous_);
}

void Capture::add(CapturedRecord r) {
  std::lock_guard lock(mu_);
  records_.push_back(std::move(r));
}

std::vector<CapturedRecord> Capture::records() const {
  std::lock_guard lock(mu_);
  return records_;
}

std::vector<CapturedRecord> Capture::find(std::string_view message) const {
  std::lock_guard lock(mu_);
  std::vector<CapturedRecord> out;
  for (const auto& r : records_) {
    if (r.message == message) out.push_back(r);
  }
  return out;
}

std::vector<std::string> Capture::messages() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& r : records_) out.push_back(r.message);
  return out;
}

void Capture::clear() {
  std::lock_guard lock(mu_);
  records_.clear();
}

}  // namespace corvane::logger
