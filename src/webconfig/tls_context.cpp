/*
 * Turns the TLS settings into a ready OpenSSL server context. NewTlsContext creates it, sets
 * options and protocol versions, then lets one helper after another add the certificate and key,
 * the client CAs, the client certificate policy and the cipher suites. The first failure ends the
 * work with an Error naming the setting, and no context is returned. The helpers borrow the raw
 * SSL_CTX, which the shared context owns. OpenSSL's error queue is shared state between the steps,
 * so it is emptied at the start and wherever an error is read or ignored.
 */
#include "webconfig/tls_context.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "utils/read_file.h"
#include "webconfig/tls_names.h"

namespace corvane::webconfig {

namespace {

namespace ssl = boost::asio::ssl;
using utils::Error;

// These deleters let unique_ptr own OpenSSL objects, so that early returns free them as well.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct NamesFree {
  void operator()(GENERAL_NAMES* n) const { GENERAL_NAMES_free(n); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Keys are read without a passphrase: OpenSSL would otherwise ask for one on
// the terminal.
int noPassphrase(char*, int, int, void*) { return 0; }

// The reason of the oldest error OpenSSL queued, and the queue emptied.
std::string opensslReason() {
  const unsigned long code = ERR_peek_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  // A code without a registered reason text gives null here; the number is then formatted into the
  // buffer instead.
  if (const char* reason = ERR_reason_error_string(code)) return reason;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// The BIO reads straight from the string without copying it, so `text` must outlive the Bio and
// stay unchanged while it is read.
Bio memoryBio(const std::string& text) { return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size()))); }

// Every certificate of a PEM text, in order.
std::vector<Cert> readCertificates(const std::string& pem) {
  // PEM blocks of other kinds, such as a key in the same file, are passed over by the reader. A
  // text without certificates gives an empty list, which both callers turn into an error.
  std::vector<Cert> certs;
  Bio bio = memoryBio(pem);
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr)) certs.emplace_back(cert);
  // Reading stops with an error at the end of the text.
  ERR_clear_error();
  return certs;
}

// `key` is the setting's name, so that a failed read is reported under, for example,
// "tls_server_config.cert_file".
utils::Result<std::string> readFile(const std::string& key, const std::string& path) {
  utils::FileContents file = utils::readWholeFile(path);
  if (file.err) return {{}, Error::Wrap("tls_server_config." + key, file.err)};
  return {std::move(file.text), {}};
}

Error useCertificateAndKey(SSL_CTX* ctx, const TlsServerConfig& config) {
  auto certText = readFile("cert_file", config.certFile);
  if (certText.err) return certText.err;
  auto keyText = readFile("key_file", config.keyFile);
  if (keyText.err) return keyText.err;

  // Order matters in this file: the first certificate is the server's own and must fit the key,
  // the ones after it are sent along as its chain.
  std::vector<Cert> chain = readCertificates(certText.value);
  if (chain.empty()) return Error::New("tls_server_config.cert_file " + config.certFile + ": no certificate found");
  Bio keyBio = memoryBio(keyText.value);
  std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr));
  // The key is parsed by now, so its text is overwritten, whether parsing worked or not. `keyBio`
  // still points at this buffer but is not read again.
  OPENSSL_cleanse(keyText.value.data(), keyText.value.size());
  if (!key) {
    return Error::New("tls_server_config.key_file " + config.keyFile + ": no unencrypted private key found (" +
                      opensslReason() + ")");
  }
  // The pair is compared before it is put into the context, so a mismatch gets a message naming
  // both files instead of OpenSSL's general reason.
  if (X509_check_private_key(chain.front().get(), key.get()) != 1) {
    ERR_clear_error();
    return Error::New("tls_server_config: the certificate of cert_file " + config.certFile +
                      " does not match the key of key_file " + config.keyFile);
  }
  if (SSL_CTX_use_certificate(ctx, chain.front().get()) != 1 || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) {
    return Error::New("tls_server_config.cert_file " + config.certFile + ": " + opensslReason());
  }
  for (std::size_t i = 1; i < chain.size(); ++i) {
    // The "add1" call takes a reference of its own, so `chain` still frees its certificates on
    // return. The "add0" form would take over the pointer, and the certificate would be freed
    // twice.
    if (SSL_CTX_add1_chain_cert(ctx, chain[i].get()) != 1) {
      return Error::New("tls_server_config.cert_file " + config.certFile + ": " + opensslReason());
    }
  }
  return {};
}

