// What many tests need of the file system: a file's whole content, the path
// of a fixture or of the crm_mon stand-in, and a scratch directory that goes
// with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace corvane::support {

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file under fixtures/, e.g. Fixture("xml/sample-cluster.xml").
inline std::filesystem::path Fixture(const std::string& relative) {
  return std::filesystem::path(CORVANE_FIXTURES_DIR) / relative;
}

// The text of a crm_mon XML fixture, e.g. FixtureXML("sample-cluster").
inline std::string FixtureXML(const std::string& name) { return ReadFile(Fixture("xml/" + name + ".xml")); }

// The script that stands in for crm_mon: it prints, sleeps or fails as its
// arguments say.
inline const std::string kCrmMonStandIn = std::string(CORVANE_TEST_SCRIPTS_DIR) + "/crm_mon_stand_in.sh";

// A new directory of its own under the system's temporary directory,
// removed with everything in it when the object goes (unless kept).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "corvane-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    dir_ = pattern;
  }
  ~ScratchDir() {
    if (keep_) return;
    std::error_code ignored;
    // A test may have taken the owner's rights away.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Writes `text` to a file of that name and returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string file = path(name);
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  // Leaves the directory in place: for files something still writes after
  // the test (the process's log).
  void keep() { keep_ = true; }

 private:
  std::filesystem::path dir_;
  bool keep_ = false;
};

}  // namespace corvane::support
