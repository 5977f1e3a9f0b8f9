// Reading a whole file with errors in the form "open <path>: <reason>" and
// "read <path>: <reason>", keeping the system error number for callers that
// must tell a missing file from other failures.
//
// Only a regular file of at most kMaxFileSize bytes is read: a device, a pipe
// or a huge file named by mistake would otherwise keep start-up reading (and
// holding) without end.
#pragma once

#include <cstddef>
#include <string>

#include "utils/error.h"

namespace corvane::utils {

inline constexpr std::size_t kMaxFileSize = 1 << 20;

struct FileContents {
  std::string text;
  utils::Error err;
  int errnum = 0;
  bool openFailed = false;
};

FileContents readWholeFile(const std::string& path);

}  // namespace corvane::utils
