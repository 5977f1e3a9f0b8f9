/*
 * Splits the text of an environment file into variables, one character at a time.
 * parseEnvironmentFile turns away a NUL byte, then a fresh Parser walks the text: run feeds each
 * character to step, which moves between states and gathers key_ and value_, and push trims,
 * checks and stores the pair once a line end or the end of the text closes it. The first error
 * ends the walk and returns an empty map, so a caller never gets half a file.
 */
#include "collectors/sbd/env_file.h"

#include <cstddef>
#include <cstring>

#include "utils/utf8.h"

namespace corvane::collectors::sbd {

namespace {

// systemd's character classes for these files.
bool whitespace(char c) { return c != '\0' && std::strchr(" \t\n\r", c) != nullptr; }
// Either character ends a line, so "\r\n" ends it at '\r' and the '\n' is then skipped as a blank
// in PreKey.
bool newline(char c) { return c == '\n' || c == '\r'; }
bool commentStart(char c) { return c == '#' || c == ';'; }
// Unescaped inside double quotes; any other escaped character keeps its backslash.
bool needsEscape(char c) { return c != '\0' && std::strchr("\"\\`$", c) != nullptr; }

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// A name the service manager keeps: letters, digits and '_', not starting with a digit.
bool variableName(std::string_view key) {
  if (key.empty() || asciiDigit(key.front())) return false;
  for (char c : key) {
    if (!asciiLetter(c) && !asciiDigit(c) && c != '_') return false;
  }
  return true;
}

// systemd's UTF-8: well-formed, and no noncharacter (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF).
bool systemdUtf8(std::string_view s) {
  while (!s.empty()) {
    const utils::Utf8Char ch = utils::DecodeUtf8(s);
    // Size 0 marks bytes that do not decode; going on would loop for ever, as nothing would be
    // removed from s.
    if (ch.size == 0) return false;
    // The mask drops the lowest bit and the plane, so U+1FFFE and U+1FFFF both give 0xFFFE.
    if ((ch.code >= 0xFDD0 && ch.code <= 0xFDEF) || (ch.code & 0xFFFE) == 0xFFFE) return false;
    s.remove_prefix(ch.size);
  }
  return true;
}

utils::Error atLine(int line, const std::string& what) {
  return utils::Error::New("line " + std::to_string(line) + ": " + what);
}

// load_env_file's states, one per kind of character run.
enum class State {
  PreKey,
  Key,
  PreValue,
  Value,
  ValueEscape,
  SingleQuote,
  DoubleQuote,
  DoubleQuoteEscape,
  Comment,
  CommentEscape,
};

// Good for one text only: run moves vars_ out, and nothing sets the state and line counters back.
class Parser {
 public:
  utils::Result<std::map<std::string, std::string>> run(std::string_view text) {
    for (const char c : text) {
      if (auto err = step(c)) return {{}, err};
      // Counted after step, so a line end still belongs to the line it closes.
      if (c == '\n') ++line_;
    }
    switch (state_) {
      case State::SingleQuote:
        return {{}, atLine(quoteLine_, "unterminated single quote")};
      case State::DoubleQuote:
      case State::DoubleQuoteEscape:
        return {{}, atLine(quoteLine_, "unterminated double quote")};
      case State::PreValue:
      case State::Value:
      case State::ValueEscape:
        // The last line may lack a line end: "A=1" at the end of the text is stored here.
        if (auto err = push()) return {{}, err};
        break;
      default:
        break;
    }
    return {std::move(vars_), {}};
  }

