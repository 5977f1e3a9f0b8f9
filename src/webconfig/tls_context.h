// The OpenSSL server context of the web configuration's TLS settings:
// certificate chain and key (which must match), client certificate policy
// with its CAs and allowed names, protocol versions, cipher suites, curves
// and ALPN "http/1.1". Building it reads and checks every file it names.
#pragma once

#include <memory>

#include <boost/asio/ssl/context.hpp>

#include "utils/error.h"
#include "webconfig/web_config.h"

namespace corvane::webconfig {

utils::Result<std::shared_ptr<boost::asio::ssl::context>> NewTlsContext(const TlsServerConfig& config);

}  // namespace corvane::webconfig
