/*
 * Turns the bytes of one message into field values, or into a single reason for refusal.
 * decodeMessage checks the whole text first, then the header, then takes the lines one at a time,
 * while the helpers look up names and undo escapes. A failed check returns through refused, which
 * drops the fields already read.
 */
#include "alert_event/decode.h"

#include <algorithm>

#include "utils/utf8.h"

namespace corvane::alert_event {

namespace {

// The position in kFields is also the slot in Message::values, so decoding and lookup must both go
// through it.
std::optional<std::size_t> fieldIndex(std::string_view name) {
  const auto* it = std::find(kFields.begin(), kFields.end(), name);
  if (it == kFields.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kFields.begin());
}

bool controlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7f;
}

// The value with its escapes undone; nullopt for a backslash that starts no escape.
std::optional<std::string> unescaped(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    // Steps onto the escaped character; a value that ends in a lone backslash has none.
    if (++i == raw.size()) return std::nullopt;
    if (raw[i] == '\\') {
      out += '\\';
    } else if (raw[i] == 'n') {
      out += '\n';
    } else {
      return std::nullopt;
    }
  }
  return out;
}

Decoded refused(std::string_view why) { return {{}, why}; }

}  // namespace

const std::string* Message::field(std::string_view name) const {
  const auto index = fieldIndex(name);
  if (!index || !values[*index]) return nullptr;
  return &*values[*index];
}

Decoded decodeMessage(std::string_view bytes) {
  if (bytes.size() > kMaxMessageBytes) return refused(reason::kOversized);
  // Bytes first: a line split is only meaningful in well-formed text.
  if (!utils::ValidUtf8(bytes)) return refused(reason::kEncoding);
  if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != '\n' && controlByte(c); })) {
    return refused(reason::kEncoding);
  }
  const std::size_t headerEnd = bytes.find('\n');
  if (headerEnd == std::string_view::npos || bytes.substr(0, headerEnd) != kHeader) return refused(reason::kHeader);

  Decoded out;
  std::string_view rest = bytes.substr(headerEnd + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // Every line ends in a newline: a message without its last one was cut.
    if (end == std::string_view::npos) return refused(reason::kField);
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    // The first '=' ends the name, so a value may hold more of them: desc=a=b gives desc the value
    // a=b.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return refused(reason::kField);
    const auto index = fieldIndex(line.substr(0, eq));
    // A slot already filled means a repeated name: a second rc= line refuses the message even when
    // both values are equal.
    if (!index || out.message.values[*index]) return refused(reason::kField);
    auto value = unescaped(line.substr(eq + 1));
    if (!value) return refused(reason::kEncoding);
    out.message.values[*index] = std::move(*value);
  }
  return out;
}

}  // namespace corvane::alert_event
