/*
 * Turns error and signal numbers into the C library's descriptions, adjusts the first letter, and
 * builds Error values from them.
 */
#include "utils/system_error.h"

#include <string.h>

namespace corvane::utils {

std::string LowerFirstLetter(std::string s) {
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  // The second letter decides: "Input/output error" is lowered, "SSL error" stays, and a lone
  // capital is lowered.
  if (!s.empty() && upper(s[0]) && (s.size() == 1 || !upper(s[1]))) s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string SystemErrorText(int errnum, FirstLetter first) {
  std::string text = ::strerror(errnum);
  return first == FirstLetter::Lower ? LowerFirstLetter(std::move(text)) : text;
}

Error SystemError(std::string_view what, int errnum, FirstLetter first) {
  std::string text(what);
  text.append(": ").append(SystemErrorText(errnum, first));
  return Error::New(std::move(text));
}

std::string SignalText(int signo) {
  // Null for an unknown number, which then selects the numeric fallback.
  const char* what = ::sigdescr_np(signo);
  return what ? LowerFirstLetter(what) : "signal " + std::to_string(signo);
}

}  // namespace corvane::utils
