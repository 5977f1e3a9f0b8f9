/*
 * Turns a log record into one line of text, in three layouts: plain key=value, coloured for a
 * terminal, and the bracketed line of formatLine. Values take the same path in each: valueText
 * gives the typed value its plain form, clipped shortens an overlong one, and appendEscaped
 * replaces characters that would break or hide part of the line. The two console layouts also
 * quote values that need it and sort fields by key, while formatLine quotes nothing, keeps the
 * call's order and leaves some kinds out. The functions share no state.
 */
#include "logger/format.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "utils/duration_text.h"
#include "utils/float_text.h"
#include "utils/time_text.h"
#include "utils/utf8.h"

namespace corvane::logger {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string floatText(double v) {
  std::string out;
  utils::AppendFloat(out, v, utils::NegativeZero::Signed);
  return out;
}

std::string mapValueText(const MapValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        // The types with a text form of their own must be picked out first: std::to_string would
        // turn true into "1". What is left goes to std::to_string as a number.
        if constexpr (std::is_same_v<T, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          return floatText(x);
        } else {
          return std::to_string(x);
        }
      },
      v);
}

// "2006-01-02 15:04:05.999999999 -0700 MST" in the host's zone.
std::string timeText(const Time& t) {
  std::tm tm{};
  long nanos = 0;
  utils::SplitTime(t.wall, false, tm, nanos);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf);
  utils::AppendFraction(out, nanos);
  long off = tm.tm_gmtoff;
  // The sign is taken from `off` and the digits from its absolute value, so half an hour west,
  // -1800, gives "-0030" and keeps its minus although the hours are 0. An offset of -12600 gives
  // "-0330".
  long a = off < 0 ? -off : off;
  std::snprintf(buf, sizeof buf, " %c%02ld%02ld ", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  out += buf;
  out += (tm.tm_zone && *tm.tm_zone) ? tm.tm_zone : "UTC";
  // A monotonic reading is added as seconds with nine decimals: 1500000000 ns becomes "
  // m=+1.500000000". The sign is again written apart, so that -0.5 s does not lose it.
  if (t.hasMonotonic) {
    std::int64_t m = t.monotonic.count();
    std::uint64_t am = m < 0 ? static_cast<std::uint64_t>(-m) : static_cast<std::uint64_t>(m);
    std::snprintf(buf, sizeof buf, " m=%c%llu.%09llu", m < 0 ? '-' : '+',
                  static_cast<unsigned long long>(am / 1000000000ULL),
                  static_cast<unsigned long long>(am % 1000000000ULL));
    out += buf;
  }
  return out;
}

