#include "collectors/sbd/reader_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "utils/read_file.h"

namespace corvane::collectors::sbd {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool keyStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool keyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A cursor over the file with the line it stands on, for the errors.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Every assignment in order; a later one replaces an earlier one.
  utils::Result<std::map<std::string, std::string>> assignments() {
    std::map<std::string, std::string> out;
    while (!done()) {
      skipBlanks();
      if (done()) break;
      if (peek() == '\n') {
        advance();
        continue;
      }
      if (peek() == '#' || peek() == ';') {
        skipLine();
        continue;
      }
      std::string key = readKey();
      if (key == "export" && (done() || blank(peek()))) {
        skipBlanks();
        key = readKey();
      }
      skipBlanks();
      if (key.empty() || done() || peek() != '=') return fail("not a variable assignment");
      advance();
      skipBlanks();
      auto value = readValue();
      if (value.err) return {{}, value.err};
      out[key] = std::move(value.value);
    }
    return {std::move(out), {}};
  }

 private:
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  void advance() {
    if (text_[at_++] == '\n') ++line_;
  }
  void skipBlanks() {
    while (!done() && blank(peek())) advance();
  }
  void skipLine() {
    while (!done() && peek() != '\n') advance();
  }

  std::string readKey() {
    std::string key;
    if (done() || !keyStart(peek())) return key;
    while (!done() && keyChar(peek())) key += text_[at_++];
    return key;
  }

  utils::Error error(int line, const std::string& what) const {
    return utils::Error::New("line " + std::to_string(line) + ": " + what);
  }
  utils::Result<std::map<std::string, std::string>> fail(const std::string& what) const {
    return {{}, error(line_, what)};
  }

  // A value as a shell reads it: unquoted, '…' or "…" pieces joined, up to
  // the end of the line or a comment; blanks inside are kept, trailing ones
  // dropped.
  utils::Result<std::string> readValue() {
    std::string value;
    std::string pendingBlanks;
    while (!done() && peek() != '\n') {
      const char c = peek();
      if (blank(c)) {
        pendingBlanks += c;
        advance();
        continue;
      }
      if (c == '#' && !pendingBlanks.empty()) {
        skipLine();
        break;
      }
      value += pendingBlanks;
      pendingBlanks.clear();
      if (c == '\'' || c == '"') {
        if (auto err = readQuoted(c, value)) return {{}, err};
      } else if (c == '\\') {
        advance();
        if (done()) break;
        // A backslash at the end of a line continues the value on the next.
        if (peek() != '\n') value += peek();
        advance();
      } else {
        value += c;
        advance();
      }
    }
    return {std::move(value), {}};
  }

  utils::Error readQuoted(char quote, std::string& value) {
    const int startLine = line_;
    advance();
    while (!done() && peek() != quote) {
      if (quote == '"' && peek() == '\\') {
        advance();
        if (done()) break;
        const char next = peek();
        if (next == '\n') {
          advance();
          continue;
        }
        if (next != '"' && next != '\\' && next != '$' && next != '`') value += '\\';
      }
      value += peek();
      advance();
    }
    if (done()) return error(startLine, std::string("unterminated ") + (quote == '"' ? "double" : "single") + " quote");
    advance();
    return {};
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
};

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// As sbd splits SBD_DEVICE: at ';', blanks around each path dropped, empty
// entries skipped; a path named twice counts once (its samples would clash).
std::vector<std::string> splitDevices(std::string_view value) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (begin <= value.size()) {
    std::size_t end = value.find(';', begin);
    if (end == std::string_view::npos) end = value.size();
    std::string_view entry = value.substr(begin, end - begin);
    while (!entry.empty() && isSpace(entry.front())) entry.remove_prefix(1);
    while (!entry.empty() && isSpace(entry.back())) entry.remove_suffix(1);
    if (!entry.empty() && std::find(out.begin(), out.end(), entry) == out.end()) out.emplace_back(entry);
    begin = end + 1;
  }
  return out;
}

}  // namespace

utils::Result<SbdConfig> parseSbdConfig(std::string_view text) {
  auto parsed = Scanner(text).assignments();
  if (parsed.err) return {{}, parsed.err};
  SbdConfig config;
  if (auto it = parsed.value.find("SBD_DEVICE"); it != parsed.value.end()) config.devices = splitDevices(it->second);
  if (auto it = parsed.value.find("SBD_WATCHDOG_TIMEOUT"); it != parsed.value.end() && !it->second.empty()) {
    const std::string& v = it->second;
    std::int64_t seconds = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
    if (ec != std::errc() || end != v.data() + v.size() || seconds < 0) {
      return {{}, utils::Error::New("SBD_WATCHDOG_TIMEOUT is not a number of seconds: \"" + v + "\"")};
    }
    config.watchdogTimeoutSeconds = seconds;
  }
  return {std::move(config), {}};
}

SbdConfigFile readSbdConfig(const std::string& path) {
  SbdConfigFile out;
  auto file = utils::readWholeFile(path);
  if (file.openFailed && file.errnum == ENOENT) return out;
  out.present = true;
  if (file.err) {
    out.err = file.err;
    return out;
  }
  auto parsed = parseSbdConfig(file.text);
  if (parsed.err) {
    out.err = utils::Error::Wrap("parse " + path, parsed.err);
    return out;
  }
  out.config = std::move(parsed.value);
  return out;
}

}  // namespace corvane::collectors::sbd
