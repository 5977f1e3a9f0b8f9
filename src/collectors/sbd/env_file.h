// An environment file as systemd's EnvironmentFile= hands it to a service:
// how the sbd daemon gets SBD's configuration (Debian's sbd.service, and RHEL's
// and SUSE's, load it so). The rules are systemd 252's load_env_file, then the
// service manager's drop of names that are no variable names:
// - a value ends at the line's end: a '#' after a value is part of it;
// - quotes open only where a value begins (or right after a closing quote),
//   and blanks between such pieces are dropped;
// - a key is all of the line before '=' (`export KEY` is that whole key), and
//   a key that is no variable name, or a line without '=', is skipped;
// - a later assignment replaces an earlier one.
// systemd loads nothing of a file with invalid UTF-8 in an assignment or with
// a NUL byte: those are refused here. So is a quote left open, which systemd
// would close at the file's end, taking every later line into one value.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace corvane::collectors::sbd {

// The variables the service gets from `text`; errors name the line.
utils::Result<std::map<std::string, std::string>> parseEnvironmentFile(std::string_view text);

}  // namespace corvane::collectors::sbd
