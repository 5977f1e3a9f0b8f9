/*
 * Reads a whole file into memory and reports failures through the result, where openFailed
 * separates a failed open from a failed read.
 */
#include "config/read_file.h"

#include <cerrno>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::config::detail {

namespace {

std::string reason(int errnum) {
  std::string text = std::strerror(errnum);
  if (!text.empty()) text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
  return text;
}

}  // namespace

FileContents readWholeFile(const std::string& path) {
  FileContents result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.errnum = errno;
    result.openFailed = true;
    result.err = utils::Error::New("open " + path + ": " + reason(result.errnum));
    return result;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      result.text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // errno is saved at once, before later calls can change it. The text read so far is dropped,
      // so a caller never sees half a file; an interrupted read is simply retried.
      result.errnum = errno;
      result.err = utils::Error::New("read " + path + ": " + reason(result.errnum));
      result.text.clear();
      break;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace corvane::config::detail
