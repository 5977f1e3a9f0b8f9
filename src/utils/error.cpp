/*
 * Builds and searches chains of immutable shared nodes. A wrap makes a new node with the joined
 * text and a pointer to the cause's node, so the cause lives on after the Error it came from is
 * gone.
 */
#include "utils/error.h"

namespace corvane::utils {

namespace {
const std::string kEmpty;
}

Error Error::New(std::string text) {
  return Error(std::make_shared<const Node>(Node{std::move(text), nullptr}));
}

Error Error::Wrap(std::string_view context, const Error& cause) {
  if (!cause) return New(std::string(context));
  std::string text;
  text.reserve(context.size() + 2 + cause.text().size());
  text.append(context).append(": ").append(cause.text());
  return Error(std::make_shared<const Node>(Node{std::move(text), cause.node_}));
}

// The reference points into the node, so it holds only while some Error keeps that node alive.
const std::string& Error::text() const { return node_ ? node_->text : kEmpty; }

Error Error::unwrap() const { return node_ ? Error(node_->cause) : Error(); }

bool Error::is(const Error& target) const {
  if (!target) return !node_;
  for (auto n = node_; n; n = n->cause) {
    // Identity decides, not text: two separate New calls with equal text do not match.
    if (n == target.node_) return true;
  }
  return false;
}

bool Error::hasInChain(std::string_view text) const {
  for (auto n = node_; n; n = n->cause) {
    if (n->text == text) return true;
  }
  return false;
}

}  // namespace corvane::utils
