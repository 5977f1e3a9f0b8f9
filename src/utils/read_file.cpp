#include "utils/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "utils/system_error.h"
#include "utils/unique_fd.h"

namespace corvane::utils {

FileContents readWholeFile(const std::string& path) {
  FileContents result;
  const utils::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    result.errnum = errno;
    result.openFailed = true;
    result.err = utils::SystemError("open " + path, result.errnum);
    return result;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      result.text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      result.errnum = errno;
      result.err = utils::SystemError("read " + path, result.errnum);
      result.text.clear();
      break;
    }
  }
  return result;
}

}  // namespace corvane::utils
