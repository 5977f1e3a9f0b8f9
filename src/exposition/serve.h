// The exposition handler as a pure function of a registry and the request's
// Accept and Accept-Encoding headers, so the HTTP layer only copies the
// answer onto the wire.
#pragma once

#include <string>
#include <string_view>

#include "exposition/registry.h"

namespace corvane::exposition {

struct HttpAnswer {
  int status = 200;
  std::string contentType;
  std::string contentEncoding;  // empty for identity: send no header
  std::string body;
};

// Gathers `reg` and encodes the families in the negotiated format and
// compression. A gathering error gives status 500 with a plain-text body.
HttpAnswer Serve(Registry& reg, const utils::RequestContext& ctx, std::string_view accept,
                 std::string_view acceptEncoding);

}  // namespace corvane::exposition
