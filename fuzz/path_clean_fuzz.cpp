// Request-target handling on arbitrary bytes: splitting, unescaping,
// cleaning and re-escaping. A cleaned path must be clean and stay put.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/path_clean.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace server = corvane::server;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string clean = server::CleanPath(input);
  if (clean.empty() || clean.front() != '/' || server::CleanPath(clean) != clean) std::abort();

  const auto parts = server::SplitTarget(input);
  if (!parts) return 0;
  const auto path = server::UnescapePath(parts->rawPath);
  if (!path) return 0;
  const std::string escaped = server::EscapePath(server::CleanPath(*path));
  const auto back = server::UnescapePath(escaped);
  if (!back || *back != server::CleanPath(*path)) std::abort();
  return 0;
}
