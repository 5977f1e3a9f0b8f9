// ProcessEnd: how the process ends, as its exit status and the texts it
// writes on the way out. Set-up never ends the process itself: when the
// command line asks for something other than serving (help, the man page,
// a completion script) or is refused, it returns ErrProcessEnd() and leaves
// the ProcessEnd with the server, and the entry ends the process so.
#pragma once

#include <string>

#include "utils/error.h"

namespace corvane::server {

struct ProcessEnd {
  int status = 0;
  // Written to standard output, then standard error.
  std::string out;
  std::string err;
};

// What set-up returns when the process is to end now, without serving.
const utils::Error& ErrProcessEnd();

}  // namespace corvane::server
