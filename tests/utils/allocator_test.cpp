/*
 * Feeds runs of resident sizes to a UsualFootprint and checks which readings it calls outsized,
 * including how earlier readings shift the later answers.
 */
#include "utils/allocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::utils {
namespace {

constexpr std::size_t MB = 1 << 20;

TEST(UsualFootprint, OnlyAScrapeFarBeyondTheUsualIsOutsized) {
  struct Case {
    const char* name;
    std::size_t start;
    std::vector<std::size_t> readings;  // resident size after each scrape, in MB
    std::vector<bool> want;
  } cases[] = {
      {"ordinary scrapes of a large cluster", 8 * MB, {16, 16, 26, 26, 26}, {false, false, false, false, false}},
      {"under the floor even if many times the usual", 1 * MB, {60}, {false}},
      {"one outsized document, then ordinary ones", 8 * MB, {16, 16, 106, 16, 16}, {false, false, true, false, false}},
      {"a cluster that grew is trimmed once, then usual", 8 * MB, {100, 100, 100}, {true, false, false}},
      {"the usual comes back down after an outlier", 8 * MB, {16, 200, 16, 16, 16, 16, 16, 16, 16, 16, 200},
       {false, true, false, false, false, false, false, false, false, false, true}},
  };
  for (const auto& c : cases) {
    // Each row gets an object of its own, as the answers depend on the readings before them:
    // starting from 8 MB, the first 100 is outsized and the second is not. The start is already in
    // bytes, while the readings are scaled in the call.
    UsualFootprint usual(c.start);
    std::vector<bool> got;
    for (std::size_t r : c.readings) got.push_back(usual.outsized(r * MB));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace corvane::utils
