/*
 * Loads systemd's shared library once per process, finds the needed functions by name, and turns
 * what they read from a file into a map. load() calls through the pointers that get() fills in, so
 * an instance has to come from get(). The outcome of the first get(), good or bad, stands for all
 * later calls.
 */
#include "collectors/sbd/systemd_env_file.h"

#include <dlfcn.h>
#include <syslog.h>

namespace corvane::collectors::sbd::testing {

const SystemdEnvFile* SystemdEnvFile::get(std::string& why) {
  // Static like the parser, so that calls after the first, which skip the lookup, can still say
  // why it failed.
  static std::string failure;
  static const SystemdEnvFile* const parser = []() -> const SystemdEnvFile* {
    // Kept loaded for the program's life.
    void* lib = ::dlopen(kSystemdShared, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      failure = ::dlerror();
      return nullptr;
    }
    auto* p = new SystemdEnvFile;
    p->load_ = reinterpret_cast<LoadEnvFile>(::dlsym(lib, "load_env_file"));
    p->clean_ = reinterpret_cast<CleanEnv>(::dlsym(lib, "strv_env_clean_with_callback"));
    p->free_ = reinterpret_cast<FreeStrv>(::dlsym(lib, "strv_free"));
    auto quiet = reinterpret_cast<void (*)(int)>(::dlsym(lib, "log_set_max_level"));
    if (!p->load_ || !p->clean_ || !p->free_ || !quiet) {
      failure = std::string(kSystemdShared) + " lacks load_env_file or its helpers";
      delete p;
      return nullptr;
    }
    // Its complaints about the files the tests feed it are expected.
    quiet(LOG_CRIT);
    return p;
  }();
  if (!parser) why = failure;
  return parser;
}

SystemdReading SystemdEnvFile::load(const std::string& path) const {
  SystemdReading out;
  char** env = nullptr;
  out.rc = load_(nullptr, path.c_str(), &env);
  if (out.rc < 0) return out;
  env = clean_(env, nullptr, nullptr);
  for (char** p = env; p && *p; ++p) {
    const std::string entry = *p;
    // The first '=' splits the entry, so "A=b=c" gives A the value "b=c".
    const auto eq = entry.find('=');
    out.vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  free_(env);
  return out;
}

}  // namespace corvane::collectors::sbd::testing
