// ValidateURI: the check of a scrape URI. It must be an absolute URI or an
// absolute path, with the scheme "http" or "https" (in any case).
#pragma once

#include <string_view>

#include "utils/error.h"

namespace corvane::utils {

// Empty when the text is acceptable. Otherwise "invalid URI format: <why>"
// (the parse error stays reachable) or "unsupported scheme: <scheme>",
// where a bare path has the empty scheme.
Error ValidateURI(std::string_view text);

}  // namespace corvane::utils