// True when a value can stand without quotes. Spaces, equals signs, quotes and non-ASCII bytes are
// not in the set, so such values get quoted. An empty value counts as bare and leaves nothing
// after the `=`.
bool bare(std::string_view s) {
  for (unsigned char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// Characters a terminal would not show: C1 controls, the no-break space,
// the soft hyphen, the line and paragraph separators and the byte order mark.
bool hidden(char32_t c) { return (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x2028 || c == 0x2029 || c == 0xFEFF; }

// Values from outside (paths, header values, user names, tool output) may be
// as long as a client likes: a line keeps their start and says what it left out.
constexpr std::size_t kMaxValue = 1024;

// `s` must be longer than kMaxValue, as the byte just past the cut is read. While that byte
// continues a UTF-8 character, the cut moves back, so no character is split: with a three-byte
// character at 1023 to 1025, 1023 bytes are kept, and a 2000-byte value ends in "...[977 bytes
// cut]".
std::string clipped(std::string_view s) {
  std::size_t keep = kMaxValue;
  while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;
  std::string out(s.substr(0, keep));
  out += "...[" + std::to_string(s.size() - keep) + " bytes cut]";
  return out;
}

// Control characters (a forged line break, a terminal escape) and
// invisible ones never reach a log line as they are. `quoting`: inside
// double quotes, which then are escaped too, as is the backslash.
void appendEscaped(std::string& out, std::string_view s, bool quoting) {
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const utils::Utf8Char ch = utils::DecodeUtf8(s.substr(i));
      // A byte that starts no valid character is shown in hex and only that one byte is skipped,
      // so decoding picks up again at the next valid character.
      if (ch.size == 0) {
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
        ++i;
        continue;
      }
      if (hidden(ch.code)) {
        // Four hex digits are enough, since hidden() accepts nothing above 0xFEFF.
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(ch.code));
        out += buf;
      } else {
        out.append(s.substr(i, ch.size));
      }
      i += ch.size;
      continue;
    }
    // Without surrounding quotes these two characters need no escape. Control characters still go
    // through the switch below.
    if (!quoting && (c == '"' || c == '\\')) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        // Control characters without a short escape, and DEL, are written in hex: the escape
        // character that starts a terminal sequence becomes `\x1b`.
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
}

void appendWholeValue(std::string& out, std::string_view text) {
  if (bare(text)) {
    out.append(text);
  } else {
    out.push_back('"');
    appendEscaped(out, text, true);
    out.push_back('"');
  }
}

// The limit applies to the raw bytes, before escaping, so a cut cannot fall inside an escape,
// though the written value may be longer than the limit. The note about the cut contains brackets
// and spaces, so a clipped value is always quoted.
void appendValue(std::string& out, std::string_view text) {
  if (text.size() > kMaxValue) return appendWholeValue(out, clipped(text));
  appendWholeValue(out, text);
}

void appendBare(std::string& out, std::string_view text) {
  if (text.size() > kMaxValue) return appendEscaped(out, clipped(text), false);
  appendEscaped(out, text, false);
}

void appendFieldValue(std::string& out, const Value& v);

// The pointers refer to the caller's fields, which must outlive the result. The stable sort keeps
// fields with equal keys in the order they were given.
std::vector<const Field*> sortedFields(std::span<const Field> fields) {
  std::vector<const Field*> v;
  v.reserve(fields.size());
  for (const Field& f : fields) v.push_back(&f);
  std::stable_sort(v.begin(), v.end(), [](const Field* a, const Field* b) { return a->key < b->key; });
  return v;
}

int colorOf(Level l) {
  switch (l) {
    case Level::Debug:
    case Level::Trace: return 37;
    case Level::Warn: return 33;
    case Level::Error:
    case Level::Fatal:
    case Level::Panic: return 31;
    case Level::Info: return 36;
  }
  // Reached only by a value outside the named levels, which gets the colour of Info.
  return 36;
}

}  // namespace

// The result is neither quoted nor escaped nor shortened; the line formatters do that on the whole
// text. A map or list holds brackets, so the console layouts quote it even when it is empty.
std::string valueText(const Value& v) {
  switch (v.kind()) {
    case Kind::Text: return std::string(v.text());
    case Kind::Int:
    case Kind::Int64: return std::to_string(v.integer());
    case Kind::Double: return floatText(v.real());
    case Kind::Bool: return v.boolean() ? "true" : "false";
    case Kind::Time: return timeText(v.time());
    case Kind::Duration: return utils::FormatDuration(std::chrono::nanoseconds(v.integer()));
    case Kind::Error: return v.error().text();
    case Kind::Map: {
      std::vector<const std::pair<std::string, MapValue>*> entries;
      for (const auto& e : v.map()) entries.push_back(&e);
      // Sorting by key makes maps with the same entries read the same whatever order they are held
      // in, as in `map[a:1 b:2]`. Only pointers are sorted, so no entry is copied.
      std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
      std::string out = "map[";
      bool first = true;
      for (const auto* e : entries) {
        if (!first) out.push_back(' ');
        first = false;
        out += e->first;
        out.push_back(':');
        out += mapValueText(e->second);
      }
      out.push_back(']');
      return out;
    }
    case Kind::List: {
      std::string out = "[";
      bool first = true;
      for (const auto& s : v.list()) {
        if (!first) out.push_back(' ');
        first = false;
        out += s;
      }
      out.push_back(']');
      return out;
    }
  }
  return {};
}

