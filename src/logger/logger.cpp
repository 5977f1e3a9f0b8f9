/*
 * Routes each log record to one current output sink and then to the added sinks, all under a
 * single mutex. The output starts as the start-up console and moves to the plain console or to the
 * configured sink as the setup calls run. The level is a separate atomic that the macros test
 * before they call `write`, so filtering takes no lock. The mutex is not recursive: code that
 * holds it, sinks included, must not log.
 */
#include "logger/logger.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "logger/output.h"
#include "utils/write_all.h"

namespace corvane::logger {

namespace detail {
// Constant-initialised, so records logged while other modules initialise see
// the start-up defaults.
std::atomic<int> currentLevel{static_cast<int>(Level::Info)};
}  // namespace detail

namespace {

// The phase's sinks and the current one are constant-initialised and guarded
// by `mu`, so it is safe to log from static initialisers.
std::mutex mu;
constinit ConsoleSink startupConsole{true};
constinit ConsoleSink console{false};
constinit LineSink configured;
Sink* output = &startupConsole;

// Never destroyed: other threads may still log while the process ends.
std::vector<Sink*>& addedSinks() {
  static auto* sinks = new std::vector<Sink*>();
  return *sinks;
}

// Read the start as early as possible.
[[maybe_unused]] const auto kStartTouched = processStart();

}  // namespace

// The first call fixes the start and later calls return the same instant, even when another
// module's static initialiser asks first.
std::chrono::steady_clock::time_point processStart() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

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
  // Reached only by a number cast to Level outside the enumerators.
  return "unknown";
}

Time Time::Now() {
  Time t;
  t.wall = std::chrono::system_clock::now();
  t.hasMonotonic = true;
  t.monotonic = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - processStart());
  return t;
}

// Does not test the level itself: a direct call writes whatever the current level is. The record
// only views the caller's message and fields, so a sink must copy what it keeps. The time is read
// before the lock, so waiting threads may be written slightly out of time order.
void write(Level level, std::string_view message, const char* file, int line, std::span<const Field> fields) {
  RecordView r;
  r.level = level;
  r.message = message;
  r.file = file;
  r.line = line;
  r.fields = fields;
  r.time = std::chrono::system_clock::now();
  std::lock_guard lock(mu);
  output->log(r);
  for (Sink* sink : addedSinks()) sink->log(r);
}

void AddSink(Sink& sink) {
  std::lock_guard lock(mu);
  addedSinks().push_back(&sink);
}

// Once this returns no `write` is still using the sink, so it may be destroyed. A sink added twice
// is removed entirely.
void RemoveSink(Sink& sink) {
  std::lock_guard lock(mu);
  auto& sinks = addedSinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), &sink), sinks.end());
}

void InitDefaultLog() {
  Init(nullptr, "info");
  std::lock_guard lock(mu);
  output = &console;
}

namespace {

// Null keeps the current output, so Init can change the level alone.
void useWriter(Writer* writer) {
  if (writer == nullptr) return;
  std::lock_guard lock(mu);
  configured.setFile(writer);
  output = &configured;
}

}  // namespace

void Init(Writer* writer, Level level) {
  useWriter(writer);
  setLevel(level);
}

std::optional<Level> FlagLevel(std::string_view name) {
  static constexpr std::pair<std::string_view, Level> names[] = {
      {"debug", Level::Debug}, {"info", Level::Info}, {"warn", Level::Warn}, {"error", Level::Error}};
  for (const auto& [text, level] : names) {
    if (text == name) return level;
  }
  return std::nullopt;
}

// Case is ignored here but not in FlagLevel: "INFO" sets info, while FlagLevel("INFO") gives
// nothing. "error" takes the fallback branch.
void Init(Writer* writer, std::string_view levelText) {
  useWriter(writer);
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
    // Set first, so that the two warnings pass the level test.
    setLevel(Level::Warn);
    LOG_WARN("unknown log level: " + lower + ", use default level: warn");
    LOG_WARN("support level is [debug,info,warn]");
  }
}

void ReopenFile() {
  std::lock_guard lock(mu);
  configured.reopenFile();
}

void LogOutput(std::string_view text, const char* file, int line) {
  utils::WriteAll(STDOUT_FILENO, text);
  // Calls `write` directly because LOG_INFO would record this line instead of the caller's.
  if (enabled(Level::Info)) write(Level::Info, text, file, line);
}

// Leaves the level and the added sinks as they are.
void ResetForTesting() {
  std::lock_guard lock(mu);
  output = &console;
  configured.setFile(nullptr);
}

Level level() { return static_cast<Level>(detail::currentLevel.load(std::memory_order_relaxed)); }

void setLevel(Level l) { detail::currentLevel.store(static_cast<int>(l), std::memory_order_relaxed); }

}  // namespace corvane::logger
