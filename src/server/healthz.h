// The health endpoint: always 200 with a small JSON document naming the
// program's state and version. It checks nothing else and is not rate limited.
#pragma once

#include <chrono>
#include <string_view>

#include "server/http.h"

namespace corvane::server {

// The answer to any request of "/healthz", for the program `name` at `version`.
HttpResponse healthzResponse(const HttpRequest& r, std::string_view name, std::string_view version);
// The same, with the moment of the request given.
HttpResponse healthzResponse(const HttpRequest& r, std::string_view name, std::string_view version,
                             std::chrono::system_clock::time_point now);

}  // namespace corvane::server
