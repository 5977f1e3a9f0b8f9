// Raw request bytes through the request parser, fed in two pieces as a socket
// would deliver them: it must never throw (the library throws on fields it
// cannot store), never keep a body past its limit, and refuse only with the
// statuses the server knows how to answer.
#include <boost/beast/core/error.hpp>
#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "server/request_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kBodyLimit = 64 << 10;
  corvane::server::RequestParser parser;
  parser.header_limit(1 << 20);
  parser.body_limit(kBodyLimit);
  parser.eager(true);
  const char* p = reinterpret_cast<const char*>(data);
  std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  std::size_t done = 0;
  boost::beast::error_code ec;
  for (std::size_t end : {split, size}) {
    while (done < end && !ec && !parser.is_done()) {
      std::size_t used = parser.put(boost::asio::buffer(p + done, end - done), ec);
      if (ec == boost::beast::http::error::need_more) {
        ec = {};
        break;
      }
      if (used == 0) break;
      done += used;
    }
  }
  int refusal = parser.refusal();
  if (refusal != 0 && refusal != 400 && refusal != 417 && refusal != 431) std::abort();
  if (parser.get().body().size() > kBodyLimit) std::abort();
  return 0;
}
