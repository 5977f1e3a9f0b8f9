// Capture: a sink that keeps every record in memory while it is alive, so
// tests can assert on levels, messages and typed fields.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "logger/logger.h"
#include "logger/sink.h"

namespace corvane::logger {

struct CapturedField {
  std::string key;
  Kind kind;
  // The value's ordinary text form, as the console format prints it before
  // quoting (errors by their text, maps as "map[k:v ...]", lists as "[a b]").
  std::string text;
};

struct CapturedRecord {
  Level level;
  std::string message;
  std::vector<CapturedField> fields;  // in the order given at the call site

  const CapturedField* field(std::string_view key) const;
  // The field's text form; empty if absent.
  std::string text(std::string_view key) const;
  bool has(std::string_view key) const { return field(key) != nullptr; }
};

class Capture final : public Sink {
 public:
  // Captures every record at or above `level` (the logger's level is set to
  // it for the capture's life and restored afterwards).
  explicit Capture(Level level = Level::Trace);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  void log(const RecordView& r) override;

  std::vector<CapturedRecord> records() const;
  // Records with exactly this message.
  std::vector<CapturedRecord> find(std::string_view message) const;
  // Messages in order.
  std::vector<std::string> messages() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<CapturedRecord> records_;
  Level previous_;
};

}  // namespace corvane::logger
