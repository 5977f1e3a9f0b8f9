#include "exporter/build_info.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "exposition/registry.h"
#include "exposition/text_format.h"

namespace corvane::exporter {
namespace {

TEST(BuildInfo, OneSampleWithVersionAndRevision) {
  exposition::Registry reg;
  ASSERT_FALSE(reg.Register(NewBuildInfoCollector("1.0.0", "0123abc")));
  auto got = reg.Gather({});
  ASSERT_FALSE(got.err) << got.err.text();
  EXPECT_EQ(exposition::EncodeText(got.value),
            "# HELP corvane_build_info A metric with a constant '1' value labeled by version and revision of corvane.\n"
            "# TYPE corvane_build_info gauge\n"
            "corvane_build_info{revision=\"0123abc\",version=\"1.0.0\"} 1\n");
}

// A full commit hash from the checkout this was built in, or "unknown" outside one.
TEST(BuildInfo, RevisionOfTheBuild) {
  EXPECT_TRUE(std::regex_match(buildRevision(), std::regex("[0-9a-f]{40}|unknown"))) << buildRevision();
}

}  // namespace
}  // namespace corvane::exporter
