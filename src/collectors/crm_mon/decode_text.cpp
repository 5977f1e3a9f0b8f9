/*
 * Locates the root element of an XML text and converts attribute texts to typed values. scanProlog
 * walks from one '<' to the next, has the text in between and any XML declaration checked, and
 * stops at the first tag that opens an element. The converters work apart from it: each settles
 * the empty text first, then trims and matches what remains, and writes its result only on
 * success. No parsing state outlives a call, and the views passed around point into the caller's
 * buffer.
 */
#include "collectors/crm_mon/decode_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "utils/utf8.h"

namespace corvane::collectors::crm_mon::parsetext {

namespace {

// Byte length of the white-space character that ends `s`, or 0.
std::size_t trailingSpace(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char last = static_cast<unsigned char>(s.back());
  if (last == ' ' || (last >= '\t' && last <= '\r')) return 1;
  // The multi-byte spaces as UTF-8 bytes, such as C2 A0 for the no-break space U+00A0.
  static constexpr std::string_view wide[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto w : wide)
    if (s.ends_with(w)) return w.size();
  // U+2000 to U+200A.
  if (s.size() >= 3 && s.substr(s.size() - 3, 2) == "\xE2\x80" && last >= 0x80 && last <= 0x8A) return 3;
  return 0;
}

std::size_t leadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char first = static_cast<unsigned char>(s.front());
  if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
  // Bytes below C2 cannot start a multi-byte character: they are ASCII, tested above, or
  // continuation bytes and overlong leads.
  if (first < 0xC2) return 0;
  // A multi-byte character is a space exactly when it is one as a suffix of itself.
  std::size_t len = first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  if (s.size() < len) return 0;
  // The length must match too: for the malformed pair C3 20 the suffix test finds a one-byte
  // space, which does not make the pair a space.
  return trailingSpace(s.substr(0, len)) == len ? len : 0;
}

// The sizes are compared first because std::equal reads as many bytes of `b` as `a` has.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For a syntactically valid decimal that does not fit a double: true when
// it is too small (rounds to zero) rather than too large.
bool belowRange(std::string_view digits) {
  // Only the power of ten of the first non-zero digit matters, since a value outside the double
  // range lies far from 1. 1e-400 gives 0 - 400, too small; 1e400 gives 0 + 400, too large.
  auto e = digits.find_first_of("eE");
  std::string_view mantissa = digits.substr(0, e);
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view ex = digits.substr(e + 1);
    bool negative = !ex.empty() && ex.front() == '-';
    // from_chars takes no leading '+', so the sign is removed here and applied by hand.
    if (!ex.empty() && (ex.front() == '+' || ex.front() == '-')) ex.remove_prefix(1);
    auto [p, ec] = std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
    if (ec == std::errc::result_out_of_range) return negative;
    if (negative) exponent = -exponent;
  }
  auto dot = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, dot);
  auto firstWhole = whole.find_first_not_of('0');
  // In 123.4 the first digit stands for 10^2, so 3 - 0 - 1 = 2 is added to the exponent. Leading
  // zeros do not count.
  if (firstWhole != std::string_view::npos)
    return static_cast<std::int64_t>(whole.size() - firstWhole - 1) + exponent < 0;
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : mantissa.substr(dot + 1);
  auto firstFraction = fraction.find_first_not_of('0');
  // In 0.005 the first non-zero digit has index 2 in the fraction and stands for 10^-3.
  return -static_cast<std::int64_t>(firstFraction + 1) + exponent < 0;
}

