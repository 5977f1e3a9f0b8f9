/*
 * Draws a small icon into a string and serves it. A pixel's alpha comes from testing a grid of
 * sample points against circles, convex polygons and thick segments, in pixel coordinates with y
 * growing downwards; the colour is constant. The file is appended front to back in little-endian
 * order with sizes computed beforehand, so headers, pixel rows and mask must keep their order. The
 * finished bytes are held in the struct, and each answer gets a copy.
 */
#include "server/favicon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace corvane::server {

namespace {

constexpr int kSize = 32;
constexpr int kSubsamples = 4;  // per axis, for smooth edges
constexpr std::uint8_t kBlue = 0xD9, kGreen = 0x44, kRed = 0x00;

struct Point {
  double x, y;
};

bool inCircle(Point p, Point c, double r) { return std::hypot(p.x - c.x, p.y - c.y) <= r; }

// Inside a convex polygon given in either winding order.
template <std::size_t N>
bool inPolygon(Point p, const std::array<Point, N>& v) {
  // The cross product's sign tells on which side of an edge p lies; inside, the signs agree. A
  // zero means p is on the edge's line and decides nothing, so the border counts as inside.
  int sign = 0;
  for (std::size_t i = 0; i < N; ++i) {
    Point a = v[i], b = v[(i + 1) % N];
    double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    if (s == 0) continue;
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  return true;
}

bool nearSegment(Point p, Point a, Point b, double halfWidth) {
  double dx = b.x - a.x, dy = b.y - a.y;
  // Projects p onto the line and clamps the result to the segment, which gives it round ends. The
  // points a and b must differ, or this divides by zero.
  double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)) <= halfWidth;
}

// Upper half: a raven's head in profile, facing right, with a heavy beak.
// Lower half: three cluster nodes joined by thin links, over a dotted line.
bool inShape(Point p) {
  if (p.y < 16) {
    // Tested first, because the eye lies within the head's circle, which would otherwise fill it.
    if (inCircle(p, {15.6, 7.0}, 1.5)) return false;  // the eye
    static const std::array<Point, 3> beak{{{18.0, 5.0}, {29.5, 9.5}, {18.0, 12.5}}};
    static const std::array<Point, 4> neck{{{8.0, 10.0}, {18.0, 11.0}, {17.0, 15.5}, {4.5, 15.5}}};
    return inCircle(p, {13.5, 8.5}, 6.5) || inPolygon(p, beak) || inPolygon(p, neck);
  }
  const Point nodes[] = {{7.0, 25.0}, {16.0, 20.0}, {25.0, 25.0}};
  for (const auto& n : nodes) {
    if (inCircle(p, n, 2.0)) return true;
  }
  if (nearSegment(p, nodes[0], nodes[1], 0.5) || nearSegment(p, nodes[1], nodes[2], 0.5) ||
      nearSegment(p, nodes[0], nodes[2], 0.5)) {
    return true;
  }
  for (int i = 0; i < 7; ++i) {
    if (inCircle(p, {4.0 + 4.0 * i, 29.5}, 0.8)) return true;
  }
  return false;
}

std::uint8_t alphaAt(int px, int py) {
  int covered = 0;
  for (int sy = 0; sy < kSubsamples; ++sy) {
    for (int sx = 0; sx < kSubsamples; ++sx) {
      Point p{px + (sx + 0.5) / kSubsamples, py + (sy + 0.5) / kSubsamples};
      if (inShape(p)) ++covered;
    }
  }
  // Adding half the divisor rounds to the nearest value: 8 of 16 samples give (2040 + 8) / 16 =
  // 128, all 16 give 255.
  return static_cast<std::uint8_t>((covered * 255 + kSubsamples * kSubsamples / 2) / (kSubsamples * kSubsamples));
}

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

}  // namespace

std::string drawFavicon() {
  constexpr std::uint32_t kHeaderSize = 6, kEntrySize = 16, kInfoSize = 40;
  // The mask has one bit per pixel: 4 bytes a row, already the multiple of four that a bitmap row
  // needs, 128 bytes in all.
  constexpr std::uint32_t kPixelBytes = kSize * kSize * 4, kMaskBytes = kSize * 4;
  std::string out;
  out.reserve(kHeaderSize + kEntrySize + kInfoSize + kPixelBytes + kMaskBytes);

  put16(out, 0);  // reserved
  put16(out, 1);  // icon
  put16(out, 1);  // one image

  out += static_cast<char>(kSize);
  out += static_cast<char>(kSize);
  out += '\0';     // no palette
  out += '\0';     // reserved
  put16(out, 1);   // planes
  put16(out, 32);  // bits per pixel
  put32(out, kInfoSize + kPixelBytes + kMaskBytes);
  // Where the bitmap starts in the file: 6 + 16 = 22.
  put32(out, kHeaderSize + kEntrySize);

  put32(out, kInfoSize);
  put32(out, kSize);
  put32(out, kSize * 2);  // colour image and mask stacked
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // uncompressed
  put32(out, kPixelBytes);
  put32(out, 8504);  // 216 dpi, horizontally
  put32(out, 8504);  // and vertically
  put32(out, 0);
  put32(out, 0);

  // The positive height written above means that the bottom row comes first, while alphaAt counts
  // rows from the top.
  for (int row = kSize - 1; row >= 0; --row) {
    for (int col = 0; col < kSize; ++col) {
      std::uint8_t alpha = alphaAt(col, row);
      bool visible = alpha != 0;
      out += static_cast<char>(visible ? kBlue : 0);
      out += static_cast<char>(visible ? kGreen : 0);
      out += static_cast<char>(visible ? kRed : 0);
      out += static_cast<char>(alpha);
    }
  }
  out.append(kMaskBytes, '\0');
  return out;
}

HttpResponse favicon::Serve(const HttpRequest&) const {
  HttpResponse w;
  w.setHeader("Content-Type", "image/x-icon");
  w.body = body;
  return w;
}

}  // namespace corvane::server
