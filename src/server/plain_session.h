// Serving an accepted connection as plain HTTP.
#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "server/session_host.h"

namespace corvane::server {

// Starts serving `socket` over plain HTTP; the session registers with `host`
// and lives as long as its connection.
void ServePlain(boost::asio::ip::tcp::socket socket, std::shared_ptr<SessionHost> host);

}  // namespace corvane::server
