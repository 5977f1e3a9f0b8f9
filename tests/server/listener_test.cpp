/*
 * Checks the two conversions between text and addresses that the listener uses: ParseListenAddress
 * splits a host:port string into a host and a 16-bit port or gives an error, and FormatPeer writes
 * a Boost.Asio endpoint as text. Both run from tables and open no socket.
 */
#include "server/listener.h"

#include <gtest/gtest.h>

namespace corvane::server {
namespace {

TEST(ParseListenAddress, SplitsHostAndPort) {
  struct Case {
    const char* address;
    const char* host;
    std::uint16_t port;
  };
  // Ports 0 and 65535 are the ends of the range, and an empty host is accepted. Leading zeros pass
  // in a port of five digits, so 00080 is 80, while the six digits of 000080 are refused in the
  // next test.
  const Case cases[] = {
      {"127.0.0.1:9664", "127.0.0.1", 9664},
      {":0", "", 0},
      {"[::1]:65535", "::1", 65535},
      // The last colon splits, so an unbracketed IPv6 host keeps its own.
      {"::1:80", "::1", 80},
      {"localhost:00080", "localhost", 80},
  };
  for (const auto& c : cases) {
    auto got = ParseListenAddress(c.address);
    ASSERT_FALSE(got.err) << c.address << ": " << got.err.text();
    EXPECT_EQ(got.value.host, c.host) << c.address;
    EXPECT_EQ(got.value.portNumber, c.port) << c.address;
  }
}

TEST(ParseListenAddress, RefusesWhatIsNoPort) {
  struct Case {
    const char* address;
    const char* text;
  };
  const Case cases[] = {
      {"127.0.0.1", "listen tcp: address 127.0.0.1: missing port in address"},
      {"127.0.0.1:", "listen tcp: address : invalid port"},
      {"127.0.0.1:http", "listen tcp: address http: invalid port"},
      {"127.0.0.1:+80", "listen tcp: address +80: invalid port"},
      {"127.0.0.1:65536", "listen tcp: address 65536: invalid port"},
      {"127.0.0.1:000080", "listen tcp: address 000080: invalid port"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseListenAddress(c.address).err.text(), c.text) << c.address;
}

TEST(FormatPeer, WritesTheAddressAsTheLogShowsIt) {
  namespace ip = boost::asio::ip;
  struct Case {
    const char* address;
    const char* want;
  };
  // IPv6 addresses get brackets, which keep their own colons apart from the one before the port.
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1:40000"},
      {"::1", "[::1]:40000"},
      // An IPv4 client of a socket listening on every interface.
      {"::ffff:127.0.0.1", "127.0.0.1:40000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatPeer(ip::tcp::endpoint(ip::make_address(c.address), 40000)), c.want) << c.address;
  }
}

}  // namespace
}  // namespace corvane::server
