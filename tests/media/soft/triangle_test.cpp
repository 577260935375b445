// The triangle kernel on small pre-filled images, byte for byte: which pixels a triangle
// covers, how texels map onto them, the per-pixel examples of every blend mode, and the
// calls that must draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_triangle.h"
#include "tests/media/soft/blit_test_support.h"

namespace triangle_test {

using blit_test_support::Image;
using ZiDiv::IntRect;
using ZiDiv::TriangleVertex;

// Draws triangles with the software kernel into small images and compares the outcome with tables
// of spans, tables of single values, or a second draw. Draw area, blend mode, brightness and the
// pattern weight table are set through global state rather than passed to the draw, so a test sets
// what it needs first and a setting carries over to later draws in that test. Coverage is checked
// with flat colours, texel mapping with a source whose texels all differ, blend arithmetic on one
// pixel at a time, and the parameter rules by drawing repeatedly over identical noise.
constexpr uint32_t kBackground = 0x11111111u;
// Differs from the background in each of its four bytes, so a pixel that took only part of the
// colour matches neither value.
constexpr uint32_t kInk = 0x01020304u;

class TriangleTest : public ::testing::Test {
 protected:
  // Runs before each test, so that a blend mode, brightness or draw area left by one test cannot
  // change what the next one draws.
  void SetUp() override { blit_test_support::ResetKernelState(); }
  // Right and bottom are exclusive: ExpectCoverage tests x < right and y < bottom, so Area(0, 0,
  // 16, 3) leaves rows 0 to 2 drawable.
  static void Area(int l, int t, int r, int b) {
    const IntRect a{l, t, r, b};
    ZiDiv::SetMemImgDrawArea(&a);
  }
};

// Row -> first and last column drawn.
using Spans = std::map<int, std::pair<int, int>>;

// Draws a flat triangle in mode 0 onto a 16 x 16 image and checks every pixel: those in
// `spans` take the ink, all others keep the background.
void ExpectCoverage(const std::array<TriangleVertex, 3>& c, const Spans& spans,
                    const IntRect& area, const std::string& what) {
  // Takes a fresh image for each call, so pixels from an earlier case cannot pass for coverage in
  // this one.
  Image img(16, 16, 1);
  img.Fill(kBackground);
  ZiDiv::SetMemImgDrawArea(&area);
  // With no source image the last argument is the colour, and the texture coordinates in the
  // corners can stay 0.
  ZiDiv::MemImgDrawTriangle(img.get(), nullptr, c.data(), 0, nullptr, kInk);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // A row missing from the map must stay untouched, which is how the degenerate cases with an
      // empty map demand that nothing is drawn. Both ends of a span are drawn columns, unlike the
      // exclusive right and bottom of the area.
      const auto it = spans.find(y);
      bool in = it != spans.end() && x >= it->second.first && x <= it->second.second;
      in = in && x >= area.left && x < area.right && y >= area.top && y < area.bottom;
      // A failed ASSERT leaves only this helper, so the caller goes on to its next case and one
      // wrong triangle gives one message instead of up to 256.
      ASSERT_EQ(img.Get(x, y), in ? kInk : kBackground) << what << " at " << x << "," << y;
    }
  }
}