 private:
  utils::Error step(char c) {
    switch (state_) {
      case State::PreKey:
        if (commentStart(c)) {
          state_ = State::Comment;
        } else if (!whitespace(c)) {
          state_ = State::Key;
          keyLine_ = line_;
          key_.assign(1, c);
          keyEnd_ = std::string::npos;
        }
        return {};
      case State::Key:
        if (newline(c)) {
          // No '=': not an assignment.
          state_ = State::PreKey;
        } else if (c == '=') {
          state_ = State::PreValue;
          value_.clear();
          valueEnd_ = std::string::npos;
        } else {
          // keyEnd_ is set at the first blank of a run and cleared by the next other character, so
          // inner blanks stay: for "KEY =" it is 3, and push cuts "KEY " to "KEY".
          if (!whitespace(c)) {
            keyEnd_ = std::string::npos;
          } else if (keyEnd_ == std::string::npos) {
            keyEnd_ = key_.size();
          }
          key_ += c;
        }
        return {};
      case State::PreValue:
        if (newline(c)) {
          state_ = State::PreKey;
          return push();
        }
        if (c == '\'') {
          state_ = State::SingleQuote;
          quoteLine_ = line_;
        } else if (c == '"') {
          state_ = State::DoubleQuote;
          quoteLine_ = line_;
        } else if (c == '\\') {
          state_ = State::ValueEscape;
        } else if (!whitespace(c)) {
          // Value leads back to PreValue only by way of a new key, so from here on quotes are
          // plain text: a"b" keeps both.
          state_ = State::Value;
          value_ += c;
        }
        return {};
      case State::Value:
        if (newline(c)) {
          state_ = State::PreKey;
          return push();
        }
        if (c == '\\') {
          state_ = State::ValueEscape;
          valueEnd_ = std::string::npos;
        } else {
          if (!whitespace(c)) {
            valueEnd_ = std::string::npos;
          } else if (valueEnd_ == std::string::npos) {
            valueEnd_ = value_.size();
          }
          value_ += c;
        }
        return {};
      case State::ValueEscape:
        state_ = State::Value;
        // An escaped line end joins the lines.
        if (!newline(c)) value_ += c;
        return {};
      case State::SingleQuote:
        if (c == '\'') {
          state_ = State::PreValue;
        } else {
          value_ += c;
        }
        return {};
      case State::DoubleQuote:
        if (c == '"') {
          state_ = State::PreValue;
        } else if (c == '\\') {
          state_ = State::DoubleQuoteEscape;
        } else {
          value_ += c;
        }
        return {};
      case State::DoubleQuoteEscape:
        state_ = State::DoubleQuote;
        // \$ gives $, \t stays as both characters, and a backslash before '\n' goes with it,
        // joining the lines.
        if (needsEscape(c)) {
          value_ += c;
        } else if (c != '\n') {
          value_ += '\\';
          value_ += c;
        }
        return {};
      case State::Comment:
        if (c == '\\') {
          state_ = State::CommentEscape;
        } else if (newline(c)) {
          state_ = State::PreKey;
        }
        return {};
      case State::CommentEscape:
        // systemd 252 continues a comment past an escaped line end.
        state_ = State::Comment;
        return {};
    }
    return {};
  }

  // One assignment ends: trailing blanks of an unquoted value and of the key go.
  utils::Error push() {
    if (valueEnd_ != std::string::npos) value_.resize(valueEnd_);
    if (keyEnd_ != std::string::npos) key_.resize(keyEnd_);
    // Checked before the name, so bad bytes refuse the file even under a key that would be
    // skipped.
    if (!systemdUtf8(key_) || !systemdUtf8(value_)) {
      return atLine(keyLine_, "invalid UTF-8 in an assignment (systemd loads none of such a file)");
    }
    if (variableName(key_)) vars_[key_] = std::move(value_);
    value_.clear();
    valueEnd_ = std::string::npos;
    return {};
  }

  State state_ = State::PreKey;
  int line_ = 1;
  // Where the key began; a quoted or continued value can end lines later, and push's error names
  // this line.
  int keyLine_ = 1;
  int quoteLine_ = 1;
  std::string key_;
  std::string value_;
  // Where trailing blanks begin, or npos.
  std::size_t keyEnd_ = std::string::npos;
  std::size_t valueEnd_ = std::string::npos;
  std::map<std::string, std::string> vars_;
};

}  // namespace

utils::Result<std::map<std::string, std::string>> parseEnvironmentFile(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    int line = 1;
    for (std::size_t i = 0; i < nul; ++i) line += text[i] == '\n';
    return {{}, atLine(line, "a NUL byte (systemd loads none of such a file)")};
  }
  return Parser().run(text);
}

}  // namespace corvane::collectors::sbd
