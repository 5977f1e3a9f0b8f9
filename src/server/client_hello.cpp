#include "server/client_hello.h"

namespace corvane::server {

namespace {
// Record header: type, version (2), length (2); then the handshake header:
// type, length (3).
constexpr std::size_t kHeaders = 9;
constexpr unsigned char kClientHello = 1;
}  // namespace

ClientHelloLength CheckClientHello(std::span<const unsigned char> first) {
  if (first.size() < kHeaders) return ClientHelloLength::NeedMore;
  if (first[5] != kClientHello) return ClientHelloLength::Refused;
  const std::size_t length = (std::size_t{first[6]} << 16) | (std::size_t{first[7]} << 8) | first[8];
  return length <= kMaxClientHello ? ClientHelloLength::Acceptable : ClientHelloLength::Refused;
}

}  // namespace corvane::server