// Fixes the exact fill rule: both end columns of a row are drawn, and the row of the bottom corner
// is not, except where the top corner lies above the image.
TEST_F(TriangleTest, CoversTheRowsAndColumnsOfTheFillRule) {
  struct Case {
    const char* what;
    std::array<TriangleVertex, 3> corners;
    Spans spans;
  };
  // The spans agree with adding one half to an edge and dropping the fraction toward zero. In
  // "flat top", row 1 has edges 0.5 and 9.5, giving 1 to 10. In "left of the image", row 1 ends at
  // -1.25, which becomes -0.75 and then column 0, so that column is drawn; row 2 ends at -1.5,
  // becomes -1 and draws nothing. The "sliver" advances by 1/6 a row, which binary fractions
  // cannot hold exactly: row 3, nominally at 5.5, stays at column 5.
  const Case cases[] = {
      {"flat top",
       {{{0, 0, 0, 0}, {10, 0, 0, 0}, {5, 10, 0, 0}}},
       {{0, {0, 10}}, {1, {1, 10}}, {2, {1, 9}}, {3, {2, 9}}, {4, {2, 8}},
        {5, {3, 8}}, {6, {3, 7}}, {7, {4, 7}}, {8, {4, 6}}, {9, {5, 6}}}},
      {"flat bottom",
       {{{5, 0, 0, 0}, {0, 10, 0, 0}, {10, 10, 0, 0}}},
       {{0, {5, 5}}, {1, {5, 6}}, {2, {4, 6}}, {3, {4, 7}}, {4, {3, 7}},
        {5, {3, 8}}, {6, {2, 8}}, {7, {2, 9}}, {8, {1, 9}}, {9, {1, 10}}}},
      {"middle corner left",
       {{{2, 0, 0, 0}, {0, 5, 0, 0}, {8, 9, 0, 0}}},
       {{0, {2, 2}}, {1, {2, 3}}, {2, {1, 3}}, {3, {1, 4}}, {4, {0, 5}},
        {5, {0, 5}}, {6, {2, 6}}, {7, {4, 7}}, {8, {6, 7}}}},
      {"sliver",
       {{{5, 0, 0, 0}, {5, 6, 0, 0}, {6, 6, 0, 0}}},
       {{0, {5, 5}}, {1, {5, 5}}, {2, {5, 5}}, {3, {5, 5}}, {4, {5, 6}}, {5, {5, 6}}}},
      {"left of the image",
       {{{-3, 0, 0, 0}, {-1, 0, 0, 0}, {-2, 4, 0, 0}}},
       {{0, {0, 0}}, {1, {0, 0}}}},
      // A top corner above row 0: each row takes the edges of the row above it, and the
      // bottom corner's row is drawn.
      {"above the image",
       {{{4, -2, 0, 0}, {0, 4, 0, 0}, {8, 4, 0, 0}}},
       {{0, {3, 5}}, {1, {3, 5}}, {2, {2, 6}}, {3, {1, 7}}, {4, {1, 7}}}},
      {"collinear", {{{0, 0, 0, 0}, {5, 5, 0, 0}, {10, 10, 0, 0}}}, {}},
      {"coincident", {{{3, 3, 0, 0}, {3, 3, 0, 0}, {9, 1, 0, 0}}}, {}},
      {"one row", {{{0, 3, 0, 0}, {5, 3, 0, 0}, {9, 3, 0, 0}}}, {}},
      {"one column", {{{4, 0, 0, 0}, {4, 5, 0, 0}, {4, 9, 0, 0}}}, {}},
  };
  const IntRect whole{0, 0, 16, 16};
  for (const Case& c : cases) ExpectCoverage(c.corners, c.spans, whole, c.what);

  // Every order of the corners draws the same pixels; so does every side of the draw area.
  const Case& mid = cases[2];
  // Must start sorted, since next_permutation stops after the last order in sequence; the do loop
  // also draws this first one, making six. The index 2 above refers to "middle corner left", so a
  // case inserted ahead of it would change what is tested here.
  std::array<int, 3> order{0, 1, 2};
  do {
    const std::array<TriangleVertex, 3> c{mid.corners[order[0]], mid.corners[order[1]],
                                          mid.corners[order[2]]};
    ExpectCoverage(c, mid.spans, whole, "corner order");
  } while (std::next_permutation(order.begin(), order.end()));
  // The first four areas cut one side each and the last cuts all four. Clipping may only hide
  // pixels, never move an edge: with the area starting at row 2, that row must still span columns
  // 1 to 3, as if rows 0 and 1 had been walked.
  for (const IntRect& area : {IntRect{1, 0, 16, 16}, IntRect{0, 2, 16, 16}, IntRect{0, 0, 6, 16},
                              IntRect{0, 0, 16, 7}, IntRect{1, 2, 6, 7}}) {
    ExpectCoverage(mid.corners, mid.spans, area, "draw area");
  }
}

