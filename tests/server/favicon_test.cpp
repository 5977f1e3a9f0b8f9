/*
 * Checks the icon that drawFavicon builds in memory, first its header fields, then its pixels, and
 * last that favicon serves those same bytes. The file holds one 32 by 32 image at 32 bits per
 * pixel: 6 bytes of file header, 16 of directory entry, 40 of bitmap header, 4096 of pixels and
 * 128 of mask, 4286 in all.
 */
#include "server/favicon.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace corvane::server {
namespace {

// Reads a little-endian number by starting at its last byte: A8 10 00 00 gives 0x10A8, which is
// 4264. The cast matters where char is signed, since a byte above 0x7F would otherwise spread ones
// over the higher bits. width may be at most 4.
std::uint32_t le(const std::string& b, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

constexpr std::size_t kPixels = 6 + 16 + 40;
constexpr std::size_t kMask = kPixels + 4096;

TEST(Favicon, HasTheIconFileLayout) {
  const std::string ico = drawFavicon();
  // Must stop the test on a mismatch, because the reads below index the string without a bounds
  // check.
  ASSERT_EQ(ico.size(), 4286u);
  // The bitmap height is 64 for 32 rows because it counts the colour rows and the mask rows
  // together. The image size covers bitmap header, pixels and mask: 40 + 4096 + 128 = 4264. The
  // image offset is 6 + 16 = 22.
  struct Field {
    const char* name;
    std::size_t offset;
    int width;
    std::uint32_t want;
  } fields[] = {
      {"reserved", 0, 2, 0},
      {"type icon", 2, 2, 1},
      {"image count", 4, 2, 1},
      {"width", 6, 1, 32},
      {"height", 7, 1, 32},
      {"colour count", 8, 1, 0},
      {"entry reserved", 9, 1, 0},
      {"planes", 10, 2, 1},
      {"bits per pixel", 12, 2, 32},
      {"image size", 14, 4, 4264},
      {"image offset", 18, 4, 22},
      {"header size", 22, 4, 40},
      {"bitmap width", 26, 4, 32},
      {"bitmap height", 30, 4, 64},
      {"bitmap planes", 34, 2, 1},
      {"bitmap bits", 36, 2, 32},
      {"compression", 38, 4, 0},
      {"data size", 42, 4, 4096},
      {"x pixels per metre", 46, 4, 8504},
      {"y pixels per metre", 50, 4, 8504},
      {"palette", 54, 4, 0},
      {"important colours", 58, 4, 0},
  };
  for (const auto& f : fields) {
    EXPECT_EQ(le(ico, f.offset, f.width), f.want) << f.name;
  }
  EXPECT_EQ(ico.find_first_not_of('\0', kMask), std::string::npos) << "the mask is all zero";
}

TEST(Favicon, DrawsOneColourByAlphaWithTheBoldMarkOnTop) {
  const std::string ico = drawFavicon();
  // These add up alpha instead of counting pixels, so a soft edge weighs only in part. Stored row
  // 0 is the bottom of the picture, so rows 16 to 31 are its upper half.
  int coverTop = 0, coverBottom = 0;
  for (int stored = 0; stored < 32; ++stored) {  // stored rows run bottom first
    for (int col = 0; col < 32; ++col) {
      // Four bytes per pixel in the order blue, green, red, alpha. Row 1, column 0 starts at 62 +
      // 32 * 4 = 190.
      std::size_t at = kPixels + (static_cast<std::size_t>(stored) * 32 + col) * 4;
      auto b = static_cast<unsigned char>(ico[at]), g = static_cast<unsigned char>(ico[at + 1]),
           r = static_cast<unsigned char>(ico[at + 2]), a = static_cast<unsigned char>(ico[at + 3]);
      if (a == 0) {
        EXPECT_EQ(b | g | r, 0) << "transparent pixel " << col << "," << stored;
        continue;
      }
      EXPECT_TRUE(b == 0xD9 && g == 0x44 && r == 0x00) << "pixel " << col << "," << stored << " is not #0044D9";
      (stored >= 16 ? coverTop : coverBottom) += a;
    }
  }
  EXPECT_GT(coverBottom, 0) << "the lower half has detail";
  EXPECT_GT(coverTop, 2 * coverBottom) << "the bold mark belongs in the upper half of the picture";
}

TEST(Favicon, ServesTheIcon) {
  const favicon icon;
  auto w = icon.Serve(HttpRequest{});
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.header("Content-Type"), "image/x-icon");
  EXPECT_EQ(w.body, drawFavicon());
}

}  // namespace
}  // namespace corvane::server
