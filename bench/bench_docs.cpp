/*
 * Looks for a document in memory, then as a file in the output directory, and only then
 * decompresses its archive with the xz tool. document() asks unpacked() for a path and keeps the
 * text in a map for the rest of the run. Failures end in die(), which exits with status 2, so
 * callers have no error to check.
 */
#include "bench_docs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace corvane::bench {

namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "benchmark documents: %s\n", what.c_str());
  std::exit(2);
}

std::string unpacked(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path out = fs::path(envOr("CORVANE_BENCH_DOCS_OUT", CORVANE_BENCH_DOCS_OUT)) / (name + ".xml");
  if (fs::exists(out)) return out;
  const fs::path src = fs::path(envOr("CORVANE_BENCH_DOCS", CORVANE_BENCH_DOCS_SOURCE)) / (name + ".xml.xz");
  if (!fs::exists(src)) die("missing " + src.string());
  fs::create_directories(out.parent_path());
  // Written under a ".part" name and renamed once xz succeeds, because the exists() check above
  // takes any file with the final name as complete.
  const fs::path part = out.string() + ".part";
  const std::string cmd = "xz -dc '" + src.string() + "' > '" + part.string() + "'";
  if (std::system(cmd.c_str()) != 0) die("cannot unpack " + src.string());
  fs::rename(part, out);
  return out;
}

}  // namespace

const std::vector<std::string>& documentNames() {
  static const std::vector<std::string> names{"small", "medium", "large", "large-remote"};
  return names;
}

const std::string& document(const std::string& name) {
  static std::mutex mu;
  static std::map<std::string, std::string> loaded;
  std::lock_guard lock(mu);
  auto it = loaded.find(name);
  if (it != loaded.end()) return it->second;
  std::ifstream in(unpacked(name), std::ios::binary);
  if (!in) die("cannot read " + name);
  std::ostringstream text;
  text << in.rdbuf();
  // Map entries do not move on later inserts, so references handed out earlier stay valid.
  return loaded.emplace(name, text.str()).first->second;
}

}  // namespace corvane::bench