TEST_F(TriangleTest, AMiddleCornerBelowANegativeTopIsVisitedTwice) {
  // Top corner at row -3, middle corner on the left at row 2: row 2 is drawn with each left
  // edge, so an additive colour lands twice where the spans overlap.
  Image img(16, 16, 1);
  // Starts from 0 so that, with a colour of 1 added on each visit, a pixel's value is the number
  // of times it was drawn.
  img.Fill(0);
  Area(0, 0, 16, 16);
  ZiDiv::SetMemImgBlendMode(2, 255);
  const TriangleVertex c[3] = {{3, -3, 0, 0}, {0, 2, 0, 0}, {6, 6, 0, 0}};
  ZiDiv::MemImgDrawTriangle(img.get(), nullptr, c, 0, nullptr, 1);
  // Row 2 is the sum of two spans. The first visit uses the edges of the row above, 0.6 and 4.33,
  // and draws columns 1 to 4; the second starts at the middle corner, with edges 0 and 4.67, and
  // draws columns 0 to 5. Together they give 1, 2, 2, 2, 2, 1. From row 3 on, each row uses its
  // own edges and is drawn once.
  const std::vector<std::string> expected = {
      "..111...", ".1111...", "122221..", "..1111..", "...111..", ".....11.", "........"};
  for (int y = 0; y < static_cast<int>(expected.size()); ++y) {
    std::string row;
    for (int x = 0; x < 8; ++x) row += img.Get(x, y) == 0 ? '.' : static_cast<char>('0' + img.Get(x, y));
    EXPECT_EQ(row, expected[static_cast<size_t>(y)]) << "row " << y;
  }
  // The same with the draw area ending below row 2: row 2 is still drawn with both edges,
  // although the walk had stepped past the area's bottom before the second edge took over.
  img.Fill(0);
  Area(0, 0, 16, 3);
  ZiDiv::MemImgDrawTriangle(img.get(), nullptr, c, 0, nullptr, 1);
  for (int y = 0; y < 8; ++y) {
    std::string row;
    for (int x = 0; x < 8; ++x) row += img.Get(x, y) == 0 ? '.' : static_cast<char>('0' + img.Get(x, y));
    // Rows 3 and below lie outside the area and must stay empty, while row 2 keeps its doubled
    // counts.
    EXPECT_EQ(row, y < 3 ? expected[static_cast<size_t>(y)] : std::string("........")) << "row " << y << ", area to 3";
  }
}

TEST_F(TriangleTest, MapsPixelsOntoTexelsWithoutReadingOutsideTheSource) {
  // Pixel (x, y) shows texel (x - 10, y - 10); row 10 reaches column 20, whose texel column
  // 10 lies outside the 10-texel source and is skipped.
  Image src(10, 10, 1);
  for (int y = 0; y < 10; ++y) {
    // Since x stays below 16, y * 16 + x is different for each texel, so a texel fetched from the
    // wrong place shows up as a wrong value. The top byte keeps them all apart from the
    // background.
    for (int x = 0; x < 10; ++x) src.Set(x, y, 0xFF000000u | static_cast<uint32_t>(y * 16 + x));
  }
  Image dst(32, 32, 1);
  dst.Fill(kBackground);
  Area(0, 0, 32, 32);
  // Each corner holds its pixel position, then its texel position. Ten pixels span ten texels
  // along both axes, so the mapping is one to one.
  const TriangleVertex c[3] = {{10, 10, 0, 0}, {20, 10, 10, 0}, {10, 20, 0, 10}};
  ZiDiv::MemImgDrawTriangle(dst.get(), src.get(), c, 0, nullptr, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // The slanted edge runs from (20, 10) to (10, 20), hence x <= 30 - y. The extra x < 20
      // matters only in row 10, the one row whose edge reaches column 20.
      const bool in = y >= 10 && y < 20 && x >= 10 && x <= 30 - y && x < 20;
      ASSERT_EQ(dst.Get(x, y), in ? src.Get(x - 10, y - 10) : kBackground) << x << "," << y;
    }
  }
}

// One pixel drawn by a triangle that covers only pixel (0, 0), with a 1 x 1 source.
struct Example {
  const char* what;
  // 0 is a 16-bit image with 5, 6 and 5 bits a channel, 1 a 32-bit one.
  int format;
  int kind;        // -1 flat colour, 0 palette (the texel is entry 0), 1 direct, 2 with alpha
  int mode;
  int param;
  // One factor a channel, red highest. With 0x80FF40, a white 16-bit texel becomes red 15, green
  // 63 and blue 7, which is 0x7FE7.
  uint32_t brightness;
  int weight;      // the pattern weight, -1 for no pattern graph
  // Passed to the draw as flag 1. The test keeps the key colour away from the texel, so here the
  // flag changes the arithmetic and never skips the pixel.
  bool trans;
  uint32_t texel;  // the texel as stored, the palette entry, or the flat colour
  uint32_t dst;
  // Compared exactly, fourth byte included. "add red 128 twice" expects 0x01FF0000: red is held at
  // 0xFF, yet the carry out of it remains in the byte above.
  uint32_t expected;
};

