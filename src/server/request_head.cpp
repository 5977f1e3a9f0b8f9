/*
 * Judges a complete header in one pass over its fields, then turns the counts into a verdict.
 * Names are compared without regard to case, and list values are split at commas and trimmed. Bad
 * framing or a wrong number of Host fields gives 400, and 417 is given only if nothing else has
 * refused the request.
 */
#include "server/request_head.h"

#include <strings.h>

namespace corvane::server {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls `each` with every element of a comma-separated list, empty ones included.
template <typename F>
void forEachElement(std::string_view list, F&& each) {
  // "chunked," gives "chunked" and then an empty element; a list without a comma is one element.
  for (;;) {
    auto comma = list.find(',');
    each(trimmed(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

HeadVerdict CheckRequestHead(unsigned version, const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
  HeadVerdict verdict;
  int hosts = 0;
  int codings = 0;
  bool onlyChunked = true;
  bool unknownExpectation = false;
  for (const auto& [name, value] : fields) {
    if (sameName(name, "Host")) {
      ++hosts;
    } else if (sameName(name, "Transfer-Encoding")) {
      forEachElement(value, [&](std::string_view coding) {
        if (coding.empty()) return;  // empty list elements count for nothing (RFC 9110 §5.6.1)
        ++codings;
        if (!sameName(coding, "chunked")) onlyChunked = false;
      });
      if (trimmed(value).empty()) onlyChunked = false;
    } else if (sameName(name, "Expect")) {
      forEachElement(value, [&](std::string_view expectation) {
        if (expectation.empty()) return;
        if (sameName(expectation, "100-continue")) {
          verdict.expectsContinue = true;
        } else {
          unknownExpectation = true;
        }
      });
    }
  }
  // "chunked, chunked" is refused for its count of two and "gzip" for not being chunked. An empty
  // value adds no coding but clears onlyChunked, so it is refused as well.
  const bool hasCoding = codings > 0 || !onlyChunked;
  if (hasCoding && (version < 11 || codings != 1 || !onlyChunked)) verdict.refusal = 400;
  // An HTTP/1.1 request with no Host, or with two, gets 400; HTTP/1.0 is not held to this.
  if (version >= 11 && hosts != 1) verdict.refusal = 400;
  if (verdict.refusal == 0 && unknownExpectation) verdict.refusal = 417;
  if (version < 11) verdict.expectsContinue = false;  // a 1.0 client does not wait for it
  return verdict;
}

}  // namespace corvane::server
