/*
 * Calls write(2) repeatedly, shrinking the view of unsent bytes until it is empty.
 */
#include "utils/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace corvane::utils {

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Earlier rounds may already have written part of the data.
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace corvane::utils
