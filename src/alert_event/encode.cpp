#include "alert_event/encode.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "alert_event/wire.h"
#include "utils/utf8.h"

namespace corvane::alert_event {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kVariablePrefix = "CRM_alert_";

std::string EscapeValue(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  while (!raw.empty()) {
    const auto c = static_cast<unsigned char>(raw.front());
    if (c >= 0x80) {
      const utils::Utf8Char ch = utils::DecodeUtf8(raw);
      if (ch.size == 0) {
        out += kReplacement;
        raw.remove_prefix(1);
      } else {
        out.append(raw.substr(0, ch.size));
        raw.remove_prefix(ch.size);
      }
      continue;
    }
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      out.push_back(' ');
    } else {
      out.push_back(static_cast<char>(c));
    }
    raw.remove_prefix(1);
  }
  return out;
}

// The longest prefix of an escaped value no longer than `limit` that ends
// between two characters: not inside a UTF-8 sequence nor an escape.
std::size_t CutPoint(std::string_view escaped, std::size_t limit) {
  if (limit >= escaped.size()) return escaped.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(escaped[cut]) & 0xC0) == 0x80) --cut;
  std::size_t backslashes = 0;
  while (backslashes < cut && escaped[cut - 1 - backslashes] == '\\') ++backslashes;
  if (backslashes % 2 == 1) --cut;
  return cut;
}

// Every field's name, '=' and line end, with the header: what is left of a
// message for the values.
constexpr std::size_t FixedBytes() {
  std::size_t n = kHeader.size() + 1;
  for (std::string_view name : kFields) n += name.size() + 2;
  return n;
}
static_assert(FixedBytes() < kMaxMessageBytes, "every field fits with some of its value");

// The largest length that every value can be cut to so that all of them
// take at most `budget` bytes together.
std::size_t CommonCap(const std::vector<std::string>& values, std::size_t budget) {
  std::size_t low = 0;
  std::size_t high = 0;
  for (const auto& v : values) high = std::max(high, v.size());
  while (low < high) {
    const std::size_t cap = low + (high - low + 1) / 2;
    std::size_t total = 0;
    for (const auto& v : values) total += std::min(v.size(), cap);
    if (total <= budget) {
      low = cap;
    } else {
      high = cap - 1;
    }
  }
  return low;
}

}  // namespace

std::optional<std::string_view> FromEnvironment(std::string_view name) {
  std::string variable(kVariablePrefix);
  variable += name;
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

std::string EncodeEvent(const FieldLookup& lookup) {
  std::vector<std::string_view> names;
  std::vector<std::string> values;
  // The header's line and every field's "name=" and line end.
  std::size_t fixed = kHeader.size() + 1;
  for (std::string_view name : kFields) {
    const std::optional<std::string_view> raw = lookup(name);
    if (!raw) continue;
    names.push_back(name);
    values.push_back(EscapeValue(*raw));
    fixed += name.size() + 2;
  }
  std::size_t total = fixed;
  for (const auto& v : values) total += v.size();
  if (total > kMaxMessageBytes) {
    const std::size_t cap = CommonCap(values, kMaxMessageBytes - fixed);
    for (auto& v : values) v.resize(CutPoint(v, cap));
  }

  std::string message(kHeader);
  message.push_back('\n');
  for (std::size_t i = 0; i < names.size(); ++i) {
    message += names[i];
    message.push_back('=');
    message += values[i];
    message.push_back('\n');
  }
  return message;
}

}  // namespace corvane::alert_event