// Full brightness in all three channels, for the examples that are not about brightness.
constexpr uint32_t W = 0xFFFFFF;

// The values fix the rounding as well as the blend. "32-bit 128 up" moves 0 by 255 * 128 >> 8 =
// 127, giving 0x7F. "32-bit 1 down" moves 255 by -255 >> 8, which rounds down to -1 and gives
// 0xFE; rounding toward zero would leave 0xFF. A weight of 255 is not neutral either: "pattern
// 255" turns 255 into 255 * 255 >> 8 = 254, and "pattern 255, alpha 255 unflagged" loses one more,
// ending at 0xFD.
const Example kExamples[] = {
    // Flat colours.
    {"flat brightness 0x808080", 0, -1, 0, 255, 0x808080, -1, false, 0xFFFF, 0, 0x7BEF},
    {"flat 16-bit keeps the low 16 bits", 0, -1, 0, 255, W, -1, false, 0xABCD1234, 0, 0x1234},
    {"flat alpha 128, 32-bit", 1, -1, 1, 128, W, -1, false, 0xFF, 0, 0x7F},
    {"flat alpha 128, 16-bit red", 0, -1, 1, 128, W, -1, false, 0xF800, 0, 0x7800},
    {"flat alpha 255 stores the fourth byte", 1, -1, 1, 255, W, -1, false, 0xAB123456, 0,
     0xAB123456},
    {"flat inverted 16-bit", 0, -1, 10, 255, W, -1, false, 0x1234, 0x5555, 0xEDCB},
    {"flat inverted black over black", 1, -1, 10, 255, W, -1, false, 0, 0, 0x00FEFEFE},
    {"flat multiply white 16-bit", 0, -1, 4, 0, W, -1, false, 0xFFFF, 0xFFFF, 0xF7DE},
    {"flat multiply white 32-bit", 1, -1, 4, 0, W, -1, false, 0xFFFFFF, 0x12FFFFFF, 0x12FEFEFE},
    {"flat add red saturates", 1, -1, 2, 255, W, -1, false, 0x800000, 0x800000, 0x01FF0000},
    {"flat subtract black", 0, -1, 3, 255, W, -1, false, 0, 0, 0x0800},
    {"flat mode 11 at 0", 1, -1, 11, 0, W, -1, false, 0, 0x12345678, 0x12345678},
    {"flat mode 10 at 0", 1, -1, 10, 0, W, -1, false, 0xFFFFFF, 0x12345678, 0x12345678},
    // Mode 0.
    {"brightness 128, 255, 64", 0, 1, 0, 0, 0x80FF40, -1, false, 0xFFFF, 0, 0x7FE7},
    {"alpha 128 under the flag", 1, 2, 0, 0, W, -1, true, 0x800000FF, 0, 0x7F},
    {"alpha 255 without the flag", 1, 2, 0, 0, W, -1, false, 0xFF0000FF, 0, 0xFE},
    {"16-bit alpha 255 without the flag", 0, 2, 0, 0, W, -1, false, 0x00FFF800, 0, 0xF000},
    {"alpha 255 under the flag copies", 1, 2, 0, 0, W, -1, true, 0xFF0000FF, 0x12000000,
     0xFF0000FF},
    {"pattern 255", 1, 1, 0, 0, W, 255, false, 0xFF, 0, 0xFE},
    {"pattern 255, alpha 255 flagged", 1, 2, 0, 0, W, 255, true, 0xFF0000FF, 0, 0xFE},
    {"pattern 255, alpha 255 unflagged", 1, 2, 0, 0, W, 255, false, 0xFF0000FF, 0, 0xFD},
    {"palette entry's fourth byte", 1, 0, 0, 0, W, -1, false, 0xAB010203, 0, 0xAB010203},
    // The parameter is held to 0..255.
    {"parameter above 255", 1, 1, 1, 300, W, -1, false, 0xAB123456, 0, 0xAB123456},
    {"parameter below 0", 1, 1, 2, -5, W, -1, false, 0xFFFFFF, 0x123456, 0x123456},
    // Mode 1.
    {"16-bit 128 up", 0, 1, 1, 128, W, -1, false, 0xF800, 0, 0x7800},
    {"16-bit 128 down", 0, 1, 1, 128, W, -1, false, 0, 0xF800, 0x8000},
    {"16-bit 1 up", 0, 1, 1, 1, W, -1, false, 0xF800, 0, 0},
    {"16-bit 1 down", 0, 1, 1, 1, W, -1, false, 0, 0xF800, 0xF800},
    {"16-bit 254 up", 0, 1, 1, 254, W, -1, false, 0xF800, 0, 0xF000},
    {"16-bit 254 down", 0, 1, 1, 254, W, -1, false, 0, 0xF800, 0x0800},
    {"32-bit 128 up", 1, 1, 1, 128, W, -1, false, 0xFF, 0, 0x7F},
    {"32-bit 128 down", 1, 1, 1, 128, W, -1, false, 0, 0xFF, 0x7F},
    {"32-bit 1 up", 1, 1, 1, 1, W, -1, false, 0xFF, 0, 0},
    {"32-bit 1 down", 1, 1, 1, 1, W, -1, false, 0, 0xFF, 0xFE},
    {"32-bit 254 up", 1, 1, 1, 254, W, -1, false, 0xFF, 0, 0xFD},
    {"32-bit 254 down", 1, 1, 1, 254, W, -1, false, 0, 0xFF, 0x01},
    {"32-bit pattern 255 at 254 up", 1, 1, 1, 254, W, 255, false, 0xFF, 0, 0xFC},
    {"32-bit pattern 255 at 254 down", 1, 1, 1, 254, W, 255, false, 0, 0xFF, 0x02},
    {"16-bit pattern 255 at 254 up", 0, 1, 1, 254, W, 255, false, 0xF800, 0, 0xF000},
    {"16-bit pattern 255 at 254 down", 0, 1, 1, 254, W, 255, false, 0, 0xF800, 0},
    {"16-bit alpha 255 flagged: table", 0, 2, 1, 200, W, -1, true, 0x00FF0000, 0xF800, 0x3800},
    {"16-bit alpha 255 unflagged: shift", 0, 2, 1, 200, W, -1, false, 0x00FF0000, 0xF800,
     0x3000},
    {"32-bit alpha 255 flagged", 1, 2, 1, 200, W, -1, true, 0xFF000000, 0xFF, 0x37},
    {"32-bit alpha 255 unflagged", 1, 2, 1, 200, W, -1, false, 0xFF000000, 0xFF, 0x38},
    {"2^24 numerator up", 1, 2, 1, 200, W, 255, false, 0x800000FF, 0, 99},
    {"2^24 numerator down", 1, 2, 1, 200, W, 255, false, 0x80000000, 0xFF, 155},
    // Mode 2.
    {"add pattern 255", 1, 1, 2, 255, W, 255, false, 0xFF, 0, 0xFD},
    {"add pattern and alpha 255", 1, 2, 2, 255, W, 255, false, 0xFF0000FF, 0, 0xFC},
    {"add 16-bit pattern 255", 0, 1, 2, 255, W, 255, false, 0xF800, 0, 0xF000},
    {"add blue carry", 0, 1, 2, 255, W, -1, false, 0x001F, 0x0001, 0x003F},
    {"add green", 0, 1, 2, 255, W, -1, false, 0x0040, 0x07C0, 0x0FC0},
    {"add white", 0, 1, 2, 255, W, -1, false, 0xFFFF, 0x1234, 0xFFFF},
    {"add red 128 twice", 1, 1, 2, 255, W, -1, false, 0x00800000, 0x00800000, 0x01FF0000},
    // Mode 3.
    {"subtract white 16-bit", 0, 1, 3, 255, W, -1, false, 0xFFFF, 0xFFFF, 0x0800},
    {"subtract white 32-bit", 1, 1, 3, 255, W, -1, false, 0xFFFFFF, 0xFFFFFFFF, 0x00010100},
    {"subtract black 16-bit", 0, 1, 3, 255, W, -1, false, 0, 0x1234, 0x1A14},
    {"subtract black 32-bit", 1, 1, 3, 255, W, -1, false, 0, 0x80808080, 0x00818180},
    {"subtract at 128, 32-bit", 1, 1, 3, 128, W, -1, false, 0xFFFFFF, 0x00C0C0C0, 0x00414140},
    {"subtract at 128, 16-bit", 0, 1, 3, 128, W, -1, false, 0xFFFF, 0xFFFF, 0x8C10},
    {"subtract pattern 255, 16-bit", 0, 1, 3, 255, W, 255, false, 0xFFFF, 0xFFFF, 0x0801},
    {"subtract pattern 255, 32-bit", 1, 1, 3, 255, W, 255, false, 0xFFFFFF, 0x00FFFFFF,
     0x00030302},
    // Mode 4.
    {"multiply white 16-bit", 0, 1, 4, 0, W, -1, false, 0xFFFF, 0xFFFF, 0xF7DE},
    {"multiply white 32-bit", 1, 1, 4, 0, W, -1, false, 0xFFFFFF, 0x00FFFFFF, 0x00FEFEFE},
    {"multiply alpha 255 unflagged 16-bit", 0, 2, 4, 0, W, -1, false, 0x00FFFFFF, 0xFFFF,
     0xEFBD},
    {"multiply alpha 255 unflagged 32-bit", 1, 2, 4, 0, W, -1, false, 0xFFFFFFFF, 0x00FFFFFF,
     0x00FDFDFD},
    {"multiply alpha 0 flagged blackens", 1, 2, 4, 0, W, -1, true, 0x00FFFFFF, 0x12FFFFFF,
     0x12000000},
    {"multiply pattern 0 blackens", 1, 1, 4, 0, W, 0, false, 0xFFFFFF, 0x00FFFFFF, 0},
    // Mode 10.
    {"inverted black", 0, 1, 10, 255, W, -1, false, 0, 0x1234, 0xFFFF},
    {"inverted red", 0, 1, 10, 255, W, -1, false, 0xF800, 0x1234, 0x07FF},
    {"inverted red over black", 1, 1, 10, 255, W, -1, false, 0x00FF0000, 0, 0x0000FEFE},
    {"inverted red over white", 1, 1, 10, 255, W, -1, false, 0x00FF0000, 0x00FFFFFF,
     0x0000FFFF},
    {"inverted 2^24 up", 1, 2, 10, 255, W, 255, false, 0x80000000, 0, 0x007E7E7E},
    {"inverted 2^24 down", 1, 2, 10, 255, W, 255, false, 0x800000FF, 0xFF, 0x007E7E80},
    {"inverted black at brightness 128", 1, 1, 10, 255, 0x808080, -1, false, 0, 0,
     0x007F7F7F},
    // Mode 11.
    {"weighted multiply palette", 0, 0, 11, 200, W, -1, false, 0x5000, 0xA000, 0x5000},
    {"weighted multiply alpha 255 flagged", 0, 2, 11, 128, W, -1, true, 0x00FF0000, 0xF800,
     0x8000},
    {"weighted multiply alpha 255 unflagged", 0, 2, 11, 128, W, -1, false, 0x00FF0000, 0xF800,
     0x7800},
    {"fine green", 0, 2, 11, 255, W, -1, false, 0x00800020, 53 << 5, 27 << 5},
    {"weighted multiply 2^24", 1, 2, 11, 255, W, 255, false, 0xFF000000, 0xFF, 0x02},
};

