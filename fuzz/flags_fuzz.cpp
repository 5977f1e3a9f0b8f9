// The command-line parser on an argument vector cut from the input at NUL
// bytes; the first piece stands for the program's own name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  (void)corvane::config::ParseFlags(static_cast<int>(args.size()), argv.data());
  return 0;
}
