// Serving an accepted connection over TLS: the client's first bytes are told
// apart (a TLS handshake, or a plain HTTP request, which gets a readable 400),
// the ClientHello's length is checked before the TLS library buffers any of
// it, and the connection ends with a close_notify.
#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "server/session_host.h"

namespace corvane::server {

// Starts serving `socket` over TLS with `tls`, the context in force at the
// accept; the session registers with `host` and lives as long as its connection.
void ServeTls(boost::asio::ip::tcp::socket socket, std::shared_ptr<SessionHost> host,
              std::shared_ptr<boost::asio::ssl::context> tls);

}  // namespace corvane::server
