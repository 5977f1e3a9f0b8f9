/*
 * Runs a Watcher against real files: a test writes web.yml and certificates, opens the watcher,
 * alters the files and looks at what the next Current() hands out. Pointers are compared, so the
 * same one means the configuration was kept and another one means it was replaced. Captured log
 * records show whether a change was taken up or refused. Where log records matter, the Capture
 * exists before the watcher is opened.
 */
#include "webconfig/watcher.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "../support/credentials.h"
#include "../support/test_pki.h"
#include "logger/capture.h"

namespace corvane::webconfig {
namespace {

using logger::Capture;
using logger::Level;
using testing::TestPki;

using support::kSecretHash;

// Tells certificates apart by the serial given to issue(). It dereferences active.tls, so it suits
// only configurations with TLS; the get0 calls lend their results, so nothing is freed here.
long servedSerial(const Active& active) {
  return ASN1_INTEGER_get(X509_get0_serialNumber(SSL_CTX_get0_certificate(active.tls->native_handle())));
}

class WebConfigWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pki_.issue("server", "IP:127.0.0.1", 2);
    pki_.issue("renewed", "IP:127.0.0.1", 3);
  }

  // The bare names are found beside web.yml, where pki_ writes the pairs. The text ends in a
  // newline so that callers can append another top-level section.
  std::string tlsConfig(const std::string& cert = "server") const {
    return "tls_server_config:\n  cert_file: " + cert + ".crt\n  key_file: " + cert + ".key\n";
  }

  // Sets path_, which reloadErrors() compares with, so call this first. It throws because ASSERT_*
  // cannot be used in a function that returns a value.
  std::shared_ptr<Watcher> open(const std::string& text) {
    path_ = pki_.write("web.yml", text);
    auto watcher = Watcher::Open(path_);
    if (watcher.err) throw std::runtime_error(watcher.err.text());
    return watcher.value;
  }

  // Joins the errors of all refused reloads, one per line, and is empty when there were none.
  std::string reloadErrors(const Capture& cap) const {
    std::string out;
    for (const auto& r : cap.find("Failed to reload web configuration, keeping the last good one")) {
      EXPECT_EQ(r.level, Level::Error);
      EXPECT_EQ(r.text("web_config_file"), path_);
      out += r.text("error") + "\n";
    }
    return out;
  }

  TestPki pki_;
  std::string path_;
};

TEST_F(WebConfigWatcherTest, OpenFailsWithTheReason) {
  const std::string missing = pki_.path("missing.yml");
  auto absent = Watcher::Open(missing);
  EXPECT_EQ(absent.err.text(), "open " + missing + ": no such file or directory");
  EXPECT_EQ(absent.value, nullptr);

  const std::string unknown = pki_.write("unknown.yml", "tls_config: {}\n");
  EXPECT_EQ(Watcher::Open(unknown).err.text(), unknown + ": line 1: unknown key \"tls_config\"");

  // server.crt exists since SetUp, so only the missing key can fail.
  const std::string noKey = pki_.write("nokey.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: none.key\n");
  EXPECT_EQ(Watcher::Open(noKey).err.text(),
            noKey + ": tls_server_config.key_file: open " + pki_.path("none.key") + ": no such file or directory");
}

// A reload would hand out another object and log a record; neither may happen here.
TEST_F(WebConfigWatcherTest, UnchangedFilesAreNotReadAgain) {
  Capture cap;
  auto watcher = open(tlsConfig());
  auto first = watcher->Current();
  EXPECT_EQ(watcher->Current(), first);
  EXPECT_EQ(watcher->Current(), first);
  EXPECT_TRUE(cap.records().empty());
  EXPECT_TRUE(watcher->Tls());
  EXPECT_EQ(first->auth, nullptr);
}

TEST_F(WebConfigWatcherTest, AChangedFileIsReadAtTheNextLook) {
  Capture cap;
  auto watcher = open(tlsConfig());
  auto before = watcher->Current();
  // The TLS section stays, since dropping it would be refused; only the users are new.
  pki_.write("web.yml", tlsConfig() + "basic_auth_users:\n  alice: " + kSecretHash + "\n");
  auto after = watcher->Current();
  ASSERT_NE(after, before);
  ASSERT_NE(after->auth, nullptr);
  EXPECT_EQ(after->config.users.count("alice"), 1u);
  auto reloaded = cap.find("Web configuration reloaded");
  ASSERT_EQ(reloaded.size(), 1u);
  EXPECT_EQ(reloaded[0].text("web_config_file"), path_);
  EXPECT_EQ(watcher->Current(), after);
}

