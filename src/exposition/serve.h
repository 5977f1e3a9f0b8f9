// The exposition handler as a pure function of a registry and the request's
// Accept and Accept-Encoding headers, so the HTTP layer only copies the
// answer onto the wire.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "exposition/registry.h"

namespace corvane::exposition {

struct HttpAnswer {
  int status = 200;
  std::string contentType;
  std::string contentEncoding;  // empty for identity: send no header
  std::string body;
  // Set when the body goes on past `body`: each call appends the next piece
  // to `out` and returns false once the body is complete (that call's piece
  // included). Null: `body` is the whole answer.
  std::function<bool(std::string& out)> more;
};

// Answers up to this size are made whole and sent with their length; larger
// ones are made while they are written.
inline constexpr std::size_t kWholeAnswerLimit = 64 << 10;

// Gathers `reg` and encodes the families in the negotiated format and
// compression. A gathering error gives status 500 with a plain-text body:
// every family is gathered and checked before the first byte is encoded, so
// an answer that starts is never turned into an error half-way.
HttpAnswer Serve(Registry& reg, const utils::RequestContext& ctx, std::string_view accept,
                 std::string_view acceptEncoding);

}  // namespace corvane::exposition
