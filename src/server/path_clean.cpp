/*
 * Turns request targets and URL paths into the forms routing compares, as plain functions without
 * shared state. SplitTarget separates path from query and leaves the path escaped, UnescapePath
 * decodes it, and EscapePath encodes a path again. CleanPath decodes nothing itself, so an escaped
 * dot segment such as "%2e%2e" counts as ".." only after UnescapePath has run.
 */
#include "server/path_clean.h"

#include <vector>

namespace corvane::server {

std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view seg = path.substr(pos, next - pos);
    if (seg == "..") {
      // With nothing left to pop the ".." is dropped: "/a/../../b" gives "/b".
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    pos = next + 1;
  }

  std::string out;
  for (auto seg : segments) {
    out += '/';
    out += seg;
  }
  // This return also covers an empty `path`, on which back() below must not be called.
  if (out.empty()) return "/";
  // Judged by the input's last character, so "/a/b/.." gives "/a" without a slash.
  if (path.back() == '/') out += '/';
  return out;
}

std::optional<TargetParts> SplitTarget(std::string_view target) {
  if (target.empty()) return std::nullopt;
  if (target.front() != '/') {
    auto scheme = target.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
    auto slash = target.find('/', scheme + 3);
    auto question = target.find('?', scheme + 3);
    if (slash == std::string_view::npos || (question != std::string_view::npos && question < slash)) {
      // "http://host" or "http://host?q": the path is the root.
      TargetParts parts{"/", {}, false};
      if (question != std::string_view::npos) {
        parts.hasQuery = true;
        parts.query = std::string(target.substr(question + 1));
      }
      return parts;
    }
    target = target.substr(slash);
  }
  TargetParts parts;
  auto question = target.find('?');
  // Without a "?" the count is npos, which takes the whole target.
  parts.rawPath = std::string(target.substr(0, question));
  if (question != std::string_view::npos) {
    parts.hasQuery = true;
    parts.query = std::string(target.substr(question + 1));
  }
  return parts;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

bool bareInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
      return true;
    default:
      return false;
  }
}
}  // namespace

std::optional<std::string> UnescapePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    // Both digits must exist: in "a%4" i is 1 and i + 2 equals the size, 3.
    if (i + 2 >= raw.size()) return std::nullopt;
    int hi = HexValue(raw[i + 1]);
    int lo = HexValue(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a slash.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // Unsigned, so that byte 0xE9 indexes kHex with 14 and 9, never a negative number.
  for (unsigned char c : path) {
    if (bareInPath(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace corvane::server
