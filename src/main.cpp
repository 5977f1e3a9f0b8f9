/*
 * Makes the allocator and signal calls before running the program, then turns a returned error
 * into a line on standard error and exit status 1.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "entry.h"
#include "server/signals.h"
#include "utils/allocator.h"

int main(int argc, char** argv) {
  corvane::utils::TuneAllocator();
  corvane::server::IgnoreStraySignals();
  std::vector<std::string> args(argv, argv + argc);
  corvane::utils::Error err = corvane::Run("corvane", CORVANE_VERSION, std::move(args));
  if (err) {
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return 1;
  }
  return 0;
}
