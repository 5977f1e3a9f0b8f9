// Compresses an encoded exposition body with the negotiated coding: gzip
// (deflate in the gzip wrapper) or zstd; identity returns the body as is.
#pragma once

#include <string>
#include <string_view>

#include "exposition/negotiation.h"
#include "utils/error.h"

namespace corvane::exposition {

utils::Result<std::string> Compress(Encoding encoding, std::string_view body);

}  // namespace corvane::exposition