Error useClientCas(SSL_CTX* ctx, const TlsServerConfig& config) {
  auto text = readFile("client_ca_file", config.clientCaFile);
  if (text.err) return text.err;
  std::vector<Cert> cas = readCertificates(text.value);
  if (cas.empty()) return Error::New("tls_server_config.client_ca_file " + config.clientCaFile + ": no certificate found");
  // The store belongs to the context and is only borrowed here. Each CA goes to two places: the
  // store, against which client certificates are verified, and the list of CA names sent to
  // clients when a certificate is asked for.
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (const Cert& ca : cas) {
    // The same CA twice in the file is harmless.
    if (X509_STORE_add_cert(store, ca.get()) != 1 || SSL_CTX_add_client_CA(ctx, ca.get()) != 1) ERR_clear_error();
  }
  return {};
}

// The subject alternative names of a certificate as texts: DNS names, e-mail
// addresses and URIs as written, IP addresses in their usual form.
std::vector<std::string> altNames(X509* cert) {
  std::vector<std::string> out;
  std::unique_ptr<GENERAL_NAMES, NamesFree> names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  // A certificate without the extension gives null and so an empty list, which can match no
  // allowed name.
  if (!names) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    const ASN1_STRING* value = nullptr;
    switch (name->type) {
      case GEN_DNS: value = name->d.dNSName; break;
      case GEN_EMAIL: value = name->d.rfc822Name; break;
      case GEN_URI: value = name->d.uniformResourceIdentifier; break;
      case GEN_IPADD: {
        const int length = ASN1_STRING_length(name->d.iPAddress);
        const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : 0;
        char text[INET6_ADDRSTRLEN];
        if (family && inet_ntop(family, ASN1_STRING_get0_data(name->d.iPAddress), text, sizeof text)) {
          out.emplace_back(text);
        }
        continue;
      }
      default: continue;
    }
    // The length is passed along because an ASN.1 string may hold a NUL byte; the name is then
    // kept and compared whole, not just up to that byte.
    out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                     static_cast<std::size_t>(ASN1_STRING_length(value)));
  }
  return out;
}