TEST_F(TriangleTest, DrawsTheExamplesOfEveryBlendMode) {
  for (const Example& e : kExamples) {
    Image src;
    if (e.kind >= 0) {
      // The last argument is the key colour. 0x1FF is above any 8-bit palette index, so the
      // palette texel 0 can never match it.
      src.Create(1, 1, e.format, e.kind == 0, e.kind == 2, 0x1FF);
      if (e.kind == 0) {
        src.Set(0, 0, 0);
        src.SetPalette(0, e.texel);
      } else {
        // A value differs from its complement in every bit, so the texel never equals the key in
        // either format, and the examples with the flag set still draw.
        src.base()->color_key = ~e.texel;
        src.Set(0, 0, e.texel);
      }
    }
    Image pattern(1, 1, 2);
    pattern.Set(0, 0, 7);
    // The pattern's pixel value 7 selects this entry, which is the weight. An entry left by an
    // earlier example does no harm, because the pattern is passed only when the weight is 0 or
    // more.
    if (e.weight >= 0) ZiDiv::PatternThresholdTable[7] = static_cast<uint8_t>(e.weight);
    Image dst(1, 1, e.format);
    dst.Set(0, 0, e.dst);
    Area(0, 0, 1, 1);
    ZiDiv::SetMemImgBlendMode(e.mode, e.param);
    ZiDiv::SetMemImgDrawBrightness(e.brightness);
    // The edges are x = 0 and x = y. Row 0 therefore covers column 0 alone, and row 1, the bottom
    // corner's row, is not drawn.
    const TriangleVertex c[3] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}};
    ZiDiv::MemImgDrawTriangle(dst.get(), e.kind >= 0 ? src.get() : nullptr, c, e.trans ? 1 : 0,
                              e.weight >= 0 ? pattern.get() : nullptr, e.texel);
    EXPECT_EQ(dst.Get(0, 0), e.expected) << e.what;
  }
}

