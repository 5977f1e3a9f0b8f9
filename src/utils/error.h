// Error: the one error type of the program. A message plus an optional
// wrapped cause; wrapping reads "context: cause" outermost first, and every
// error of the chain stays reachable so callers can match known values.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace corvane::utils {

class Error {
 public:
  // An empty Error means "no error".
  Error() = default;

  // A new error with the given text and no cause.
  static Error New(std::string text);
  // "context: <cause text>", keeping cause reachable. Wrapping an empty
  // Error yields an error with the context alone.
  static Error Wrap(std::string_view context, const Error& cause);

  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  // The full text of the chain; empty for no error.
  const std::string& text() const;
  // The directly wrapped error, or an empty Error.
  Error unwrap() const;
  // True if this error or any error it wraps is `target` itself.
  bool is(const Error& target) const;
  // True if this error or any error it wraps has exactly this text.
  bool hasInChain(std::string_view text) const;

  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// A value together with an error, for operations that produce something.
template <typename T>
struct Result {
  T value{};
  Error err;
};

}  // namespace corvane::utils
