// The limit on open descriptors. Every scraper connection holds one, and the
// soft limit a service starts with is often 1024 while the hard limit is far
// higher; the soft limit is only a default for programs that select(2) on
// descriptors, which this one does not. So it is raised to the hard limit at
// start, as the Go runtime does for every Go program.
#pragma once

#include <sys/resource.h>

namespace corvane::utils {

struct DescriptorLimit {
  rlim_t before = 0;  // the soft limit found
  rlim_t soft = 0;    // the soft limit now
  rlim_t hard = 0;
  int err = 0;        // errno of a failed getrlimit/setrlimit
};

DescriptorLimit RaiseDescriptorLimit();

}  // namespace corvane::utils
