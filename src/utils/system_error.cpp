#include "utils/system_error.h"

#include <string.h>

namespace corvane::utils {

namespace {

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace

std::string SystemErrorText(int errnum, FirstLetter first) {
  std::string text = ::strerror(errnum);
  return first == FirstLetter::Lower ? lowerFirst(std::move(text)) : text;
}

Error SystemError(std::string_view what, int errnum, FirstLetter first) {
  std::string text(what);
  text.append(": ").append(SystemErrorText(errnum, first));
  return Error::New(std::move(text));
}

std::string SignalText(int signo) {
  const char* what = ::sigdescr_np(signo);
  return what ? lowerFirst(what) : "signal " + std::to_string(signo);
}

}  // namespace corvane::utils
