/*
 * Builds server TLS contexts from files on disk and looks at the result through OpenSSL's own
 * getters. The suite makes its certificates once, and the tests only read them. One test follows a
 * full configuration into the native context, the other gives NewTlsContext files it cannot use
 * and checks the error text and the null value.
 */
#include "webconfig/tls_context.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "../support/test_pki.h"

namespace corvane::webconfig {
namespace {

using testing::TestPki;

class TlsContextTest : public ::testing::Test {
 protected:
  // Runs once before the first test, since each certificate costs several openssl processes. The
  // serial numbers 2 and 3 tell "server" and "other" apart later.
  static void SetUpTestSuite() {
    pki_ = new TestPki();
    pki_->issue("server", "IP:127.0.0.1", 2);
    pki_->issue("other", "IP:127.0.0.1", 3);
    pki_->write("garbage.pem", "not a certificate\n");
    // An encrypted key: OpenSSL must not stop to ask for its passphrase.
    std::string cmd = "openssl pkey -in '" + pki_->path("server.key") + "' -aes256 -passout pass:pw -out '" +
                      pki_->path("encrypted.key") + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() { delete pki_; }

  // The least configuration that loads, with a matching certificate and key; tests add to their
  // own copy.
  TlsServerConfig config() const {
    TlsServerConfig c;
    c.certFile = pki_->path("server.crt");
    c.keyFile = pki_->path("server.key");
    return c;
  }

  // Static because the suite's setup and teardown are static; the object lives from one to the
  // other.
  static TestPki* pki_;
};

TestPki* TlsContextTest::pki_ = nullptr;

TEST_F(TlsContextTest, ServesTheConfiguredCertificate) {
  TlsServerConfig c = config();
  c.clientAuth = ClientAuth::RequireAndVerifyClientCert;
  c.clientCaFile = pki_->path("ca.crt");
  // One TLS 1.2 name and one TLS 1.3 name, which OpenSSL configures through separate calls.
  c.cipherSuites = {"ECDHE-ECDSA-AES128-GCM-SHA256", "TLS_AES_256_GCM_SHA384"};
  c.curves = {"P-384", "X25519"};
  auto ctx = NewTlsContext(c);
  ASSERT_FALSE(ctx.err) << ctx.err.text();
  SSL_CTX* native = ctx.value->native_handle();
  // A get0 result is borrowed: the context owns the certificate, so it must not be freed here.
  X509* cert = SSL_CTX_get0_certificate(native);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert)), 2);
  // The configuration names no minimum version, so this is the default.
  EXPECT_EQ(SSL_CTX_get_min_proto_version(native), TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_get_verify_mode(native), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT);
  EXPECT_EQ(sk_X509_NAME_num(SSL_CTX_get_client_CA_list(native)), 1);
}

TEST_F(TlsContextTest, FilesThatDoNotServe) {
  // The certificate and CA are full paths, but the key is a bare name that the loop joins to the
  // directory. An empty ca leaves client certificates out of the case.
  struct Case {
    const char* name;
    std::string cert, key, ca, error;
  };
  const std::string missing = pki_->path("missing.crt");
  const Case cases[] = {
      {"missing certificate", missing, "server.key", "",
       "tls_server_config.cert_file: open " + missing + ": no such file or directory"},
      {"certificate not PEM", pki_->path("garbage.pem"), "server.key", "",
       "tls_server_config.cert_file " + pki_->path("garbage.pem") + ": no certificate found"},
      {"key of another certificate", pki_->path("server.crt"), "other.key", "",
       "tls_server_config: the certificate of cert_file " + pki_->path("server.crt") +
           " does not match the key of key_file " + pki_->path("other.key")},
      {"encrypted key", pki_->path("server.crt"), "encrypted.key", "",
       "tls_server_config.key_file " + pki_->path("encrypted.key") + ": no unencrypted private key found"},
      {"certificate as key", pki_->path("server.crt"), "server.crt", "",
       "tls_server_config.key_file " + pki_->path("server.crt") + ": no unencrypted private key found"},
      {"unreadable CA file", pki_->path("server.crt"), "server.key", pki_->dir(),
       "tls_server_config.client_ca_file: read " + pki_->dir() + ": is a directory"},
      {"CA file without certificates", pki_->path("server.crt"), "server.key", pki_->path("garbage.pem"),
       "tls_server_config.client_ca_file " + pki_->path("garbage.pem") + ": no certificate found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServerConfig config;
    config.certFile = c.cert;
    config.keyFile = pki_->path(c.key);
    if (!c.ca.empty()) {
      config.clientAuth = ClientAuth::RequireAndVerifyClientCert;
      config.clientCaFile = c.ca;
    }
    auto ctx = NewTlsContext(config);
    ASSERT_TRUE(ctx.err);
    // Searching backwards from position 0 matches only at the start, so the expected text is a
    // prefix and further detail may follow it.
    EXPECT_EQ(ctx.err.text().rfind(c.error, 0), 0u) << ctx.err.text();
    EXPECT_EQ(ctx.value, nullptr);
  }
}

}  // namespace
}  // namespace corvane::webconfig
