// Request-path handling shared by the HTTP engine and the route set-up: the
// canonical form of a URL path (used to redirect non-canonical requests and
// to validate the configured metrics path), and the split, decoding and
// re-encoding of a request target.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::server {

// The canonical form of a URL path: rooted, no repeated slashes, no "." or
// ".." segments ("/.." stays at the root). A trailing slash is kept, since
// "/a/" and "/a" are different routes. The empty path becomes "/".
std::string CleanPath(std::string_view path);

// True if `path` is already in canonical form.
inline bool IsCleanPath(std::string_view path) { return !path.empty() && CleanPath(path) == path; }

// A request target split into its path (still escaped) and its query
// (without the "?"); an absolute-form target ("http://host/p?q") gives its
// path part. Returns nothing for a target that names no path ("*", "x").
struct TargetParts {
  std::string rawPath;
  std::string query;
  bool hasQuery = false;
};
std::optional<TargetParts> SplitTarget(std::string_view target);

// Decodes %XX escapes; nothing for a malformed escape.
std::optional<std::string> UnescapePath(std::string_view raw);

// Escapes every byte that may not stand bare in a URL path.
std::string EscapePath(std::string_view path);

// The value of a hexadecimal digit; -1 for any other character.
int HexValue(char c);

}  // namespace corvane::server
