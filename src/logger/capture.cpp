/*
 * Copies each record it is sent into a list of its own and hands out copies of that list, so
 * results stay valid after clear() or further logging. One mutex guards the list, so tasks may log
 * while a test reads. The constructor registers the sink and sets the logger's level; the
 * destructor undoes both.
 */
#include "logger/capture.h"

#include "logger/format.h"

namespace corvane::logger {

const CapturedField* CapturedRecord::field(std::string_view key) const {
  for (const auto& f : fields) {
    // The first of several fields with the same key wins.
    if (f.key == key) return &f;
  }
  return nullptr;
}

std::string CapturedRecord::text(std::string_view key) const {
  const CapturedField* f = field(key);
  return f ? f->text : std::string();
}

// `previous_` is read before setLevel changes the level. Nested captures must end in reverse order
// for the first level to come back.
Capture::Capture(Level l) : previous_(level()) {
  AddSink(*this);
  setLevel(l);
}

Capture::~Capture() {
  RemoveSink(*this);
  setLevel(previous_);
}

void Capture::log(const RecordView& r) {
  // Built before the lock is taken, so formatting values does not hold up other tasks.
  CapturedRecord c{r.level, std::string(r.message), {}};
  c.fields.reserve(r.fields.size());
  for (const Field& f : r.fields) c.fields.push_back({std::string(f.key), f.value.kind(), valueText(f.value)});
  std::lock_guard lock(mu_);
  records_.push_back(std::move(c));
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