namespace {
void appendFieldValue(std::string& out, const Value& v) {
  // Text goes straight to appendValue, without the string that valueText would create.
  if (v.kind() == Kind::Text) {
    appendValue(out, v.text());
  } else {
    appendValue(out, valueText(v));
  }
}
}  // namespace

// A message "disk full" with a field path=/tmp gives `msg="disk full" path=/tmp` after the level.
// The time holds colons, so it comes out quoted.
std::string formatConsole(const RecordView& r, bool withTime) {
  std::string out;
  out.reserve(128);
  if (withTime) {
    out += "time=";
    appendValue(out, utils::FormatRFC3339Local(r.time, false));
    out.push_back(' ');
  }
  out += "level=";
  out += levelName(r.level);
  if (!r.message.empty()) {
    out += " msg=";
    appendValue(out, r.message);
  }
  for (const Field* f : sortedFields(r.fields)) {
    out.push_back(' ');
    out.append(f->key);
    out.push_back('=');
    appendFieldValue(out, f->value);
  }
  out.push_back('\n');
  return out;
}

std::string formatConsoleColored(const RecordView& r, bool withTime, long secondsSinceStart) {
  int color = colorOf(r.level);
  // Cut to four letters so that the columns after it line up, and so that the name fits into `buf`
  // with its colour codes.
  std::string level = upper(levelName(r.level)).substr(0, 4);
  char buf[64];
  std::string out;
  std::snprintf(buf, sizeof buf, "\x1b[%dm%s\x1b[0m", color, level.c_str());
  out += buf;
  if (withTime) {
    // Padded with zeros to four digits, 7 giving "[0007]"; larger numbers simply widen the column.
    std::snprintf(buf, sizeof buf, "[%04ld]", secondsSinceStart);
    out += buf;
  }
  out.push_back(' ');
  appendBare(out, r.message);
  // Pads short messages so that the fields start in one column: 10 bytes get 34 spaces. The test
  // keeps the unsigned subtraction from wrapping round on longer ones. Raw bytes are counted, so
  // escapes or multi-byte characters shift the column.
  if (r.message.size() < 44) out.append(44 - r.message.size(), ' ');
  for (const Field* f : sortedFields(r.fields)) {
    std::snprintf(buf, sizeof buf, " \x1b[%dm", color);
    out += buf;
    out.append(f->key);
    // The colour is reset before the equals sign, so only the key is coloured.
    out += "\x1b[0m=";
    appendFieldValue(out, f->value);
  }
  out.push_back('\n');
  return out;
}

std::string formatLine(const RecordView& r) {
  std::string out;
  out.reserve(160 + r.message.size());
  out.push_back('[');
  out += upper(levelName(r.level));
  out += "] ";
  out += utils::FormatRFC3339Local(r.time, true);
  out += "  ";
  // A record without a source file gets no brackets at all, just the colon.
  if (r.file != nullptr) {
    out.push_back('[');
    out += r.file;
    out.push_back(':');
    out += std::to_string(r.line);
    out.push_back(']');
  }
  out += ": ";
  for (const Field& f : r.fields) {
    switch (f.value.kind()) {
      case Kind::Text:
      case Kind::Int:
      case Kind::Bool:
      case Kind::Time:
      // An error line says why, too.
      case Kind::Error:
        out.append(f.key);
        out.push_back('=');
        if (f.value.kind() == Kind::Text) {
          appendBare(out, f.value.text());
        } else {
          appendBare(out, valueText(f.value));
        }
        out.push_back(' ');
        break;
      // Int64, Double, Duration, Map and List fields do not appear in this layout.
      default: break;
    }
  }
  // Every field ends in a space and so does the colon above, so two spaces stand before the
  // message with or without fields.
  out.push_back(' ');
  appendBare(out, r.message);
  out.push_back('\n');
  return out;
}

}  // namespace corvane::logger