// A renewed certificate written over the old one serves from the next look on.
TEST_F(WebConfigWatcherTest, ACertificateReplacedOnDiskIsServed) {
  auto watcher = open(tlsConfig());
  EXPECT_EQ(servedSerial(*watcher->Current()), 2);
  // No look happens between the two copies: the new key with the old certificate would be refused
  // as a mismatch.
  pki_.copy("renewed.key", "server.key");
  pki_.copy("renewed.crt", "server.crt");
  EXPECT_EQ(servedSerial(*watcher->Current()), 3);
}

TEST_F(WebConfigWatcherTest, ABrokenChangeKeepsTheLastGoodOneAndIsLoggedOnce) {
  Capture cap;
  auto watcher = open(tlsConfig() + "basic_auth_users:\n  alice: " + kSecretHash + "\n");
  auto good = watcher->Current();
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    std::string error;
  };
  // Built after open(), because some expected errors contain path_. The lambdas touch the files
  // only when the loop calls them.
  const Case cases[] = {
      {"YAML error", [&] { pki_.write("web.yml", "tls_server_config: [\n"); }, "line 2, column 1"},
      // The file says what it is in the error, never the password or a hash.
      {"hash replaced by a password",
       [&] { pki_.write("web.yml", tlsConfig() + "basic_auth_users:\n  alice: plain-secret\n"); },
       "the hash of user \"alice\" is not a bcrypt hash"},
      {"key of another certificate", [&] { pki_.copy("renewed.key", "server.key"); }, "does not match the key"},
      {"file removed", [&] { std::filesystem::remove(path_); }, "open " + path_ + ": no such file or directory"},
      // Far more often caught between truncation and writing than meant to drop every protection.
      {"file emptied", [&] { pki_.write("web.yml", ""); }, path_ + ": the file is empty"},
      {"TLS switched off", [&] { pki_.write("web.yml", std::string("basic_auth_users:\n  alice: ") + kSecretHash + "\n"); },
       "TLS cannot be switched off while running; restart to do so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the records of the previous round, so the count below covers this case alone.
    cap.clear();
    c.breakIt();
    EXPECT_EQ(watcher->Current(), good);
    // The second look finds the same broken files and must add no record.
    EXPECT_EQ(watcher->Current(), good);
    const std::string errors = reloadErrors(cap);
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    EXPECT_EQ(cap.records().size(), 1u) << "logged once until the files change again";
    EXPECT_EQ(errors.find("plain-secret"), std::string::npos);
    EXPECT_EQ(errors.find(kSecretHash), std::string::npos);
    // Put right again.
    pki_.issue("server", "IP:127.0.0.1", 2);
    // The pair and web.yml are both restored, whichever of them the case broke.
    pki_.write("web.yml", tlsConfig() + "basic_auth_users:\n  alice: " + kSecretHash + "\n");
    // The repair produces a new object, which the next case must be compared with.
    good = watcher->Current();
    ASSERT_TRUE(cap.find("Web configuration reloaded").size() == 1u) << reloadErrors(cap);
  }
}

TEST_F(WebConfigWatcherTest, TlsCannotBeSwitchedOnWhileRunning) {
  Capture cap;
  auto watcher = open(std::string("basic_auth_users:\n  alice: ") + kSecretHash + "\n");
  auto good = watcher->Current();
  EXPECT_FALSE(watcher->Tls());
  // This file is valid in itself, so the refusal comes only from the switch to TLS.
  pki_.write("web.yml", tlsConfig());
  EXPECT_EQ(watcher->Current(), good);
  EXPECT_NE(reloadErrors(cap).find("TLS cannot be switched on while running; restart to do so"), std::string::npos);
}

// A file naming a certificate that is not there yet is taken up once it is.
TEST_F(WebConfigWatcherTest, NamedFilesAreWatchedEvenWhenTheyFailedToLoad) {
  Capture cap;
  auto watcher = open(tlsConfig());
  auto good = watcher->Current();
  pki_.write("web.yml", tlsConfig("later"));
  EXPECT_EQ(watcher->Current(), good);
  EXPECT_NE(reloadErrors(cap).find("later.crt: no such file or directory"), std::string::npos);
  // web.yml is not touched again: the arrival of the files it names must be enough to trigger the
  // reload.
  pki_.issue("later", "IP:127.0.0.1", 7);
  EXPECT_EQ(servedSerial(*watcher->Current()), 7);
}

}  // namespace
}  // namespace corvane::webconfig