// Takes the name between '&' and ';'. Besides the five predefined entities it accepts character
// references with at least one digit: #65 and #x41 pass, # and #x do not.
bool isReference(std::string_view name) {
  if (name == "amp" || name == "lt" || name == "gt" || name == "apos" || name == "quot") return true;
  if (name.size() < 2 || name[0] != '#') return false;
  if (name[1] == 'x') {
    return name.size() > 2 && std::all_of(name.begin() + 2, name.end(), [](char c) {
             return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
  }
  return std::all_of(name.begin() + 1, name.end(), isDigit);
}

// `text` must be a view into `data`, because the line number is counted from the start of `data`
// up to the ampersand's address.
utils::Error checkText(std::string_view text, std::string_view data) {
  if (!utils::ValidUtf8(text)) return utils::Error::New("invalid UTF-8 before the root element");
  for (auto amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', amp + 1)) {
    auto semi = text.find(';', amp);
    // Without a ';' the name runs to the end of the text; the message cuts it to 64 bytes.
    std::string_view name = semi == std::string_view::npos ? text.substr(amp + 1) : text.substr(amp + 1, semi - amp - 1);
    if (semi == std::string_view::npos || !isReference(name)) {
      // One-based for the reader of the message, unlike Prolog::lines.
      int line = 1 + static_cast<int>(std::count(data.data(), text.data() + amp, '\n'));
      return utils::Error::New("undefined entity \"&" + std::string(name.substr(0, 64)) + ";\" at line " +
                               std::to_string(line));
    }
  }
  return {};
}

// The value of pseudo-attribute `name` of an XML declaration, if given.
std::optional<std::string_view> pseudoAttribute(std::string_view body, std::string_view name) {
  for (auto at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1)) {
    // A match must open the body or follow white space, so that "version" is not found inside a
    // longer name such as "xversion".
    if (at > 0 && !std::isspace(static_cast<unsigned char>(body[at - 1]))) continue;
    auto i = body.find_first_not_of(" \t\r\n", at + name.size());
    if (i == std::string_view::npos || body[i] != '=') continue;
    i = body.find_first_not_of(" \t\r\n", i + 1);
    if (i == std::string_view::npos || (body[i] != '"' && body[i] != '\'')) continue;
    // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
    auto close = body.find(body[i], i + 1);
    if (close == std::string_view::npos) continue;
    return body.substr(i + 1, close - i - 1);
  }
  return std::nullopt;
}

// A pseudo-attribute that is not given passes. The version must match exactly, the encoding in any
// case.
utils::Error checkDeclaration(std::string_view body) {
  if (auto version = pseudoAttribute(body, "version"); version && *version != "1.0")
    return utils::Error::New("unsupported XML version \"" + std::string(*version) + "\"");
  if (auto encoding = pseudoAttribute(body, "encoding"); encoding && !equalsIgnoreCase(*encoding, "utf-8"))
    return utils::Error::New("unsupported XML encoding \"" + std::string(*encoding) +
                             "\": only UTF-8 is accepted");
  return {};
}

// Index just past the '>' that closes the markup declaration opened at `at`
// ("<!DOCTYPE ..." with its internal subset), or npos.
std::size_t skipDirective(std::string_view d, std::size_t at) {
  // Counts open '<', beginning with the directive's own. In <!DOCTYPE a [<!ENTITY b "x>y">]> it
  // rises to 2 at the entity, the quoted '>' is ignored, and the last '>' brings it to 0.
  int depth = 1;
  char quote = 0;
  for (std::size_t i = at + 2; i < d.size(); ++i) {
    char c = d[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (d.substr(i).starts_with("<!--")) {
      // Comments are jumped over whole, since an apostrophe or '>' in one would upset the quote
      // and depth tracking.
      auto end = d.find("-->", i + 4);
      if (end == std::string_view::npos) return end;
      // Lands on the comment's '>', which the loop's increment then passes.
      i = end + 2;
    } else if (c == '<') {
      ++depth;
    } else if (c == '>' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

const utils::Error& eofError() {
  static const utils::Error err = utils::Error::New("unexpected EOF before the root element");
  return err;
}

}  // namespace

utils::Result<Prolog> scanProlog(std::string_view d) {
  std::size_t i = 0;
  while (true) {
    // `i` is where the last skipped construct ended. Each turn handles the text from there to the
    // next '<' and the construct that begins at it.
    std::size_t lt = d.find('<', i);
    std::string_view text = d.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i);
    // Comes before the end-of-input test, so a bad entity in input without any '<' is reported as
    // such and not as EOF.
    if (auto err = checkText(text, d)) return {{}, err};
    if (lt == std::string_view::npos) return {{}, eofError()};
    std::string_view rest = d.substr(lt);
    std::size_t next = std::string_view::npos;
    if (rest.starts_with("<?")) {
      auto end = d.find("?>", lt + 2);
      if (end == std::string_view::npos) return {{}, eofError()};
      std::string_view body = d.substr(lt + 2, end - lt - 2);
      // With no white space the whole body is the target, as in <?xml?>; a space right after <?
      // leaves it empty.
      std::string_view target = body.substr(0, body.find_first_of(" \t\r\n"));
      if (target.empty()) return {{}, utils::Error::New("expected target name after <?")};
      if (target == "xml")
        if (auto err = checkDeclaration(body.substr(target.size()))) return {{}, err};
      next = end + 2;
    } else if (rest.starts_with("<!--")) {
      // Searching from behind the opener keeps <!--> from counting as a closed comment.
      auto end = d.find("-->", lt + 4);
      next = end == std::string_view::npos ? end : end + 3;
    } else if (rest.starts_with("<![CDATA[")) {
      auto end = d.find("]]>", lt + 9);
      next = end == std::string_view::npos ? end : end + 3;
    } else if (rest.starts_with("<!")) {
      // Comments and CDATA sections also begin with <! and are matched before this, because their
      // content need not balance quotes or angle brackets.
      next = skipDirective(d, lt);
    } else if (rest.starts_with("</")) {
      return {{}, utils::Error::New("unexpected end element before the root element")};
    } else {
      // The column counts bytes since the last line end: in "a\n  <r>" the '<' is at offset 4 and
      // the line end at 1, giving column 2 and one line.
      auto lineStart = d.substr(0, lt).rfind('\n');
      int column = static_cast<int>(lineStart == std::string_view::npos ? lt : lt - lineStart - 1);
      return {Prolog{lt, static_cast<int>(std::count(d.begin(), d.begin() + lt, '\n')), column}, {}};
    }
    if (next == std::string_view::npos) return {{}, eofError()};
    i = next;
  }
}

// Removes one character per step, so mixed runs of ASCII and wide spaces go too. A text of nothing
// but white space becomes empty.
std::string_view trimSpace(std::string_view s) {
  while (auto n = leadingSpace(s)) s.remove_prefix(n);
  while (auto n = trailingSpace(s)) s.remove_suffix(n);
  return s;
}

bool parseBool(std::string_view text, bool& out) {
  // Tested before trimming: an empty text is false, while one of only spaces matches no word below
  // and fails.
  if (text.empty()) {
    out = false;
    return true;
  }
  std::string_view t = trimSpace(text);
  // Case is not folded: True and TRUE pass, tRUE does not.
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") {
    out = true;
    return true;
  }
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") {
    out = false;
    return true;
  }
  return false;
}

bool parsePacemakerBool(std::string_view text, bool& out) {
  if (text.empty()) {
    out = false;
    return true;
  }
  const std::string_view t = trimSpace(text);
  const auto either = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
      // Only the text is lowered, so the listed words must be lower case. Both ranges are bounded,
      // so "ye" does not match "yes".
      return std::equal(t.begin(), t.end(), w.begin(), w.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    });
  };
  if (either({"true", "on", "yes", "y", "1"})) {
    out = true;
    return true;
  }
  if (either({"false", "off", "no", "n", "0"})) {
    out = false;
    return true;
  }
  return false;
}

