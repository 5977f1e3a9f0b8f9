// Accept and Accept-Encoding negotiation on arbitrary header values; the
// result must always name a usable content type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exposition/negotiation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace expo = corvane::exposition;
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  if (expo::ContentType(expo::NegotiateFormat(header)).empty()) std::abort();
  (void)expo::ContentEncoding(expo::NegotiateEncoding(header));
  return 0;
}
