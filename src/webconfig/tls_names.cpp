/*
 * Translates between the names used in the configuration, the program's enums and what OpenSSL
 * calls the same things. Constant tables hold the pairs; find looks a row up by name, findIf by
 * value, and names joins a table's names into one text. Cipher suites are the exception: apart
 * from two aliases, OpenSSL's own table is asked. An unknown name gives an empty optional, while
 * the enum lookups rely on a row being there.
 */
#include "webconfig/tls_names.h"

#include <openssl/ssl.h>

#include <array>

namespace corvane::webconfig {

namespace {

template <class T>
struct Named {
  std::string_view name;
  T value;
};

// Every ClientAuth value needs a row here, since clientAuthName uses the row it finds without a
// test. The order of the rows is also the order in clientAuthNames.
constexpr std::array<Named<ClientAuth>, 5> kClientAuth{{
    {"NoClientCert", ClientAuth::NoClientCert},
    {"RequestClientCert", ClientAuth::RequestClientCert},
    {"RequireAnyClientCert", ClientAuth::RequireAnyClientCert},
    {"VerifyClientCertIfGiven", ClientAuth::VerifyClientCertIfGiven},
    {"RequireAndVerifyClientCert", ClientAuth::RequireAndVerifyClientCert},
}};

// Holds both forms of a version, so that one row serves the lookup by name, the way back and
// opensslVersion.
struct Version {
  TlsVersion version;
  int openssl;
};

constexpr std::array<Named<Version>, 4> kVersions{{
    {"TLS10", {TlsVersion::TLS10, TLS1_VERSION}},
    {"TLS11", {TlsVersion::TLS11, TLS1_1_VERSION}},
    {"TLS12", {TlsVersion::TLS12, TLS1_2_VERSION}},
    {"TLS13", {TlsVersion::TLS13, TLS1_3_VERSION}},
}};

constexpr std::array<Named<std::string_view>, 4> kCurves{{
    {"CurveP256", "P-256"},
    {"CurveP384", "P-384"},
    {"CurveP521", "P-521"},
    {"X25519", "X25519"},
}};

// Go also knows two ChaCha20 suites by their names from before the standard
// added the hash.
constexpr std::array<Named<std::string_view>, 2> kCipherAliases{{
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305", "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
}};

// The comparison is exact, case included. The returned pointer leads into a table that lives as
// long as the program, so callers may keep views of its names.
template <class T, std::size_t N>
const Named<T>* find(const std::array<Named<T>, N>& rows, std::string_view name) {
  for (const auto& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

template <class T, std::size_t N, class Pred>
const Named<T>* findIf(const std::array<Named<T>, N>& rows, Pred pred) {
  for (const auto& row : rows) {
    if (pred(row.value)) return &row;
  }
  return nullptr;
}

template <class T, std::size_t N>
std::string names(const std::array<Named<T>, N>& rows) {
  std::string out;
  // The separator goes before each name but the first, giving "TLS10, TLS11, TLS12, TLS13" for the
  // versions.
  for (const auto& row : rows) out.append(out.empty() ? "" : ", ").append(row.name);
  return out;
}

}  // namespace

std::optional<ClientAuth> clientAuthByName(std::string_view name) {
  const auto* row = find(kClientAuth, name);
  return row ? std::optional(row->value) : std::nullopt;
}

std::string_view clientAuthName(ClientAuth auth) {
  return findIf(kClientAuth, [auth](ClientAuth a) { return a == auth; })->name;
}

std::optional<TlsVersion> tlsVersionByName(std::string_view name) {
  const auto* row = find(kVersions, name);
  return row ? std::optional(row->value.version) : std::nullopt;
}

std::string_view tlsVersionName(TlsVersion version) {
  return findIf(kVersions, [version](const Version& v) { return v.version == version; })->name;
}

int opensslVersion(TlsVersion version) {
  // TLS12, for example, gives TLS1_2_VERSION. As with the names, each TlsVersion must have its row
  // in kVersions.
  return findIf(kVersions, [version](const Version& v) { return v.version == version; })->value.openssl;
}

std::optional<std::string> opensslCurve(std::string_view name) {
  const auto* row = find(kCurves, name);
  return row ? std::optional(std::string(row->value)) : std::nullopt;
}

std::optional<std::string> opensslCipher(std::string_view name) {
  if (const auto* alias = find(kCipherAliases, name)) name = alias->value;
  // OpenSSL maps the standard names itself; "(NONE)" is its "unknown".
  const std::string standard(name);
  // OPENSSL_cipher_name needs a text ending in NUL, which a string_view does not promise, hence
  // the copy in `standard`.
  const char* mapped = OPENSSL_cipher_name(standard.c_str());
  if (mapped == nullptr || std::string_view(mapped) == "(NONE)") return std::nullopt;
  return std::string(mapped);
}

// Works on OpenSSL's names only: there TLS 1.3 suites keep the prefix, as in
// "TLS_AES_128_GCM_SHA256", while older ones read like "ECDHE-RSA-AES128-GCM-SHA256". The standard
// names of the older suites start with "TLS_" too, so a name must go through opensslCipher first.
bool isTls13Suite(std::string_view opensslName) { return opensslName.starts_with("TLS_"); }

std::string clientAuthNames() { return names(kClientAuth); }
std::string tlsVersionNames() { return names(kVersions); }
std::string curveNames() { return names(kCurves); }

}  // namespace corvane::webconfig
