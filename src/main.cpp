/*
 * Runs the program and turns the ProcessEnd it returns into output and an exit status; allocator
 * and signal set-up come before Run, writing after it.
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
  const corvane::server::ProcessEnd end = corvane::Run("corvane", CORVANE_VERSION, std::move(args));
  std::fputs(end.out.c_str(), stdout);
  std::fputs(end.err.c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  return end.status;
}
