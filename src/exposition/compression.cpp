#include "exposition/compression.h"

#include <zlib.h>
#include <zstd.h>

namespace corvane::exposition {

namespace {

utils::Result<std::string> gzip(std::string_view body) {
  if (body.size() > 0xFFFFFFFFu) return {{}, utils::Error::New("gzip: body too large")};
  z_stream zs{};
  // 15 window bits plus 16 asks zlib for the gzip wrapper.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {{}, utils::Error::New("gzip: cannot start compression")};
  }
  std::string out(deflateBound(&zs, body.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  zs.avail_in = static_cast<uInt>(body.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return {{}, utils::Error::New("gzip: compression failed")};
  return {std::move(out), {}};
}

utils::Result<std::string> zstd(std::string_view body) {
  std::string out(ZSTD_compressBound(body.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), body.data(), body.size(), ZSTD_CLEVEL_DEFAULT);
  if (ZSTD_isError(n)) return {{}, utils::Error::New(std::string("zstd: ") + ZSTD_getErrorName(n))};
  out.resize(n);
  return {std::move(out), {}};
}

}  // namespace

utils::Result<std::string> Compress(Encoding encoding, std::string_view body) {
  switch (encoding) {
    case Encoding::Gzip:
      return gzip(body);
    case Encoding::Zstd:
      return zstd(body);
    case Encoding::Identity:
      break;
  }
  return {std::string(body), {}};
}

}  // namespace corvane::exposition