void useClientAuth(ssl::context& ctx, const TlsServerConfig& config) {
  switch (config.clientAuth) {
    case ClientAuth::NoClientCert:
      ctx.set_verify_mode(ssl::verify_none);
      return;
    case ClientAuth::RequestClientCert:
    case ClientAuth::RequireAnyClientCert:
      // Asked for (or required) but not checked: any certificate will do.
      ctx.set_verify_mode(config.clientAuth == ClientAuth::RequestClientCert
                              ? ssl::verify_peer
                              : ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
      ctx.set_verify_callback([](bool, ssl::verify_context&) { return true; });
      return;
    case ClientAuth::VerifyClientCertIfGiven:
    case ClientAuth::RequireAndVerifyClientCert:
      ctx.set_verify_mode(config.clientAuth == ClientAuth::VerifyClientCertIfGiven
                              ? ssl::verify_peer
                              : ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
      // With no allowed names, no callback is set and OpenSSL's own verdict on the chain stands.
      if (config.clientAllowedSans.empty()) return;
      // The list is copied into the callback, which lives as long as the context and may outlast
      // `config`.
      ctx.set_verify_callback([allowed = config.clientAllowedSans](bool preverified, ssl::verify_context& vc) {
        X509_STORE_CTX* store = vc.native_handle();
        // OpenSSL calls this for each certificate of the chain. With a root at depth 2 and an
        // intermediate at 1, only the client's own at depth 0 has its names compared; the others,
        // and anything that already failed, keep the verdict they came with.
        if (!preverified || X509_STORE_CTX_get_error_depth(store) != 0) return preverified;
        for (const std::string& name : altNames(X509_STORE_CTX_get_current_cert(store))) {
          if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) return true;
        }
        // The chain itself was good, so without this the recorded result would still say so
        // although the certificate is refused.
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return false;
      });
      return;
  }
}

Error useCipherSuites(SSL_CTX* ctx, const TlsServerConfig& config) {
  std::string older;
  std::string tls13;
  for (const std::string& suite : config.cipherSuites) {
    // OpenSSL takes TLS 1.3 suites through a separate call, so the names are sorted into two lists
    // joined by ':', each in the configured order. An empty list leaves OpenSSL's default for its
    // part untouched.
    std::string& list = isTls13Suite(suite) ? tls13 : older;
    list.append(list.empty() ? "" : ":").append(suite);
  }
  if (!older.empty() && SSL_CTX_set_cipher_list(ctx, older.c_str()) != 1) {
    return Error::New("tls_server_config.cipher_suites: " + opensslReason());
  }
  if (!tls13.empty() && SSL_CTX_set_ciphersuites(ctx, tls13.c_str()) != 1) {
    return Error::New("tls_server_config.cipher_suites: " + opensslReason());
  }
  return {};
}

// ALPN: HTTP/1.1 when the client offers it, else no protocol named.
int selectHttp11(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* offered,
                 unsigned int offeredLength, void*) {
  // ALPN lists put a length byte before each name: 8 for "http/1.1", nine bytes in all without the
  // closing NUL. The array is static because `*out` may point into it after this function returns.
  static const unsigned char kHttp11[] = "\x08http/1.1";
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outLength, kHttp11, sizeof kHttp11 - 1, offered, offeredLength) !=
      OPENSSL_NPN_NEGOTIATED) {
    // NOACK lets the handshake go on without ALPN, so a client offering only other protocols is
    // not turned away here.
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

utils::Result<std::shared_ptr<ssl::context>> NewTlsContext(const TlsServerConfig& config) {
  // opensslReason reports the oldest queued error, so one left by earlier work on this thread
  // would be blamed on these settings.
  ERR_clear_error();
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = ctx->native_handle();
  SSL_CTX_set_default_passwd_cb(native, noPassphrase);

  long options = SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION;
  if (config.preferServerCipherSuites) options |= SSL_OP_CIPHER_SERVER_PREFERENCE;
  SSL_CTX_set_options(native, options);
  SSL_CTX_set_min_proto_version(native, opensslVersion(config.minVersion));
  // Without a maximum, the highest version the library supports stays allowed.
  if (config.maxVersion) SSL_CTX_set_max_proto_version(native, opensslVersion(*config.maxVersion));
  // Sessions resumed by a client must carry this server's context.
  static const unsigned char kSessionContext[] = "corvane";
  SSL_CTX_set_session_id_context(native, kSessionContext, sizeof kSessionContext - 1);
  SSL_CTX_set_alpn_select_cb(native, selectHttp11, nullptr);

  if (Error err = useCertificateAndKey(native, config)) return {nullptr, err};
  if (!config.clientCaFile.empty()) {
    if (Error err = useClientCas(native, config)) return {nullptr, err};
  } else if (config.clientAuth == ClientAuth::VerifyClientCertIfGiven ||
             config.clientAuth == ClientAuth::RequireAndVerifyClientCert) {
    // No CAs of its own: client certificates are verified against the
    // system's store, as the toolkit does.
    if (SSL_CTX_set_default_verify_paths(native) != 1) {
      return {nullptr, Error::New("tls_server_config: the system's CA certificates: " + opensslReason())};
    }
  }
  useClientAuth(*ctx, config);
  if (Error err = useCipherSuites(native, config)) return {nullptr, err};
  if (!config.curves.empty()) {
    std::string groups;
    // Builds a list such as "X25519:P-256"; no curves configured leaves OpenSSL's own choice.
    for (const std::string& curve : config.curves) groups.append(groups.empty() ? "" : ":").append(curve);
    if (SSL_CTX_set1_groups_list(native, groups.c_str()) != 1) {
      return {nullptr, Error::New("tls_server_config.curve_preferences: " + opensslReason())};
    }
  }
  return {std::move(ctx), {}};
}

}  // namespace corvane::webconfig
