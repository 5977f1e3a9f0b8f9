/*
 * Lifts the process's soft descriptor limit to its hard limit and reports the values found and
 * reached, or the errno of the call that failed.
 */
#include "utils/descriptor_limit.h"

#include <cerrno>

namespace corvane::utils {

DescriptorLimit RaiseDescriptorLimit() {
  DescriptorLimit out;
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) {
    out.err = errno;
    return out;
  }
  out.before = out.soft = lim.rlim_cur;
  out.hard = lim.rlim_max;
  if (lim.rlim_cur >= lim.rlim_max) return out;
  lim.rlim_cur = lim.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) {
    // The limits read above stay in the result, with soft still at its old value.
    out.err = errno;
    return out;
  }
  out.soft = lim.rlim_max;
  return out;
}

}  // namespace corvane::utils
