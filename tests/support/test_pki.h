// Certificates for the TLS tests, made by the openssl command in a scratch
// directory that goes with the object: a CA named "ca" from the start, more
// CAs, and keys with certificates a CA signs. Small and quick: EC P-256 keys.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "files.h"

namespace corvane::testing {

class TestPki {
 public:
  TestPki() { makeCa("ca"); }
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // A self-signed CA: <name>.key and <name>.crt.
  void makeCa(const std::string& name) {
    run("openssl req -x509 " + kNewKey + " -keyout " + name + ".key -out " + name + ".crt -days 2 -subj /CN=" + name);
  }

  // <name>.key and <name>.crt signed by the CA `ca`, with the subject
  // alternative name `san` ("IP:127.0.0.1", "DNS:client.example") and the
  // serial number `serial`, which tells certificates apart.
  void issue(const std::string& name, const std::string& san, int serial, const std::string& ca = "ca") {
    write(name + ".ext", "subjectAltName=" + san + "\n");
    run("openssl req " + kNewKey + " -keyout " + name + ".key -out " + name + ".csr -subj /CN=" + name);
    run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".crt -CAkey " + ca + ".key -set_serial " +
        std::to_string(serial) + " -days 2 -extfile " + name + ".ext -out " + name + ".crt");
  }

  // Writes a file in one step, a new file renamed over the old one, as
  // certificate tools replace theirs.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string target = path(name);
    const std::string temporary = target + ".new";
    std::ofstream(temporary, std::ios::binary) << text;
    std::filesystem::rename(temporary, target);
    return target;
  }

  std::string read(const std::string& name) const { return support::ReadFile(path(name)); }

  void copy(const std::string& from, const std::string& to) const { write(to, read(from)); }

 private:
  inline static const std::string kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

  void run(const std::string& command) const {
    const std::string line = "cd '" + dir_ + "' && " + command + " >>openssl.log 2>&1 </dev/null";
    if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + command + " (see " + path("openssl.log") + ")");
  }

  support::ScratchDir scratch_{"corvane-pki"};
  const std::string dir_ = scratch_.dir().string();
};

}  // namespace corvane::testing
