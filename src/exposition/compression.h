// Compresses an encoded exposition body with the negotiated coding: gzip
// (deflate in the gzip wrapper) or zstd; identity passes the bytes as they are.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exposition/negotiation.h"
#include "utils/error.h"

namespace corvane::exposition {

// A body compressed piece by piece as it is made, so a large answer never
// exists whole, neither plain nor compressed.
class Compressor {
 public:
  virtual ~Compressor() = default;
  // Compresses `in` and appends whatever compressed bytes are ready to `out`
  // (possibly none: the coder may hold back input to compress it better).
  virtual utils::Error Add(std::string_view in, std::string& out) = 0;
  // Ends the stream: appends the remaining bytes and the trailer.
  virtual utils::Error Finish(std::string& out) = 0;

  // `size`: the whole input's size when it is known before, which zstd
  // records in its frame for decoders that want it.
  static utils::Result<std::unique_ptr<Compressor>> Open(Encoding encoding, std::optional<std::size_t> size = {});
};

// The whole of `body` compressed at once.
utils::Result<std::string> Compress(Encoding encoding, std::string_view body);

}  // namespace corvane::exposition