// A textured triangle over a noisy destination, with some key texels, alpha values and a
// pattern graph, so that every difference between two draws shows.
class Noisy {
 public:
  // The seed is fixed, so two objects made with the same arguments hold the same pixels and a
  // failure repeats from run to run.
  explicit Noisy(int format, int kind, bool pattern) : format_(format) {
    src_.Create(9, 7, format, kind == 0, kind == 2, 3);
    uint32_t seed = 12345;
    // Returns the new seed as the value of the assignment; the unsigned product wraps modulo 2^32,
    // which is well defined.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int y = 0; y < 7; ++y) {
      // Palette indices run from 0 to 4 and the key is 3, so index 3 can occur among the texels
      // and gives the transparent flag something to skip.
      for (int x = 0; x < 9; ++x) src_.Set(x, y, kind == 0 ? next() % 5 : next());
    }
    if (kind == 0) {
      for (int i = 0; i < 256; ++i) src_.SetPalette(i, next());
    }
    dst_.Create(12, 10, format);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) dst_.Set(x, y, next());
    }
    if (pattern) {
      // Has the size of the source, since a pattern narrower than the source makes the kernel draw
      // nothing, as RefusesWhatItCannotDraw checks.
      pat_.Create(9, 7, 2);
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) pat_.Set(x, y, next() & 0xFF);
      }
    }
  }
  // Draws on a copy of the noise, so results of successive calls can be compared with each other
  // and with Before(). It sets the blend mode itself, but uses whatever draw area and brightness
  // the caller has set.
  std::vector<uint32_t> Draw(int mode, int param, bool trans) {
    Image out(12, 10, format_);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) out.Set(x, y, dst_.Get(x, y));
    }
    ZiDiv::SetMemImgBlendMode(mode, param);
    // One corner lies left of the image, so clipping takes part. The texture coordinates reach 9
    // and 7, one past the last column and row of the source.
    const TriangleVertex c[3] = {{-2, 1, 0, 0}, {11, 0, 9, 1}, {3, 9, 2, 7}};
    ZiDiv::MemImgDrawTriangle(out.get(), src_.get(), c, trans ? 1 : 0,
                              pat_.img.base != nullptr ? pat_.get() : nullptr, 0);
    return Pixels(out);
  }
  std::vector<uint32_t> Before() { return Pixels(dst_); }
  // Reads exactly 12 x 10 pixels row by row, so it fits only images of the size that the
  // constructor and Draw use.
  static std::vector<uint32_t> Pixels(Image& img) {
    std::vector<uint32_t> v;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) v.push_back(img.Get(x, y));
    }
    return v;
  }

 private:
  int format_;
  Image src_, dst_, pat_;
};

