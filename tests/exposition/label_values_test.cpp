/*
 * Round-trips lists of strings through LabelValues, which must give back each value unchanged by
 * index, by iteration and as a vector. Lists with empty values, embedded NUL bytes and long
 * strings are used because they would expose a form that relies on separators or terminators.
 */
#include "exposition/label_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::exposition {
namespace {

TEST(LabelValues, KeepsEveryValueWhole) {
  // The explicit length 10 keeps the NUL and the text after it; without it the string would stop
  // at "nul".
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"", "", ""},
      {"a"},
      {"node1", "", "ocf::heartbeat:IPaddr2", "Started"},
      {std::string("nul\0inside", 10), "\xc3\xa9t\xc3\xa9", "a\"quote\\and\nline"},
      {std::string(1000, 'x'), "y", std::string(3, 'z')},
  };
  for (const auto& values : cases) {
    LabelValues packed(values);
    ASSERT_EQ(packed.size(), values.size());
    EXPECT_EQ(packed.empty(), values.empty());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(packed[i], values[i]) << i;
    EXPECT_EQ(packed.toVector(), values);
    EXPECT_TRUE(packed == values);

    // A copy is independent of the original.
    LabelValues copy = packed;
    LabelValues moved = std::move(packed);
    EXPECT_EQ(copy, moved);
    EXPECT_EQ(copy.toVector(), values);
  }
}

TEST(LabelValues, EqualityLooksAtCountAndEachValue) {
  EXPECT_EQ(LabelValues({"a", "b"}), LabelValues({"a", "b"}));
  // Both sides hold the same characters in total, so the number of values and their boundaries
  // must take part in the comparison.
  EXPECT_FALSE(LabelValues({"a", "b"}) == LabelValues({"ab"}));
  EXPECT_FALSE(LabelValues({"a", "b"}) == LabelValues({"a", "b", ""}));
  EXPECT_FALSE(LabelValues({"", "ab"}) == LabelValues({"a", "b"}));
  EXPECT_FALSE(LabelValues({"a"}) == (std::vector<std::string>{"b"}));
}

TEST(LabelValues, IteratesInOrder) {
  LabelValues packed{"x", "", "zz"};
  std::vector<std::string> seen;
  for (auto v : packed) seen.emplace_back(v);
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "", "zz"}));
}

}  // namespace
}  // namespace corvane::exposition
