/*
 * Checks how wrapped errors join their texts and keep their causes, and how an Error without
 * content behaves.
 */
#include "utils/error.h"

#include <gtest/gtest.h>

namespace corvane::utils {
namespace {

TEST(ErrorTest, WrappingReadsOutermostFirstAndKeepsTheChain) {
  Error rateLimited = Error::New("rate limited");
  Error wrapped = Error::Wrap("rate limit exceeded", rateLimited);
  Error outer = Error::Wrap("failed to setup HTTP server", wrapped);
  EXPECT_EQ(outer.text(), "failed to setup HTTP server: rate limit exceeded: rate limited");
  EXPECT_TRUE(outer.is(rateLimited));
  EXPECT_TRUE(outer.is(wrapped));
  // Same text, yet not in the chain: is() tells separate errors apart, while hasInChain below goes
  // by the text.
  EXPECT_FALSE(outer.is(Error::New("rate limited")));
  EXPECT_TRUE(outer.hasInChain("rate limited"));
  EXPECT_EQ(outer.unwrap(), wrapped);
  EXPECT_EQ(rateLimited.unwrap(), Error());
}

TEST(ErrorTest, EmptyMeansNoError) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.text(), "");
  // With nothing to wrap, the context stands alone, without a colon after it.
  EXPECT_EQ(Error::Wrap("context", none).text(), "context");
}

}  // namespace
}  // namespace corvane::utils
