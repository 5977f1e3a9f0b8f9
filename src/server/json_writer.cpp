/*
 * Builds JSON text by appending straight to a string, with no tree in between. Both add methods go
 * through key, which writes the separator and the quoted name, and then append their value to
 * members_; str puts the braces round what has gathered so far. Names and string values share one
 * escaper.
 */
#include "server/json_writer.h"

#include "utils/utf8.h"

namespace corvane::server {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

}  // namespace

std::string quoteJsonString(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          appendUnicodeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const utils::Utf8Char ch = utils::DecodeUtf8(s.substr(i));
    // Size 0 marks bytes that do not decode. Stepping over just one of them keeps the loop moving
    // and lets a valid character right after it survive.
    if (ch.size == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end a line in JavaScript.
    if (ch.code == 0x2028 || ch.code == 0x2029) {
      appendUnicodeEscape(out, ch.code);
    } else {
      out.append(s.substr(i, ch.size));
    }
    i += ch.size;
  }
  out += '"';
  return out;
}

void JsonObject::key(std::string_view k) {
  // Names are not checked for duplicates: adding one twice writes two members.
  if (!members_.empty()) members_ += ',';
  members_ += quoteJsonString(k);
  members_ += ':';
}

JsonObject& JsonObject::add(std::string_view k, std::string_view value) {
  key(k);
  members_ += quoteJsonString(value);
  return *this;
}

JsonObject& JsonObject::add(std::string_view k, int value) {
  key(k);
  members_ += std::to_string(value);
  return *this;
}

std::string JsonObject::str() const { return "{" + members_ + "}"; }

}  // namespace corvane::server
