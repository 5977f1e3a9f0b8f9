// The operating system's texts in the program's errors: an error number's
// description ("no such file or directory") and a signal's ("killed").
#pragma once

#include <string>
#include <string_view>

#include "utils/error.h"

namespace corvane::utils {

// The configuration and the status tool's errors read like the rest of the
// program's texts, in lower case; the log writer's keep the C library's
// spelling ("No space left on device").
enum class FirstLetter { Lower, AsWritten };

// `s` with its first letter in lower case, unless it begins a word written
// in capitals ("SSL"): the one rule for the texts of other libraries.
std::string LowerFirstLetter(std::string s);

// The C library's description of a system error number.
std::string SystemErrorText(int errnum, FirstLetter first = FirstLetter::Lower);

// "<what>: <description>", e.g. "open /etc/vornak/corvane.yaml: no such file or directory".
Error SystemError(std::string_view what, int errnum, FirstLetter first = FirstLetter::Lower);

// A signal's description in lower case ("interrupt", "terminated",
// "killed"); "signal <n>" for a number the C library does not know.
std::string SignalText(int signo);

}  // namespace corvane::utils
