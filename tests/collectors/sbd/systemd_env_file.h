// systemd's own reading of an environment file, to hold the sbd collector's
// reading against: load_env_file of Debian's systemd 252, then the service
// manager's drop of invalid assignments (strv_env_clean_with_callback), which
// is what EnvironmentFile= hands a service. Both are called in systemd's
// private library, loaded at run time: it ships no headers, and a test
// program linked to it would not start where it is missing.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace corvane::collectors::sbd::testing {

inline constexpr const char* kSystemdShared = "/usr/lib/x86_64-linux-gnu/systemd/libsystemd-shared-252.so";

struct SystemdReading {
  // load_env_file's result: a negative errno when systemd loads none of the file.
  int rc = 0;
  std::map<std::string, std::string> vars;
};

class SystemdEnvFile {
 public:
  // The parser, or none with `why` when the library or its functions are not there.
  static const SystemdEnvFile* get(std::string& why);

  SystemdReading load(const std::string& path) const;

 private:
  using LoadEnvFile = int (*)(void* file, const char* name, char*** ret);
  using CleanEnv = char** (*)(char** env, void (*invalid)(const char*, void*), void* userdata);
  using FreeStrv = char** (*)(char** env);
  LoadEnvFile load_ = nullptr;
  CleanEnv clean_ = nullptr;
  FreeStrv free_ = nullptr;
};

}  // namespace corvane::collectors::sbd::testing
