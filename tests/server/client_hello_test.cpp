/*
 * Checks how CheckClientHello judges the start of a TLS connection from its first nine bytes,
 * before the hello itself has arrived. A message of type 1 is acceptable up to kMaxClientHello and
 * refused beyond it, another type is refused, and fewer than nine bytes ask for more.
 */
#include "server/client_hello.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::server {
namespace {

// A record header, then a handshake header of `type` declaring `length`.
std::vector<unsigned char> start(unsigned char type, std::size_t length) {
  // The handshake length is three bytes, high byte first: 512 becomes 0, 2, 0. The record length
  // stays at 0x4000 whatever the handshake declares, so only the handshake length varies between
  // cases.
  return {0x16, 3, 1, 0x40, 0x00, type, static_cast<unsigned char>(length >> 16),
          static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
}

TEST(CheckClientHello, ByTheDeclaredLength) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    ClientHelloLength want;
  };
  // n must not exceed the size of v. Cutting to 5 leaves the record header alone; cutting to 8
  // drops just the last byte of the handshake length.
  auto cut = [](std::vector<unsigned char> v, std::size_t n) { return std::vector<unsigned char>(v.begin(), v.begin() + n); };
  const Case cases[] = {
      {"a usual hello", start(1, 512), ClientHelloLength::Acceptable},
      {"at the limit", start(1, kMaxClientHello), ClientHelloLength::Acceptable},
      {"one byte over", start(1, kMaxClientHello + 1), ClientHelloLength::Refused},
      {"the most a hello may say", start(1, 131396), ClientHelloLength::Refused},
      {"another handshake message first", start(2, 100), ClientHelloLength::Refused},
      {"the record header only", cut(start(1, 512), 5), ClientHelloLength::NeedMore},
      {"one byte short", cut(start(1, 512), 8), ClientHelloLength::NeedMore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckClientHello(c.bytes), c.want);
  }
}

}  // namespace
}  // namespace corvane::server
