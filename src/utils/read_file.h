// Reading a whole file with errors in the form "open <path>: <reason>" and
// "read <path>: <reason>", keeping the system error number for callers that
// must tell a missing file from other failures.
#pragma once

#include <string>

#include "utils/error.h"

namespace corvane::utils {

struct FileContents {
  std::string text;
  utils::Error err;
  int errnum = 0;
  bool openFailed = false;
};

FileContents readWholeFile(const std::string& path);

}  // namespace corvane::utils
