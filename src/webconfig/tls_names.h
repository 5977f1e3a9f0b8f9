// The names the web configuration gives TLS settings (those of Go's TLS
// library, which the exporter toolkit's format takes over) and what they are
// called in OpenSSL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webconfig/web_config.h"

namespace corvane::webconfig {

std::optional<ClientAuth> clientAuthByName(std::string_view name);
std::string_view clientAuthName(ClientAuth auth);

std::optional<TlsVersion> tlsVersionByName(std::string_view name);
std::string_view tlsVersionName(TlsVersion version);
// OpenSSL's protocol version number (TLS1_2_VERSION, ...).
int opensslVersion(TlsVersion version);

// A curve of curve_preferences ("CurveP256") as an OpenSSL group name ("P-256").
std::optional<std::string> opensslCurve(std::string_view name);

// A cipher suite by its standard name ("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256")
// as OpenSSL names it ("ECDHE-RSA-AES128-GCM-SHA256"); absent when OpenSSL
// does not know it or does not offer it.
std::optional<std::string> opensslCipher(std::string_view name);
// Whether an OpenSSL suite name is one of TLS 1.3, which OpenSSL configures apart.
bool isTls13Suite(std::string_view opensslName);

// The accepted names, for error texts: "NoClientCert, RequestClientCert, ...".
std::string clientAuthNames();
std::string tlsVersionNames();
std::string curveNames();

}  // namespace corvane::webconfig