// Checks two rules over 48 combinations: mode 1 at 255 equals mode 0, and modes 1, 2 and 3 at 0
// change nothing. These hold exactly, without the small losses that weights just below 255 show in
// the examples.
TEST_F(TriangleTest, ParameterCasesOfTheAlphaAddAndSubtractModes) {
  const IntRect area{0, 0, 12, 10};
  ZiDiv::SetMemImgDrawArea(&area);
  for (int format : {0, 1}) {
    for (int kind : {0, 1, 2}) {
      for (bool pattern : {false, true}) {
        for (uint32_t bright : {0xFFFFFFu, 0x80C0FFu}) {
          for (bool trans : {false, true}) {
            ZiDiv::SetMemImgDrawBrightness(bright);
            Noisy n(format, kind, pattern);
            const std::string what = "format " + std::to_string(format) + " kind " +
                                     std::to_string(kind) + " pattern " + std::to_string(pattern);
            // The 17 is there to show that mode 0 ignores its parameter.
            EXPECT_EQ(n.Draw(1, 255, trans), n.Draw(0, 17, trans)) << what;
            // Guards the comparison above, which a kernel that drew nothing would also pass.
            EXPECT_NE(n.Draw(0, 17, trans), n.Before()) << what;
            // Leaving the image alone is a rule of its own for parameter 0, not a result of the
            // arithmetic: at 255, "flat subtract black" turns 0 into 0x0800.
            for (int mode : {1, 2, 3}) EXPECT_EQ(n.Draw(mode, 0, trans), n.Before()) << what;
          }
        }
      }
    }
  }
}

