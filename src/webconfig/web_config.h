// The web configuration file: TLS, basic authentication and extra response
// headers, in the format the Prometheus exporter toolkit defines, so an
// operator's existing file works unchanged. This is the one home of the
// parsed and checked record; parsing checks everything that needs no file
// (names, versions, hashes, headers), building the TLS context checks the
// files it names.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.h"

namespace corvane::webconfig {

enum class ClientAuth {
  NoClientCert,
  RequestClientCert,
  RequireAnyClientCert,
  VerifyClientCertIfGiven,
  RequireAndVerifyClientCert,
};

enum class TlsVersion { TLS10, TLS11, TLS12, TLS13 };

struct TlsServerConfig {
  // Paths as given, relative ones taken from the configuration file's directory.
  std::string certFile;
  std::string keyFile;
  ClientAuth clientAuth = ClientAuth::NoClientCert;
  std::string clientCaFile;
  // A verified client certificate must name one of these (DNS name, IP
  // address, e-mail address or URI); empty allows any.
  std::vector<std::string> clientAllowedSans;
  TlsVersion minVersion = TlsVersion::TLS12;
  std::optional<TlsVersion> maxVersion;  // absent: the newest the library offers
  // OpenSSL's names of the configured suites; empty keeps the library's choice.
  std::vector<std::string> cipherSuites;
  // OpenSSL's names of the configured groups; empty keeps the library's choice.
  std::vector<std::string> curves;
  bool preferServerCipherSuites = true;
};

// The toolkit's limit on requests of any kind: a bucket of `burst`
// requests that gains one every `interval`. A zero or negative interval
// limits nothing; with a positive one, a burst of zero or less refuses every
// request, as the toolkit's limiter does.
struct RateLimit {
  std::chrono::nanoseconds interval{0};
  std::int64_t burst = 0;
};

struct WebConfig {
  // Absent: plain HTTP.
  std::optional<TlsServerConfig> tls;
  // User name → bcrypt hash; empty: no authentication.
  std::map<std::string, std::string> users;
  // Added to every response, in file order, names in their usual spelling.
  std::vector<std::pair<std::string, std::string>> headers;
  RateLimit rateLimit;

  // The files the configuration names: a change to one is a change of the
  // configuration.
  std::vector<std::string> files() const;
};

// Parses the text of a web configuration file. Unknown keys are errors.
// Relative file names are taken relative to `dir`.
utils::Result<WebConfig> ParseWebConfig(std::string_view text, std::string_view dir);

}  // namespace corvane::webconfig
