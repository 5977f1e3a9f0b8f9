// The process-wide leveled, structured logger.
//
// Call sites use the LOG_* macros so that a record below the current level
// costs one atomic load: the message and the fields are not even evaluated.
//
//   LOG_DEBUG("Processing node", {{"node_index", i}, {"node_name", name}});
//   LOG_INFO("Server setup completed successfully");
//
// A field's kind is its C++ type; the formats decide what to print from it:
//   text            const char*, std::string, std::string_view
//   integer         int
//   64-bit integer  std::int64_t (long / long long)
//   floating point  double (float)
//   boolean         bool
//   point in time   logger::Time
//   duration        any std::chrono::duration
//   error           utils::Error
//   map             logger::Map
//   list            logger::List
// Unsigned integers are refused at compile time: say which kind is meant.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "utils/error.h"

namespace corvane::logger {

enum class Level : int { Panic = 0, Fatal = 1, Error = 2, Warn = 3, Info = 4, Debug = 5, Trace = 6 };

// "panic", "fatal", "error", "warning", "info", "debug", "trace"; "unknown" otherwise.
std::string_view levelName(Level level);

// A point in time. One read from the running clock also carries the
// process's monotonic reading, which the line format shows as "m=±s.nnnnnnnnn".
struct Time {
  std::chrono::system_clock::time_point wall{};
  bool hasMonotonic = false;
  std::chrono::nanoseconds monotonic{0};  // since process start

  static Time Now();
  static Time At(std::chrono::system_clock::time_point t) { return Time{t, false, {}}; }
};

// Scalar values that a map field may hold.
using MapValue = std::variant<std::string, int, std::int64_t, double, bool>;
// A map field; printed with its keys sorted.
using Map = std::vector<std::pair<std::string, MapValue>>;
// A list-of-texts field.
using List = std::vector<std::string>;

enum class Kind { Text, Int, Int64, Double, Bool, Time, Duration, Error, Map, List };

// One field value. It may refer to the caller's objects: it lives only for
// the logging call it is built in.
class Value {
 public:
  Value(const char* s) : kind_(Kind::Text), text_(s) {}
  Value(const std::string& s) : kind_(Kind::Text), text_(s) {}
  Value(std::string_view s) : kind_(Kind::Text), text_(s) {}
  Value(int v) : kind_(Kind::Int), i64_(v) {}
  Value(long v) : kind_(Kind::Int64), i64_(v) {}
  Value(long long v) : kind_(Kind::Int64), i64_(v) {}
  Value(double v) : kind_(Kind::Double), dbl_(v) {}
  Value(float v) : kind_(Kind::Double), dbl_(v) {}
  Value(bool v) : kind_(Kind::Bool), bool_(v) {}
  Value(const Time& t) : kind_(Kind::Time), time_(t) {}
  template <typename Rep, typename Period>
  Value(std::chrono::duration<Rep, Period> d)
      : kind_(Kind::Duration), i64_(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) {}
  Value(const utils::Error& e) : kind_(Kind::Error), err_(&e) {}
  Value(const Map& m) : kind_(Kind::Map), map_(&m) {}
  Value(const List& l) : kind_(Kind::List), list_(&l) {}

  Value(unsigned) = delete;
  Value(unsigned long) = delete;
  Value(unsigned long long) = delete;
  Value(char) = delete;
  Value(std::nullptr_t) = delete;

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  std::int64_t integer() const { return i64_; }  // Int, Int64, Duration (ns)
  double real() const { return dbl_; }
  bool boolean() const { return bool_; }
  const Time& time() const { return time_; }
  const utils::Error& error() const { return *err_; }
  const Map& map() const { return *map_; }
  const List& list() const { return *list_; }

 private:
  Kind kind_;
  std::string_view text_{};
  std::int64_t i64_ = 0;
  double dbl_ = 0;
  bool bool_ = false;
  Time time_{};
  const utils::Error* err_ = nullptr;
  const Map* map_ = nullptr;
  const List* list_ = nullptr;
};

struct Field {
  std::string_view key;
  Value value;
};

using Fields = std::initializer_list<Field>;

namespace detail {
extern std::atomic<int> currentLevel;
}

// True if a record at this level would be written now.
inline bool enabled(Level level) noexcept {
  return static_cast<int>(level) <= detail::currentLevel.load(std::memory_order_relaxed);
}

// Formats and writes one record under the logger's lock. Prefer the macros.
void write(Level level, std::string_view message, const char* file, int line, std::span<const Field> fields);
inline void write(Level level, std::string_view message, const char* file, int line, Fields fields = {}) {
  write(level, message, file, line, std::span<const Field>(fields.begin(), fields.size()));
}

// The rotating-file half of the configured output.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data` or returns why not.
  virtual utils::Error Write(std::string_view data) = 0;
  // Lets go of the open file, so the next write opens the path anew.
  virtual void Reopen() {}
};

// Console phase: console format without time, level info, output standard error.
void InitDefaultLog();

// With a writer: caller recording on, line format, output standard output then
// the writer. Then sets the level from `level` (debug, info, warn; anything
// else falls back to warn with two warnings). The writer must outlive logging.
void Init(Writer* writer, std::string_view level);

// Makes the configured writer open its file anew on the next record (after
// an external tool moved the file away). Does nothing without a writer.
void ReopenFile();

// Writes `text` to standard output unchanged (no line end added) and logs it at info.
// The caller's file and line come from the builtins rather than
// std::source_location, which clang 14 with libstdc++ does not provide.
void LogOutput(std::string_view text, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The same with the level given as a level.
void Init(Writer* writer, Level level);

// The level the command line names: "debug", "info", "warn" or "error";
// nothing for another text.
std::optional<Level> FlagLevel(std::string_view name);

// The current level.
Level level();
// Sets the level directly (tests and tools).
void setLevel(Level level);

// Back to the console phase with no file writer (tests only).
void ResetForTesting();

}  // namespace corvane::logger

#define LOG_AT(lvl, msg, ...)                                                            \
  do {                                                                                   \
    if (::corvane::logger::enabled(lvl))                                                 \
      ::corvane::logger::write(lvl, msg, __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

#define LOG_ERROR(msg, ...) LOG_AT(::corvane::logger::Level::Error, msg __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WARN(msg, ...) LOG_AT(::corvane::logger::Level::Warn, msg __VA_OPT__(, ) __VA_ARGS__)
#define LOG_INFO(msg, ...) LOG_AT(::corvane::logger::Level::Info, msg __VA_OPT__(, ) __VA_ARGS__)
#define LOG_DEBUG(msg, ...) LOG_AT(::corvane::logger::Level::Debug, msg __VA_OPT__(, ) __VA_ARGS__)