bool parseFloat(std::string_view text, double& out) {
  if (text.empty()) {
    out = 0;
    return true;
  }
  std::string_view t = trimSpace(text);
  bool negative = false;
  std::string_view body = t;
  // The sign is taken off here because from_chars accepts no '+'.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equalsIgnoreCase(body, "inf") || equalsIgnoreCase(body, "infinity")) {
    out = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  // Equal sizes mean that no sign was removed, so a signed nan is rejected.
  if (body.size() == t.size() && equalsIgnoreCase(body, "nan")) {
    out = std::nan("");
    return true;
  }
  // Keeps a second sign, as in "+-5", and from_chars' own spellings of infinity and nan from
  // reaching it.
  if (body.empty() || !(isDigit(body.front()) || body.front() == '.')) return false;
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Also holds for out-of-range numbers, where `ptr` still marks the end of the number. "0x10"
  // stops after the 0 and fails.
  if (ptr != body.data() + body.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    if (!belowRange(body)) return false;
    value = 0;
  } else if (ec != std::errc{}) {
    return false;
  }
  // The sign survives rounding to zero: -1e-400 becomes -0.0.
  out = negative ? -value : value;
  return true;
}

bool parseInt(std::string_view text, std::int64_t& out) {
  if (text.empty()) {
    out = 0;
    return true;
  }
  std::string_view t = trimSpace(text);
  std::string_view digits = t;
  // A '+' is dropped from both views, as from_chars rejects it. A '-' stays in `t`, so that the
  // lowest 64-bit value can be read.
  if (!t.empty() && t.front() == '+') t = digits = t.substr(1);
  else if (!t.empty() && t.front() == '-') digits = t.substr(1);
  // Stops "+-5": once the '+' is gone, `digits` begins with '-'.
  if (digits.empty() || !isDigit(digits.front())) return false;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc{} || ptr != t.data() + t.size()) return false;
  out = value;
  return true;
}

}  // namespace corvane::collectors::crm_mon::parsetext