// Without a source the pattern image and the transparent flag play no part: a pattern whose
// every weight is 0 and a colour equal to the destination's key-like value change nothing.
TEST_F(TriangleTest, AFlatTriangleIgnoresThePatternAndTheTransparentFlag) {
  for (int format : {0, 1}) {
    Image plain(9, 9, format), with(9, 9, format), pattern(9, 9, 2);
    plain.Fill(kBackground);
    with.Fill(kBackground);
    pattern.Fill(0);
    // With every weight at 0, any use of the pattern would change the blend and make the two
    // images differ.
    for (int v = 0; v < 256; ++v) ZiDiv::PatternThresholdTable[v] = 0;
    Area(0, 0, 9, 9);
    ZiDiv::SetMemImgBlendMode(1, 200);
    // The texture coordinates are nonzero on purpose, since a flat draw must not depend on them.
    const TriangleVertex c[3] = {{0, 0, 5, 5}, {8, 1, 0, 0}, {2, 8, 3, 3}};
    ZiDiv::MemImgDrawTriangle(plain.get(), nullptr, c, 0, nullptr, kInk);
    ZiDiv::MemImgDrawTriangle(with.get(), nullptr, c, 1, pattern.get(), kInk);
    EXPECT_EQ(with.Bytes(), plain.Bytes()) << format;
    // Shows that the triangle was really drawn, as two untouched images would also be equal. A
    // 16-bit image holds only the low half of the background.
    EXPECT_NE(plain.Get(2, 2), format == 0 ? (kBackground & 0xFFFF) : kBackground) << format;
  }
}

TEST_F(TriangleTest, RefusesWhatItCannotDraw) {
  Image src(4, 4, 1);
  src.Fill(0xFFFFFFFF);
  Image dst(8, 8, 1);
  dst.Fill(kBackground);
  Area(0, 0, 8, 8);
  const TriangleVertex c[3] = {{0, 0, 0, 0}, {7, 0, 4, 0}, {0, 7, 0, 4}};
  const auto before = dst.Bytes();
  // Each of these modes must leave the image alone both with and without a source, since the two
  // draws in the loop share one check.
  for (int mode : {5, 6, 9, 12, -1}) {
    ZiDiv::SetMemImgBlendMode(mode, 255);
    ZiDiv::MemImgDrawTriangle(dst.get(), src.get(), c, 0, nullptr, 0);
    ZiDiv::MemImgDrawTriangle(dst.get(), nullptr, c, 0, nullptr, 0);
    EXPECT_EQ(dst.Bytes(), before) << "mode " << mode;
  }
  // Returns to a mode that draws; otherwise the last refused mode, -1, would be enough to explain
  // why the next calls do nothing.
  ZiDiv::SetMemImgBlendMode(0, 255);
  // One mismatch for each refusal: a 16-bit source for a 32-bit destination, a destination with a
  // palette, and a pattern 3 wide for a source 4 wide.
  Image src16(4, 4, 0), pal_dst(8, 8, 1, 1), small_pattern(3, 4, 2);
  ZiDiv::MemImgDrawTriangle(dst.get(), src16.get(), c, 0, nullptr, 0);
  ZiDiv::MemImgDrawTriangle(dst.get(), src.get(), c, 0, small_pattern.get(), 0);
  EXPECT_EQ(dst.Bytes(), before);
  const auto pal_before = pal_dst.Bytes();
  // Drawn flat, so that only the destination can be the reason for the refusal.
  ZiDiv::MemImgDrawTriangle(pal_dst.get(), nullptr, c, 0, nullptr, 0);
  EXPECT_EQ(pal_dst.Bytes(), pal_before);
  // A draw area larger than the destination is held to it.
  Area(-100, -100, 100, 100);
  // The slanted edge is x + y = 50 and the far corner pixel has x + y = 14, so the triangle covers
  // the whole image and much around it. All 64 pixels must take the ink, and writes must stop at
  // the image's edges although the area reaches 100.
  const TriangleVertex wide[3] = {{-50, -50, 0, 0}, {100, -50, 0, 0}, {-50, 100, 0, 0}};
  ZiDiv::MemImgDrawTriangle(dst.get(), nullptr, wide, 0, nullptr, kInk);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.Get(x, y), kInk);
  }
}

}  // namespace triangle_test
