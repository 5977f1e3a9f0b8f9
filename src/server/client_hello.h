// The first bytes of a TLS connection, looked at before the TLS library
// buffers the client's first message: a ClientHello may declare up to 128 KiB,
// which the library would hold for as long as the client takes to send it.
// Real clients send a few KiB, so a declared length far beyond that closes the
// connection before anything is buffered for it.
#pragma once

#include <cstddef>
#include <span>

namespace corvane::server {

// The longest ClientHello taken; post-quantum key shares and padding stay
// well below it.
inline constexpr std::size_t kMaxClientHello = 16 << 10;

enum class ClientHelloLength {
  NeedMore,    // the record and handshake headers are not all in yet
  Acceptable,  // a ClientHello within kMaxClientHello
  Refused,     // longer, or not a ClientHello at all
};

// `first`: the bytes read so far, starting with the record header.
ClientHelloLength CheckClientHello(std::span<const unsigned char> first);

}  // namespace corvane::server
