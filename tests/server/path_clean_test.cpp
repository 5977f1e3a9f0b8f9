/*
 * Checks the path helpers one by one, from tables of inputs and expected results: cleaning a path,
 * splitting a request target, and percent-decoding and encoding. Splitting neither cleans nor
 * decodes, so /p//q comes out of it with both slashes.
 */
#include "server/path_clean.h"

#include <gtest/gtest.h>

namespace corvane::server {
namespace {

TEST(CleanPath, Canonicalises) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A ".." removes the name before it and does nothing at the root: /a/b/../../.. drops b, then a,
  // and the third ".." leaves "/".
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/metrics", "/metrics"},
      {"metrics", "/metrics"},
      {"//metrics", "/metrics"},
      {"/a//b///c", "/a/b/c"},
      {"/./metrics", "/metrics"},
      {"/a/./b/.", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/a/b/../../..", "/"},
      {"/..", "/"},
      {"/../metrics", "/metrics"},
      {"/healthz/", "/healthz/"},    // a trailing slash names a different route
      {"/a//", "/a/"},
      {"/a/b/..//", "/a/"},
      {"/..a/b.", "/..a/b."},        // dots inside a name are ordinary characters
      {"/.../x", "/.../x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanPath(c.in), c.want) << "input " << c.in;
    // IsCleanPath has to agree with CleanPath: it is true exactly when cleaning would change
    // nothing, as for /healthz/ but not for metrics.
    EXPECT_EQ(IsCleanPath(c.in), std::string_view(c.in) == c.want) << "input " << c.in;
  }
}

TEST(SplitTarget, SeparatesPathAndQuery) {
  struct Case {
    const char* target;
    const char* path;
    bool hasQuery;
    const char* query;
  };
  // The first question mark splits, and later ones belong to the query. hasQuery tells "/metrics?"
  // from "/metrics", whose queries are both empty. In an absolute URL scheme and host are dropped,
  // and a missing path becomes "/".
  const Case cases[] = {
      {"/metrics", "/metrics", false, ""},
      {"/metrics?", "/metrics", true, ""},
      {"/a?b=1&c=/x?y", "/a", true, "b=1&c=/x?y"},
      {"http://host:8080/p//q?x", "/p//q", true, "x"},
      {"http://host", "/", false, ""},
      {"http://host?x=1", "/", true, "x=1"},
  };
  for (const auto& c : cases) {
    auto parts = SplitTarget(c.target);
    ASSERT_TRUE(parts.has_value()) << c.target;
    EXPECT_EQ(parts->rawPath, c.path) << c.target;
    EXPECT_EQ(parts->hasQuery, c.hasQuery) << c.target;
    EXPECT_EQ(parts->query, c.query) << c.target;
  }
  for (const char* bad : {"", "*", "metrics", "://x/y"}) {
    EXPECT_FALSE(SplitTarget(bad).has_value()) << bad;
  }
}

TEST(UnescapePath, DecodesAndRejectsMalformedEscapes) {
  EXPECT_EQ(UnescapePath("/a%20b"), "/a b");
  EXPECT_EQ(UnescapePath("/%6d%65trics"), "/metrics");
  // A decoded %2F can't be told from a real separator afterwards, so it matters whether a path is
  // split before or after decoding.
  EXPECT_EQ(UnescapePath("/a%2Fb"), "/a/b");
  EXPECT_EQ(UnescapePath("/plain+text"), "/plain+text");
  for (const char* bad : {"/%", "/%2", "/%zz", "/a%g1"}) {
    EXPECT_FALSE(UnescapePath(bad).has_value()) << bad;
  }
}

TEST(EscapePath, RoundTripsThroughUnescape) {
  // The slashes stay, so a whole path can be passed at once. A literal % must become %25, or
  // decoding would take it for the start of an escape.
  EXPECT_EQ(EscapePath("/a b/\"q\"?#%"), "/a%20b/%22q%22%3F%23%25");
  EXPECT_EQ(EscapePath("/keep-._~:@!$&'()*+,;=/"), "/keep-._~:@!$&'()*+,;=/");
  std::string awkward = "/x y/\xc3\xa9/%/?";
  EXPECT_EQ(UnescapePath(EscapePath(awkward)), awkward);
}

}  // namespace
}  // namespace corvane::server
