/*
 * Opens a path, checks through the open descriptor that it is a regular file within the size
 * limit, then reads it in chunks until end of file. Failures come back in the result with err set
 * and no text, even when part of the file was already read.
 */
#include "utils/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "utils/system_error.h"
#include "utils/unique_fd.h"

namespace corvane::utils {

namespace {

// For files turned away by a rule here and not by a system call: errnum stays 0.
FileContents refused(const std::string& path, const std::string& reason) {
  FileContents result;
  result.err = utils::Error::New("read " + path + ": " + reason);
  return result;
}

FileContents failed(const std::string& path, int errnum) {
  FileContents result;
  result.errnum = errnum;
  result.err = utils::SystemError("read " + path, errnum);
  return result;
}

const std::string kTooLarge = "larger than 1 MiB";

}  // namespace

FileContents readWholeFile(const std::string& path) {
  // Non-blocking, so that opening a pipe with no writer does not wait for one.
  const utils::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    FileContents result;
    // Saved first, because building the strings below may change errno.
    result.errnum = errno;
    result.openFailed = true;
    result.err = utils::SystemError("open " + path, result.errnum);
    return result;
  }
  struct stat st {};
  // Asking the descriptor and not the path ties the checks to the very file that is read, even if
  // the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return failed(path, errno);
  // Opening a directory read-only succeeds, so it is caught here and given the error number that
  // read would report.
  if (S_ISDIR(st.st_mode)) return failed(path, EISDIR);
  if (!S_ISREG(st.st_mode)) return refused(path, "not a regular file");
  if (st.st_size > static_cast<off_t>(kMaxFileSize)) return refused(path, kTooLarge);

  FileContents result;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      // A file that grows while it is read counts as it is read.
      if (result.text.size() + static_cast<std::size_t>(n) > kMaxFileSize) return refused(path, kTooLarge);
      result.text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return failed(path, errno);
    }
  }
  return result;
}

}  // namespace corvane::utils
