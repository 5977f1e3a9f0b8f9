/*
 * Feeds YAML texts to ParseWebConfig and compares the resulting WebConfig, or the error text, with
 * what is expected. The second argument is the directory that relative file names are joined to;
 * certificate paths are only compared as text, so those files need not exist. Good texts cover
 * full, partial and empty configurations, while tables of bad ones pin down the wording, line and
 * key of each refusal. Only the last test reads its text from disk.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "support/credentials.h"
#include "support/files.h"
#include "webconfig/web_config.h"

namespace corvane::webconfig {
namespace {

using support::kSecretHash;

// Several values differ on purpose from what leaving the key out would give: min_version is TLS13
// instead of TLS12, prefer_server_cipher_suites is false instead of true, and client_auth_type is
// not the RequireAndVerifyClientCert that client_ca_file alone would bring. A key that was read
// but ignored would therefore show.
TEST(WebConfigParse, EveryKeyOfTheFormat) {
  // The raw string is split to splice in the hash, plain for alice and in single quotes for bob;
  // both must come out the same.
  const std::string text = std::string(R"(tls_server_config:
  cert_file: server.crt
  key_file: /etc/keys/server.key
  client_auth_type: VerifyClientCertIfGiven
  client_ca_file: ../ca/clients.pem
  client_allowed_sans: [prometheus.example, 192.0.2.7]
  min_version: TLS13
  max_version: TLS13
  cipher_suites:
    - TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256
    - TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305
    - TLS_AES_256_GCM_SHA384
  curve_preferences: [X25519, CurveP256]
  prefer_server_cipher_suites: false
basic_auth_users:
  alice: )") + kSecretHash + R"(
  bob: ')" + kSecretHash + R"('
http_server_config:
  http2: false
  headers:
    strict-transport-security: max-age=31536000
    X-Frame-Options: DENY
rate_limit:
  interval: 1m30s
  burst: 20
)";
  auto parsed = ParseWebConfig(text, "/etc/corvane");
  ASSERT_FALSE(parsed.err) << parsed.err.text();
  const WebConfig& c = parsed.value;
  // Stops the test before the empty optional would be dereferenced.
  ASSERT_TRUE(c.tls);
  const TlsServerConfig& tls = *c.tls;
  // Relative files are the configuration file's neighbours.
  EXPECT_EQ(tls.certFile, "/etc/corvane/server.crt");
  // An absolute path is left as it is, without the directory in front.
  EXPECT_EQ(tls.keyFile, "/etc/keys/server.key");
  // The directory is only put in front: the ".." stays in the path and is not resolved.
  EXPECT_EQ(tls.clientCaFile, "/etc/corvane/../ca/clients.pem");
  // Certificate, key and client CA, in that order and with the directory already applied.
  EXPECT_EQ(c.files(), (std::vector<std::string>{tls.certFile, tls.keyFile, tls.clientCaFile}));
  EXPECT_EQ(tls.clientAuth, ClientAuth::VerifyClientCertIfGiven);
  EXPECT_EQ(tls.clientAllowedSans, (std::vector<std::string>{"prometheus.example", "192.0.2.7"}));
  EXPECT_EQ(tls.minVersion, TlsVersion::TLS13);
  EXPECT_EQ(tls.maxVersion, TlsVersion::TLS13);
  // Standard names become OpenSSL's, Go's older ChaCha20 name included.
  EXPECT_EQ(tls.cipherSuites, (std::vector<std::string>{"ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305",
                                                        "TLS_AES_256_GCM_SHA384"}));
  // The Go-style CurveP256 becomes P-256, X25519 keeps its name, and the order of preference is
  // the file's.
  EXPECT_EQ(tls.curves, (std::vector<std::string>{"X25519", "P-256"}));
  EXPECT_FALSE(tls.preferServerCipherSuites);
  EXPECT_EQ(c.users, (std::map<std::string, std::string>{{"alice", kSecretHash}, {"bob", kSecretHash}}));
  // Header names in their usual spelling, whatever the file's.
  EXPECT_EQ(c.headers, (std::vector<std::pair<std::string, std::string>>{
                           {"Strict-Transport-Security", "max-age=31536000"}, {"X-Frame-Options", "DENY"}}));
  // 1m30s is 60 + 30 = 90 seconds.
  EXPECT_EQ(c.rateLimit.interval, std::chrono::seconds(90));
  EXPECT_EQ(c.rateLimit.burst, 20);
}

// The toolkit's YAML reads a duration as Go writes one or as a bare number
// of nanoseconds; an absent rate_limit limits nothing.
TEST(WebConfigParse, RateLimitForms) {
  // Interval and burst default to zero independently of each other. The bare 1000000000 counts
  // nanoseconds, which makes one second.
  struct Case {
    const char* text;
    std::chrono::nanoseconds interval;
    std::int64_t burst;
  } cases[] = {
      {"rate_limit:\n  interval: 250ms\n  burst: 3\n", std::chrono::milliseconds(250), 3},
      {"rate_limit:\n  interval: 1000000000\n", std::chrono::seconds(1), 0},
      {"rate_limit:\n  burst: 5\n", std::chrono::nanoseconds(0), 5},
      {"rate_limit: {}\n", std::chrono::nanoseconds(0), 0},
      {"", std::chrono::nanoseconds(0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ParseWebConfig(c.text, "");
    ASSERT_FALSE(parsed.err) << parsed.err.text();
    EXPECT_EQ(parsed.value.rateLimit.interval, c.interval);
    EXPECT_EQ(parsed.value.rateLimit.burst, c.burst);
  }
}

TEST(WebConfigParse, WhatIsLeftOutKeepsItsDefault) {
  struct Case {
    const char* name;
    std::string text;
    bool tls;
    std::size_t users;
  };
  // An empty text is no error for the parser; refusing a file emptied while running is left to the
  // watcher's reload. A section that is empty or null counts as left out, so tls stays unset
  // instead of failing for want of a certificate.
  const Case cases[] = {
      {"empty file", "", false, 0},
      {"only comments", "# nothing yet\n", false, 0},
      {"empty TLS section", "tls_server_config: {}\n", false, 0},
      {"null sections", "tls_server_config:\nbasic_auth_users:\nhttp_server_config:\n", false, 0},
      {"authentication over plain HTTP", std::string("basic_auth_users:\n  alice: ") + kSecretHash + "\n", false, 1},
      {"certificate only", "tls_server_config:\n  cert_file: a.crt\n  key_file: a.key\n  min_version:\n", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ParseWebConfig(c.text, "/etc");
    ASSERT_FALSE(parsed.err) << parsed.err.text();
    EXPECT_EQ(parsed.value.tls.has_value(), c.tls);
    EXPECT_EQ(parsed.value.users.size(), c.users);
    // The remaining checks dereference tls, which the other cases leave unset.
    if (!c.tls) continue;
    const TlsServerConfig& tls = *parsed.value.tls;
    // The text has min_version with no value, which must give the same default as leaving the key
    // out.
    EXPECT_EQ(tls.minVersion, TlsVersion::TLS12);
    // No upper bound is stored, rather than the newest version.
    EXPECT_FALSE(tls.maxVersion);
    EXPECT_EQ(tls.clientAuth, ClientAuth::NoClientCert);
    EXPECT_TRUE(tls.cipherSuites.empty());
    EXPECT_TRUE(tls.preferServerCipherSuites);
  }
}

// A CA file for client certificates asks for them to be verified.
TEST(WebConfigParse, ClientCaFileAloneRequiresVerifiedClients) {
  auto parsed = ParseWebConfig("tls_server_config:\n  cert_file: a.crt\n  key_file: a.key\n  client_ca_file: ca.crt\n", "");
  ASSERT_FALSE(parsed.err) << parsed.err.text();
  // This holds only when client_auth_type is absent: a CA file next to an explicit NoClientCert is
  // refused, as the table of bad files shows.
  EXPECT_EQ(parsed.value.tls->clientAuth, ClientAuth::RequireAndVerifyClientCert);
  EXPECT_EQ(parsed.value.tls->clientCaFile, "ca.crt");  // no directory given: as written
}

TEST(WebConfigParse, BadFilesAreRefusedWithLineAndKey) {
  const std::string tls = "tls_server_config:\n  cert_file: a.crt\n  key_file: a.key\n";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // Each error is looked for as a part of the message, so a case may leave out the line number or
  // the end of the text. Syntax errors carry line and column, the others the line and mostly the
  // full dotted key. Faults between keys, such as crossed versions or a CA file without
  // verification, need the whole section to be known and name the section with the keys in
  // conflict.
  const Case cases[] = {
      {"YAML syntax", "tls_server_config: [a\n", "line 2, column 1: "},
      {"not a mapping", "- tls_server_config\n", "line 1: the web configuration must be a mapping"},
      {"unknown key", "tls_config: {}\n", "line 1: unknown key \"tls_config\""},
      {"unknown nested key", tls + "  cert_fil: b.crt\n", "line 4: unknown key \"tls_server_config.cert_fil\""},
      {"unknown HTTP key", "http_server_config:\n  http3: true\n", "line 2: unknown key \"http_server_config.http3\""},
      {"key twice", tls + "  key_file: b.key\n", "line 4: key \"tls_server_config.key_file\" given twice"},
      {"section not a mapping", "tls_server_config: yes\n", "line 1: tls_server_config must be a mapping"},
      {"text expected", "tls_server_config:\n  cert_file: [a]\n", "line 2: tls_server_config.cert_file must be a text"},
      {"list expected", tls + "  cipher_suites: TLS_AES_128_GCM_SHA256\n",
       "line 4: tls_server_config.cipher_suites must be a list of texts"},
      {"quoted boolean", tls + "  prefer_server_cipher_suites: \"true\"\n",
       "line 4: tls_server_config.prefer_server_cipher_suites must be true or false"},
      {"client auth type", tls + "  client_auth_type: RequireClientCert\n",
       "line 4: tls_server_config.client_auth_type: unknown client authentication type \"RequireClientCert\" (one of "
       "NoClientCert, RequestClientCert, RequireAnyClientCert, VerifyClientCertIfGiven, RequireAndVerifyClientCert)"},
      {"version name", tls + "  min_version: TLS1.2\n",
       "line 4: tls_server_config.min_version: unknown TLS version \"TLS1.2\" (one of TLS10, TLS11, TLS12, TLS13)"},
      {"cipher suite", tls + "  cipher_suites: [TLS_RSA_WITH_RC5_SHA]\n",
       "line 4: tls_server_config.cipher_suites: unknown or unavailable cipher suite \"TLS_RSA_WITH_RC5_SHA\""},
      {"OpenSSL name for a suite", tls + "  cipher_suites: [ECDHE-RSA-AES128-GCM-SHA256]\n",
       "unknown or unavailable cipher suite \"ECDHE-RSA-AES128-GCM-SHA256\""},
      {"curve", tls + "  curve_preferences: [P-256]\n",
       "line 4: tls_server_config.curve_preferences: unknown curve \"P-256\" (one of CurveP256, CurveP384, CurveP521, "
       "X25519)"},
      {"no key file", "tls_server_config:\n  cert_file: a.crt\n",
       "line 2: tls_server_config: cert_file and key_file are both required"},
      {"TLS options without a certificate", "tls_server_config:\n  min_version: TLS13\n",
       "cert_file and key_file are both required"},
      {"versions crossed", tls + "  min_version: TLS13\n  max_version: TLS12\n",
       "tls_server_config: min_version TLS13 is above max_version TLS12"},
      {"CAs without verification", tls + "  client_auth_type: NoClientCert\n  client_ca_file: ca.crt\n",
       "tls_server_config: client_ca_file is given but client_auth_type NoClientCert verifies no client certificate"},
      {"allowed names without verification", tls + "  client_auth_type: RequestClientCert\n  client_allowed_sans: [a]\n",
       "client_allowed_sans needs a client_auth_type that verifies client certificates, not RequestClientCert"},
      {"users not a mapping", "basic_auth_users: [alice]\n", "line 1: basic_auth_users must be a mapping"},
      {"user twice", std::string("basic_auth_users:\n  alice: ") + kSecretHash + "\n  alice: " + kSecretHash + "\n",
       "basic_auth_users: \"alice\" given twice"},
      {"user name with a colon", std::string("basic_auth_users:\n  'al:ice': ") + kSecretHash + "\n",
       "basic_auth_users: user name \"al:ice\" holds a colon"},
      {"headers not a mapping", "http_server_config:\n  headers: [HSTS]\n",
       "line 2: http_server_config.headers must be a mapping"},
      {"header not allowed", "http_server_config:\n  headers:\n    Content-Length: \"0\"\n",
       "http_server_config.headers: header \"Content-Length\" cannot be set (one of Strict-Transport-Security, "
       "X-Content-Type-Options, X-Frame-Options, X-XSS-Protection, Content-Security-Policy)"},
      {"header value outside its choices", "http_server_config:\n  headers:\n    X-Frame-Options: allow-from x\n",
       "http_server_config.headers: X-Frame-Options must be deny or sameorigin"},
      {"header value splitting the answer", "http_server_config:\n  headers:\n    X-XSS-Protection: \"0\\r\\nSet-Cookie: a=b\"\n",
       "http_server_config.headers: the value of X-XSS-Protection holds a control character"},
      {"rate limit not a mapping", "rate_limit: 5\n", "line 1: rate_limit must be a mapping"},
      {"unknown rate limit key", "rate_limit:\n  size: 5\n", "line 2: unknown key \"rate_limit.size\""},
      {"interval not a duration", "rate_limit:\n  interval: soon\n",
       "line 2: rate_limit.interval must be a duration such as 1s"},
      {"burst not a whole number", "rate_limit:\n  burst: 2.5\n", "line 2: rate_limit.burst must be a whole number"},
      {"HTTP/2 switch not a boolean", "http_server_config:\n  http2: maybe\n",
       "line 2: http_server_config.http2 must be true or false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ParseWebConfig(c.text, "/etc");
    // Without an error there is no message to search, so the test ends here and shows the text
    // that was wrongly accepted.
    ASSERT_TRUE(parsed.err) << c.text;
    EXPECT_NE(parsed.err.text().find(c.error), std::string::npos) << parsed.err.text();
    // A refused file must leave nothing half filled in. Some cases have good parts before the
    // fault: "unknown nested key" follows a complete certificate and key, and "user twice" follows
    // a valid alice.
    EXPECT_FALSE(parsed.value.tls);
    EXPECT_TRUE(parsed.value.users.empty());
  }
}

// The error names the user, never the hash or a part of it.
TEST(WebConfigParse, HashesThatAreNotBcrypt) {
  // The first three are no bcrypt at all. The other four start from a well-formed shape, "$2b$04$"
  // and 53 more characters, 60 in all, and spoil one thing each, so every check has to work by
  // itself. The last keeps the full length, so only its final character can give it away.
  const char* hashes[] = {
      "secret",
      "$1$saltsalt$qjXMvbEw8oaL.CzflDugX/",  // MD5-crypt
      "$6$salt$IxDD3jeSOb5eB1CX5LBsqZFVkJdido3OUILO5Ifz5iwMuTS4XMS130MTSuDDl3aCI6WouIL9AjRbLCelDCy.g.",
      "$2b$03$F/6cdF4vH9qUWgf1j9J05e5usU6eHG/46eL8Xa.yB7TdfckH.BM2i",   // cost below 4
      "$2x$04$F/6cdF4vH9qUWgf1j9J05e5usU6eHG/46eL8Xa.yB7TdfckH.BM2i",   // the flawed variant
      "$2b$04$F/6cdF4vH9qUWgf1j9J05e5usU6eHG/46eL8Xa.yB7TdfckH.BM2",    // one short
      "$2b$04$F/6cdF4vH9qUWgf1j9J05e5usU6eHG/46eL8Xa.yB7TdfckH.BM2!",   // not bcrypt's alphabet
  };
  for (const char* hash : hashes) {
    SCOPED_TRACE(hash);
    // Single quotes make YAML take the hash literally, so a refusal comes from the hash check and
    // not from the syntax.
    auto parsed = ParseWebConfig(std::string("basic_auth_users:\n  alice: '") + hash + "'\n", "");
    ASSERT_TRUE(parsed.err);
    EXPECT_EQ(parsed.err.text(), "line 2: basic_auth_users: the hash of user \"alice\" is not a bcrypt hash");
  }
}

// The example the package ships loads as it stands.
TEST(WebConfigParse, TheShippedExample) {
  // Checks that the file can be opened before parsing it. An empty text would parse without an
  // error, so a missing example should show up here and not as a puzzling failure further down.
  // CORVANE_EXAMPLES_DIR has to be a string literal, because it is joined to the file name by
  // adjacency.
  ASSERT_TRUE(std::ifstream(CORVANE_EXAMPLES_DIR "/web-config.yml"));
  // The directory is only put in front of relative names, so it need not exist where the test
  // runs.
  auto parsed = ParseWebConfig(support::ReadFile(CORVANE_EXAMPLES_DIR "/web-config.yml"), "/etc/vornak");
  ASSERT_FALSE(parsed.err) << parsed.err.text();
  // The example must really switch TLS on; one with that section commented out would still parse.
  ASSERT_TRUE(parsed.value.tls);
  EXPECT_EQ(parsed.value.users.size(), 1u);
  EXPECT_EQ(parsed.value.headers.size(), 1u);
}

}  // namespace
}  // namespace corvane::webconfig
