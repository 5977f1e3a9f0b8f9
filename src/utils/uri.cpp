/*
 * Checks a URL text by hand and reports the first thing wrong with it. ValidateURI calls parse,
 * which refuses control characters, splits off the scheme and the query, then passes the authority
 * to checkAuthority and the path to checkEscapes. These helpers return the reason as text, an
 * empty one meaning success. ValidateURI wraps a reason in an Error and looks at the scheme only
 * when the parse succeeded.
 */
#include "utils/uri.h"

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <string>

#include "utils/quote.h"

namespace corvane::utils {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Every "%" must start a two-digit hexadecimal escape.
std::string checkEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Both digits must lie inside the text: in "a%2" the "%" is at 1, and 1 + 2 reaches the size
    // 3, so it is refused. The message quotes at most three characters, fewer at the end.
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
      return "invalid URL escape " + quote(s.substr(i, std::min<std::size_t>(3, s.size() - i)));
    }
    i += 2;
  }
  return {};
}

bool isHostChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '%':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return static_cast<unsigned char>(c) >= 0x80;
  }
}

// "[userinfo@]host[:port]"; returns why it is malformed, or empty.
std::string checkAuthority(std::string_view authority) {
  std::string_view host = authority;
  // The last '@' ends the userinfo: "a@b@host" leaves "host".
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);

  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    for (char c : host.substr(1, close - 1)) {
      if (!isHex(c) && c != ':' && c != '.' && c != '%') return "invalid character " + quote(std::string(1, c)) + " in host name";
    }
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return "invalid port " + quote(rest) + " after host";
      port = rest;
    }
  } else {
    // Splitting at the last colon leaves earlier ones in the host, where isHostChar refuses them:
    // "a:b:80" fails on the ':' of "a:b".
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
      port = host.substr(colon);
      host = host.substr(0, colon);
    }
    for (char c : host) {
      if (!isHostChar(c)) return "invalid character " + quote(std::string(1, c)) + " in host name";
    }
  }
  // `port` keeps its colon for the message, so the digits start at 1. An empty `port` has to start
  // at 0, as substr(1) would throw. A colon with no digits passes.
  for (char c : port.substr(port.empty() ? 0 : 1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return "invalid port " + quote(port) + " after host";
  }
  return checkEscapes(host);
}

// Why the text is not an absolute URI or an absolute path; empty if it is
// one. `scheme` receives the scheme in lower case.
std::string parse(std::string_view text, std::string& scheme) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return "invalid control character in URL";
  }
  if (text.empty()) return "empty url";

  std::string_view rest = text;
  // A scheme counts only if a ':' follows its characters. "localhost:9100" therefore has the
  // scheme "localhost" and the opaque rest "9100": it parses, and ValidateURI then refuses the
  // scheme.
  if (std::isalpha(static_cast<unsigned char>(text.front()))) {
    for (std::size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      if (c == ':') {
        for (char s : text.substr(0, i)) scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s))));
        rest = text.substr(i + 1);
        break;
      }
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') break;
    }
  } else if (text.front() == ':') {
    return "missing protocol scheme";
  }

  // The query is cut off before the escape checks, so a stray "%" in it is accepted.
  if (const auto question = rest.find('?'); question != std::string_view::npos) rest = rest.substr(0, question);

  if (rest.empty() || rest.front() != '/') {
    if (!scheme.empty()) return {};  // an opaque URI such as "http:host"
    return "invalid URI for request";
  }
  // Three slashes mean an empty authority, so that text is checked as a path alone.
  if (!scheme.empty() && rest.starts_with("//") && !rest.starts_with("///")) {
    std::string_view authority = rest.substr(2);
    const auto slash = authority.find('/');
    const std::string_view path = slash == std::string_view::npos ? std::string_view{} : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (std::string why = checkAuthority(authority); !why.empty()) return why;
    return checkEscapes(path);
  }
  return checkEscapes(rest);
}

}  // namespace

Error ValidateURI(std::string_view text) {
  std::string scheme;
  if (std::string why = parse(text, scheme); !why.empty()) {
    return Error::Wrap("invalid URI format", Error::New("parse " + quote(text) + ": " + why));
  }
  if (scheme != "http" && scheme != "https") return Error::New("unsupported scheme: " + scheme);
  return {};
}

}  // namespace corvane::utils
