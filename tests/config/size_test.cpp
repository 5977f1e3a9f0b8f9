/*
 * Runs ParseSize over a table of texts and compares either the number of bytes or the exact error
 * text. A case expects one or the other, never both.
 */
#include "config/size.h"

#include <gtest/gtest.h>

namespace corvane::config {
namespace {

struct SizeCase {
  const char* text;
  // Not compared when an error is expected; those cases just put 0 here.
  std::uint64_t bytes;
  const char* error;  // nullptr when the text is accepted
};

TEST(ParseSize, UnitsSpacesCommasAndErrors) {
  const SizeCase cases[] = {
      {"10MB", 10'000'000, nullptr},
      {"1 MiB", 1'048'576, nullptr},
      {"1024", 1024, nullptr},
      {"1,024", 1024, nullptr},
      {"1,5", 15, nullptr},
      {"10mb", 10'000'000, nullptr},
      {"10 mB  ", 10'000'000, nullptr},
      {"7b", 7, nullptr},
      {"2k", 2000, nullptr},
      {"3 GB", 3'000'000'000, nullptr},
      {"4t", 4'000'000'000'000, nullptr},
      {"5pb", 5'000'000'000'000'000, nullptr},
      {"6E", 6'000'000'000'000'000'000u, nullptr},
      {"2KiB", 2048, nullptr},
      {"1gi", 1ull << 30, nullptr},
      {"1TiB", 1ull << 40, nullptr},
      {"1pi", 1ull << 50, nullptr},
      {"15EiB", 15ull << 60, nullptr},
      {"1.5KiB", 1536, nullptr},
      {"1.9", 1, nullptr},
      {".5k", 500, nullptr},
      {"0", 0, nullptr},
      {"10 XB", 0, "unhandled size name: xb"},
      {"10MB junk", 0, "unhandled size name: mb junk"},
      {"16EiB", 0, "too large: 16EiB"},
      {"18446744073709551616", 0, "too large: 18446744073709551616"},
      {"", 0, "invalid size number \"\" in \"\""},
      {"MB", 0, "invalid size number \"\" in \"MB\""},
      {"-1", 0, "invalid size number \"\" in \"-1\""},
      {" 10MB", 0, "invalid size number \"\" in \" 10MB\""},
      {"1.2.3", 0, "invalid size number \"1.2.3\" in \"1.2.3\""},
      {".", 0, "invalid size number \".\" in \".\""},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ParseSize(c.text);
    if (c.error == nullptr) {
      EXPECT_FALSE(got.err) << got.err.text();
      EXPECT_EQ(got.value, c.bytes);
    } else {
      EXPECT_EQ(got.err.text(), c.error);
    }
  }
}

}  // namespace
}  // namespace corvane::config
