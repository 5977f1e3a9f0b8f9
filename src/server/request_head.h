// The framing rules of RFC 9112 that the HTTP library leaves to the server,
// checked once a request's header is complete: what may frame its body, how
// many Host fields it carries, and what it expects before sending a body.
//
// Only "chunked", alone, is accepted as a transfer coding: a list such as
// "chunked, identity" would leave the library reading no body, so the body
// would be taken for a second request. Transfer-Encoding is an HTTP/1.1
// field; a 1.0 request carrying it is refused too.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace corvane::server {

struct HeadVerdict {
  // 0 to go on, else the status to refuse the request with (400 or 417).
  int refusal = 0;
  // The client waits for "100 Continue" before sending its body.
  bool expectsContinue = false;
};

// `version` as the library gives it (11 for HTTP/1.1); `fields` by name and
// value in the order received.
HeadVerdict CheckRequestHead(unsigned version, const std::vector<std::pair<std::string_view, std::string_view>>& fields);

}  // namespace corvane::server
