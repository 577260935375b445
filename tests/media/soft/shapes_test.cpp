// The flat-colour shapes on small pre-filled images, byte for byte: the pixel stage's
// examples and its agreement with the per-channel formulas, which pixels boxes, lines,
// circles and ellipses select and how often each is blended, and the calls that must draw
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_shapes.h"
#include "tests/media/soft/blit_test_support.h"
#include "tests/media/soft/shape_reference.h"

namespace shapes_test {

using blit_test_support::Image;
using ZiDiv::IntRect;

// All four bytes are equal, so a 16-bit pixel filled with it reads 0x1111 and a 32-bit one
// 0x11111111.
constexpr uint32_t kBackground = 0x11111111u;
// Four different bytes, so a lost or swapped byte shows; a 16-bit image keeps the low half,
// 0x0304. It differs from the background in both formats.
constexpr uint32_t kInk = 0x01020304u;

// Right and bottom are excluded: Area(0, 5, 40, 40) admits rows 5 to 39. The area is shared state
// and stays in force for later draws until it is set again.
void Area(int l, int t, int r, int b) {
  const IntRect a{l, t, r, b};
  ZiDiv::SetMemImgDrawArea(&a);
}

class ShapeTest : public ::testing::Test {
 protected:
  // The shapes take draw area, blend mode and brightness from state shared between tests, so each
  // test starts from a reset. The area is then made far larger than the images here, which leaves
  // the image's own bounds as the clip. Tests that set no blend mode rely on the reset state
  // storing the colour unchanged.
  void SetUp() override {
    blit_test_support::ResetKernelState();
    Area(0, 0, 1 << 20, 1 << 20);
  }
};

// (x, y) -> how many times the pixel was blended: mode 2 adds 1 to blue each time, on black.
using Counts = std::map<std::pair<int, int>, int>;

// Reads the blends back from the low byte and keys them relative to (cx, cy), so a shape can be
// compared with offsets from its centre. It works for images cleared to 0 and drawn in mode 2 with
// colour 1. In a 16-bit image blue has five bits, so counts must stay at 31 or below there.
Counts CountsOf(Image& img, int cx, int cy) {
  Counts out;
  for (int y = 0; y < img.img.height; ++y) {
    for (int x = 0; x < img.img.width; ++x) {
      const uint32_t v = img.Get(x, y) & 0xFF;
      // Untouched pixels get no entry, so two maps are equal exactly when the same pixels were
      // blended equally often.
      if (v != 0) out[{x - cx, y - cy}] = static_cast<int>(v);
    }
  }
  return out;
}

// A black 32-bit image counting blends: mode 2 at full strength with colour 1.
struct Counter {
  Image img;
  // The constructor changes the shared blend mode but not the draw area: an area set before a
  // Counter is made still clips what is drawn into it. Changing the mode afterwards would spoil
  // the counting.
  explicit Counter(int w = 48, int h = 48) : img(w, h, 1) {
    img.Fill(0);
    ZiDiv::SetMemImgBlendMode(2, 255);
  }
  ZiDiv::MEMIMG* get() { return img.get(); }
  Counts Of(int cx, int cy) { return CountsOf(img, cx, cy); }
};

// Assigns rather than adds, so a point listed twice is still expected once.
Counts Once(const std::vector<std::pair<int, int>>& pts) {
  Counts c;
  for (const auto& p : pts) c[p] = 1;
  return c;
}

// Every pixel of the rows `half[k]` wide at row offsets -k and k, once.
Counts FilledRows(const std::vector<int>& half) {
  Counts c;
  // The index is the distance from the centre row: {2, 2, 1} gives rows 0, -1 and 1 five pixels
  // each and rows -2 and 2 three each, 21 in all.
  for (int k = 0; k < static_cast<int>(half.size()); ++k) {
    for (int x = -half[k]; x <= half[k]; ++x) {
      c[{x, -k}] = 1;
      // For k = 0 both keys name the same pixel; assignment keeps its count at 1 where adding
      // would give 2.
      c[{x, k}] = 1;
    }
  }
  return c;
}

// A quarter mirrored into all four: a point on an axis stands for itself once.
Counts Mirror(const std::vector<std::pair<int, int>>& quarter) {
  Counts c;
  for (const auto& [x, y] : quarter) {
    for (int sx : {-1, 1}) {
      // {8, 3} yields four points, {10, 0} two and {0, 0} one, since mirrored keys that coincide
      // overwrite each other.
      for (int sy : {-1, 1}) c[{sx * x, sy * y}] = 1;
    }
  }
  return c;
}

// ---- The pixel stage ----------------------------------------------------------------------

TEST_F(ShapeTest, PixelStageExamples) {
  // One box fill of a single pixel: the state it is drawn under, the value beneath it and the
  // value it must leave.
  struct Case {
    const char* what;
    int format, mode, param;
    uint32_t brightness, colour, dst, expect;
  };
  // Three rows worked through. Mode 1 at 128, 0x00FF0000 over 0x7F000080: red gains 255 * 128 /
  // 256 = 127 (0x7F), blue loses 64 and ends at 0x40, the top byte stays. The 16-bit delta row:
  // channels 1, 2, 3 move toward 0 by 0.5, 1 and 1.5, cut to 0, 1 and 1, leaving 1, 1, 2, which is
  // 0x0822. Brightness 0xFEFFFF: 255 * 254 / 256 is 253 and 255 * 255 / 256 is 254, so even the
  // channels at 255 drop by one, which 0xFFFFFF does not cause.
  const Case cases[] = {
      {"mode 0 stores all 32 bits", 1, 0, 0, 0xFFFFFF, 0x12345678, kBackground, 0x12345678},
      {"mode 1 at 255 stores like mode 0", 1, 1, 255, 0xFFFFFF, 0xAB345678, kBackground, 0xAB345678},
      {"mode 1 at 0 draws nothing", 1, 1, 0, 0xFFFFFF, 0xAB345678, kBackground, kBackground},
      {"mode 1 at 128", 1, 1, 128, 0xFFFFFF, 0x00FF0000, 0x7F000080, 0x7F7F0040},
      {"mode 2 at 0 draws nothing", 1, 2, 0, 0xFFFFFF, 0xFFFFFF, kBackground, kBackground},
      {"mode 3 at 0 draws nothing", 0, 3, 0, 0xFFFFFF, 0xFFFF, 0x1234, 0x1234},
      {"mode 10 at 0 changes nothing", 1, 10, 0, 0xFFFFFF, 0x123456, 0x55667788, 0x55667788},
      {"mode 11 at 0 changes nothing", 0, 11, 0, 0xFFFFFF, 0x1234, 0xBEEF, 0xBEEF},
      {"mode 10 at 255: 0 under 0 becomes 254", 1, 10, 255, 0xFFFFFF, 0, 0xAA000000, 0xAAFEFEFE},
      {"mode 4 ignores the parameter", 1, 4, 0, 0xFFFFFF, 0x808080, 0x33FF4020, 0x337F2010},
      {"mode 4, 16-bit", 0, 4, 0, 0xFFFFFF, 0x8410, 0xFFFF, 0x7BEF},
      {"mode 5 draws nothing", 1, 5, 255, 0xFFFFFF, 0xFFFFFF, kBackground, kBackground},
      {"mode 9 draws nothing", 1, 9, 255, 0xFFFFFF, 0xFFFFFF, kBackground, kBackground},
      {"mode 12 draws nothing", 0, 12, 255, 0xFFFFFF, 0xFFFF, 0x1111, 0x1111},
      {"mode -1 draws nothing", 1, -1, 255, 0xFFFFFF, 0xFFFFFF, kBackground, kBackground},
      {"mode 2: the top byte becomes red's carry", 1, 2, 255, 0xFFFFFF, 0x800000, 0xAA800000, 0x01FF0000},
      {"mode 2: no carry, top byte 0", 1, 2, 255, 0xFFFFFF, 0x010101, 0xAA101010, 0x00111111},
      {"mode 3: the top byte becomes 0, low bits of red and green stay", 1, 3, 255, 0xFFFFFF, 0x010101, 0xAA101010, 0x0011110F},
      {"16-bit mode 2: white on anything is white", 0, 2, 255, 0xFFFFFF, 0xFFFF, 0x1234, 0xFFFF},
      {"mode 3: white takes 0x808080 to 0", 1, 3, 255, 0xFFFFFF, 0xFFFFFF, 0x808080, 0},
      {"mode 3: white takes white to 0x010100", 1, 3, 255, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x010100},
      {"brightness 0x808080 halves 255 to 127", 1, 0, 255, 0x808080, 0xFFFFFF, 0, 0x7F7F7F},
      {"brightness 0xFEFFFF scales every channel", 1, 0, 255, 0xFEFFFF, 0xFFFFFFFF, 0, 0xFFFDFEFE},
      {"brightness ignores its fourth byte", 1, 0, 255, 0x00FFFFFF, 0xFF112233, 0, 0xFF112233},
      {"brightness 16-bit", 0, 0, 255, 0x808080, 0xFFFF, 0, 0x7BEF},
      {"16-bit keeps the low 16 bits", 0, 0, 255, 0xFFFFFF, 0xABCD1234, 0, 0x1234},
      {"parameter above 255 is 255", 1, 1, 300, 0xFFFFFF, 0xAB345678, kBackground, 0xAB345678},
      {"parameter below 0 is 0", 1, 2, -5, 0xFFFFFF, 0xFFFFFF, kBackground, kBackground},
      {"16-bit mode 1 at 128 (delta toward zero)", 0, 1, 128, 0xFFFFFF, 0x0000, 0x0843, 0x0822},
      {"mode 11 at 255", 1, 11, 255, 0xFFFFFF, 0x808080, 0x00FF8040, 0x007F4020},
  };
  for (const Case& c : cases) {
    Image img(4, 4, c.format);
    img.Fill(c.dst);
    ZiDiv::SetMemImgBlendMode(c.mode, c.param);
    ZiDiv::MemImgDrawBrightness = c.brightness;
    // A single pixel at (1, 1); its neighbour (0, 0) is checked as well, to show that the fill
    // stays within its box.
    const IntRect r{1, 1, 2, 2};
    ZiDiv::MemImgFillBox(img.get(), &r, c.colour);
    // A 16-bit image gives back just the low half of what was filled in, so the table's 32-bit
    // background has to be cut to 0x1111 before comparing.
    const uint32_t mask = c.format == 0 ? 0xFFFF : 0xFFFFFFFF;
    EXPECT_EQ(img.Get(1, 1), c.expect & mask) << c.what;
    EXPECT_EQ(img.Get(0, 0), c.dst & mask) << c.what;
    // The model is held to the same hand-worked values. That anchors it before the random test
    // below uses it as the measure of the real code.
    EXPECT_EQ(shape_reference::FlatPixel(c.format, c.mode, c.param, c.brightness, c.colour,
                                         c.dst & mask),
              c.expect & mask)
        << "model: " << c.what;
  }
}

// Random colours, destinations, modes, parameters and brightness: every pixel of a box
// takes the formula's value, every other pixel keeps its own.
TEST_F(ShapeTest, PixelStageMatchesTheFormulas) {
  // A fixed seed repeats the same rounds on each run, so a failure can be reproduced.
  std::mt19937 rng(2201);
  const int modes[] = {-1, 0, 1, 2, 3, 4, 5, 9, 10, 11, 12};
  // The ends of the range and the values beside the midpoint, where shortcuts and rounding change;
  // a third of the rounds take any value from 0 to 255 instead.
  const int params[] = {0, 1, 2, 127, 128, 254, 255};
  for (int round = 0; round < 6000; ++round) {
    const int format = static_cast<int>(rng() % 2);
    const int mode = modes[rng() % std::size(modes)];
    const int param = rng() % 3 == 0 ? static_cast<int>(rng() % 256) : params[rng() % std::size(params)];
    const uint32_t brights[] = {0xFFFFFF, 0xFFFFFFFF, 0, 0xFEFFFF, 0x808080,
                                static_cast<uint32_t>(rng())};
    const uint32_t bright = brights[rng() % std::size(brights)];
    const uint32_t colour = static_cast<uint32_t>(rng());
    Image img(6, 5, format);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) img.Set(x, y, static_cast<uint32_t>(rng()));
    }
    // The destinations are read back through Get rather than kept from the generator, so a 16-bit
    // image supplies the truncated values that its pixels really held.
    Image before(6, 5, format);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) before.Set(x, y, img.Get(x, y));
    }
    ZiDiv::SetMemImgBlendMode(mode, param);
    ZiDiv::MemImgDrawBrightness = bright;
    // Leaves a border one pixel wide on all four sides, so a fill that runs over by one row or
    // column is caught.
    const IntRect r{1, 1, 5, 4};
    ZiDiv::MemImgFillBox(img.get(), &r, colour);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        const uint32_t d = before.Get(x, y);
        const bool in = x >= 1 && x < 5 && y >= 1 && y < 4;
        const uint32_t want =
            in ? shape_reference::FlatPixel(format, mode, param, bright, colour, d) : d;
        // std::hex stays in force for the rest of the stream: brightness, colour and destination
        // print in hexadecimal, while format, mode and parameter before it are decimal.
        ASSERT_EQ(img.Get(x, y), want) << "format " << format << " mode " << mode << " param "
                                       << param << " brightness " << std::hex << bright
                                       << " colour " << colour << " dst " << d;
      }
    }
  }
}

// ---- Filled box -------------------------------------------------------------------------

TEST_F(ShapeTest, BoxFillsItsRectangleClipped) {
  // `whole` passes a null rectangle in place of `rect`; `filled` is what must change once the
  // rectangle is clipped to both area and image.
  struct Case {
    const char* what;
    bool whole;
    IntRect rect, area, filled;  // filled: right and bottom excluded; empty: nothing
  };
  // Swapped corners are put in order before the right and bottom edges are excluded: {6, 5, 2, 3}
  // fills columns 2 to 5 and rows 3 to 4, eight pixels, just as {2, 3, 6, 5} does. A zero width or
  // height therefore stays empty whichever way it is given.
  const Case cases[] = {
      {"plain", false, {2, 3, 6, 5}, {0, 0, 10, 8}, {2, 3, 6, 5}},
      {"corners swapped", false, {6, 5, 2, 3}, {0, 0, 10, 8}, {2, 3, 6, 5}},
      {"one corner pair swapped", false, {6, 3, 2, 5}, {0, 0, 10, 8}, {2, 3, 6, 5}},
      {"zero width", false, {4, 1, 4, 7}, {0, 0, 10, 8}, {0, 0, 0, 0}},
      {"zero height", false, {1, 4, 9, 4}, {0, 0, 10, 8}, {0, 0, 0, 0}},
      {"outside the area", false, {0, 0, 3, 3}, {4, 4, 10, 8}, {0, 0, 0, 0}},
      {"null fills the area", true, {}, {1, 2, 9, 7}, {1, 2, 9, 7}},
      {"clipped to the area", false, {-5, -5, 50, 50}, {3, 1, 7, 6}, {3, 1, 7, 6}},
      {"area past the destination", false, {-5, -5, 50, 50}, {-3, -3, 40, 40}, {0, 0, 10, 8}},
  };
  for (const Case& c : cases) {
    for (int format : {0, 1}) {
      Image img(10, 8, format);
      img.Fill(kBackground);
      ZiDiv::SetMemImgDrawArea(&c.area);
      const auto before = img.Bytes();
      ZiDiv::MemImgFillBox(img.get(), c.whole ? nullptr : &c.rect, kInk);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
          const bool in = x >= c.filled.left && x < c.filled.right && y >= c.filled.top &&
                          y < c.filled.bottom;
          const uint32_t want = format == 0 ? (in ? kInk & 0xFFFF : kBackground & 0xFFFF)
                                            : (in ? kInk : kBackground);
          ASSERT_EQ(img.Get(x, y), want) << c.what << " at " << x << "," << y;
        }
      }
      // Row padding stays as it was.
      const auto after = img.Bytes();
      // Bytes of a row that hold pixels; the rest up to the pitch is padding, which Get cannot
      // reach and which is compared through the raw bytes.
      const int row = 10 * img.size();
      for (int y = 0; y < 8; ++y) {
        for (int i = row; i < img.base()->pitch; ++i) {
          ASSERT_EQ(after[y * img.base()->pitch + i], before[y * img.base()->pitch + i]) << c.what;
        }
      }
    }
  }
}

// Each refused call must leave the bytes as they were. The mode in force stores the colour, so a
// pixel that was drawn would differ from the fill.
TEST_F(ShapeTest, ShapesRefuseWhatTheyCannotDraw) {
  for (int format : {0, 1}) {
    Image pal(16, 16, format, 1, 0);
    // The alpha image is given box fills and no lines here, because lines do draw into such
    // images, as the next test shows.
    Image alpha(16, 16, format, 0, 1);
    pal.Fill(0x11);
    alpha.Fill(kBackground);
    const auto pal_before = pal.Bytes();
    const auto alpha_before = alpha.Bytes();
    ZiDiv::MemImgFillBox(pal.get(), nullptr, kInk);
    ZiDiv::MemImgFillBox(alpha.get(), nullptr, kInk);
    ZiDiv::MemImgDrawLine(pal.get(), 0, 0, 15, 3, kInk);
    ZiDiv::MemImgDrawCircle(pal.get(), 8, 8, 5, kInk, 1, 0, 0);
    ZiDiv::MemImgDrawCircle(pal.get(), 8, 8, 5, kInk, 0, 0, 0);
    ZiDiv::MemImgDrawEllipse(pal.get(), 8, 8, 5, 3, kInk, 1, 0, 0);
    ZiDiv::MemImgDrawEllipse(pal.get(), 8, 8, 5, 3, kInk, 0, 0, 0);
    EXPECT_EQ(pal.Bytes(), pal_before);
    EXPECT_EQ(alpha.Bytes(), alpha_before);
  }
  Image img(16, 16, 1);
  img.Fill(kBackground);
  const auto before = img.Bytes();
  // A negative radius refuses a circle, while radius 0 is a valid one. An ellipse needs both radii
  // non-zero and at most 32,767 in magnitude; INT32_MIN is tried because its magnitude does not
  // fit in 32 bits.
  ZiDiv::MemImgDrawCircle(img.get(), 8, 8, -3, kInk, 1, 0, 0);
  ZiDiv::MemImgDrawCircle(img.get(), 8, 8, -3, kInk, 0, 0, 0);
  ZiDiv::MemImgDrawEllipse(img.get(), 8, 8, 0, 5, kInk, 1, 0, 0);
  ZiDiv::MemImgDrawEllipse(img.get(), 8, 8, 5, 0, kInk, 0, 0, 0);
  ZiDiv::MemImgDrawEllipse(img.get(), 8, 8, 32768, 5, kInk, 1, 0, 0);
  ZiDiv::MemImgDrawEllipse(img.get(), 8, 8, 5, -32768, kInk, 0, 0, 0);
  ZiDiv::MemImgDrawEllipse(img.get(), 8, 8, INT32_MIN, 5, kInk, 0, 0, 0);
  // A null list is refused even with a positive count, and a valid record is ignored when the
  // count is 0 or negative.
  ZiDiv::MemImgDrawLineList(img.get(), nullptr, 3);
  const ZiDiv::MemImgLineRecord rec{0, 0, 10, 10, kInk, 255};
  ZiDiv::MemImgDrawLineList(img.get(), &rec, 0);
  ZiDiv::MemImgDrawLineList(img.get(), &rec, -1);
  // A new image's pixels are not cleared: whatever they hold stays.
  Image fmt2(16, 16, 2);
  const auto fmt2_before = fmt2.Bytes();
  ZiDiv::MemImgFillBox(fmt2.get(), nullptr, 7);
  ZiDiv::MemImgDrawEllipse(fmt2.get(), 8, 8, 5, 3, 7, 1, 0, 0);
  ZiDiv::MemImgDrawCircle(fmt2.get(), 8, 8, 5, 7, 1, 0, 0);
  EXPECT_EQ(fmt2.Bytes(), fmt2_before);
  // One comparison at the end covers the circle, ellipse and line list calls made on this image
  // above.
  EXPECT_EQ(img.Bytes(), before);
}

// An image with an alpha plane takes lines on the low 16 bits of its 4-byte pixels.
TEST_F(ShapeTest, LinesDrawIntoAlphaImagesByTheirPixelSize) {
  // Format 0 plus an alpha plane: the pixel is four bytes wide, and the line replaces 0x1111 with
  // 0x2222 while the upper half, 0xAB00, survives. Columns 1 to 3 change, as the second end is
  // left out.
  Image img(8, 2, 0, 0, 1);
  img.Fill(0xAB001111u);
  ZiDiv::MemImgDrawLine(img.get(), 1, 0, 4, 0, 0x2222);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(img.Get(x, 0), x >= 1 && x < 4 ? 0xAB002222u : 0xAB001111u) << x;
  }
}

// ---- Lines ---------------------------------------------------------------------------

TEST_F(ShapeTest, LinesSelectTheirPixels) {
  using P = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
    IntRect area;
    P pixels;
  };
  // Both ends are included and the order follows the direction: row(0, 10, 1) lists ten pixels
  // from x = 10 down to x = 1.
  auto row = [](int y, int from, int to) {
    P p;
    for (int x = from; from <= to ? x <= to : x >= to; x += from <= to ? 1 : -1) p.push_back({x, y});
    return p;
  };
  const IntRect all{0, 0, 640, 480};
  // A line leaves out its own second end, so a point draws nothing. A clipped end is different:
  // going from (10, 0) to (-10, 1), the pixel at x = 0 is drawn because the true end lies further
  // on. In the shallow line the height is 1/3 at x = 1, which stays in row 0, and 2/3 at x = 2,
  // which goes to row 1.
  const Case cases[] = {
      {"right", 0, 0, 10, 0, all, row(0, 0, 9)},
      {"left", 10, 0, 0, 0, all, row(0, 10, 1)},
      {"down", 0, 0, 0, 5, all, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
      {"a point", 3, 3, 3, 3, all, {}},
      {"shallow", 0, 0, 3, 1, all, {{0, 0}, {1, 0}, {2, 1}}},
      {"diagonal back", 5, 5, 0, 0, all, {{5, 5}, {4, 4}, {3, 3}, {2, 2}, {1, 1}}},
      {"from outside", -5, -5, 5, 5, all, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {"to the left edge", 10, 0, -10, 1, all, row(0, 10, 0)},
      {"left of the area", -9, 2, -1, 9, all, {}},
      {"right of the area", 640, 2, 700, 9, all, {}},
      {"above the area", 3, -9, 20, -1, all, {}},
      {"below the area", 3, 480, 20, 490, all, {}},
      {"touching with its second end", 10, -10, 10, 0, all, {}},
  };
  for (const Case& c : cases) {
    Image img(24, 24, 1);
    img.Fill(0);
    ZiDiv::SetMemImgDrawArea(&c.area);
    ZiDiv::SetMemImgBlendMode(2, 255);
    ZiDiv::MemImgDrawLine(img.get(), c.x1, c.y1, c.x2, c.y2, 1);
    Counts want;
    for (const auto& p : c.pixels) {
      // The area is larger than the 24 x 24 image, so a listed pixel beyond the image could not be
      // found in it.
      if (p.first < 24 && p.second < 24) want[p] = 1;
    }
    EXPECT_EQ(CountsOf(img, 0, 0), want) << c.what;
    // The closed-form model agrees with the example.
    std::vector<std::pair<int, int>> model;
    for (const auto& p : shape_reference::LinePixels(c.x1, c.y1, c.x2, c.y2, c.area)) model.push_back({p.x, p.y});
    // Compared as lists, so the model's drawing order is checked too; the counts read from the
    // image cannot show order.
    EXPECT_EQ(model, c.pixels) << "model: " << c.what;
  }
}

// The clipped end may stand one row past a 10-row area: the steps that reach row 10 are
// dropped; the line draws its 95 pixels inside.
TEST_F(ShapeTest, ALineLeavingTheAreaStopsAtItsEdge) {
  // The image is wider and taller than the area, so a pixel drawn past the area lands where it can
  // be counted.
  Counter c(660, 12);
  Area(0, 0, 640, 10);
  ZiDiv::MemImgDrawLine(c.get(), 0, 0, 1000, 100, 1);
  const Counts got = c.Of(0, 0);
  // The line falls one row in ten columns: x = 94 gives 9.4, still row 9, and x = 95 gives 9.5,
  // which goes to row 10. Columns 0 to 94 make the 95 pixels.
  EXPECT_EQ(got.size(), 95u);
  for (const auto& [p, n] : got) {
    EXPECT_LT(p.second, 10);
    EXPECT_EQ(n, 1);
  }
  EXPECT_EQ(got.count({94, 9}), 1u);
  // Rising out of the top edge: the step onto row T - 1 is dropped too.
  Counter up(40, 40);
  Area(0, 5, 40, 40);
  ZiDiv::MemImgDrawLine(up.get(), 0, 30, 39, -100, 1);
  for (const auto& [p, n] : up.Of(0, 0)) EXPECT_GE(p.second, 5);
}

// Each line drops its second end and the next one starts there, so each corner is blended once. In
// the 2 x 2 box from (3, 4) every line draws a single pixel.
TEST_F(ShapeTest, BoxOutlinesOfFourLinesBlendEachPixelOnce) {
  for (const auto& [x1, y1, x2, y2] : std::vector<std::array<int, 4>>{{3, 4, 5, 6}, {2, 2, 20, 9}, {10, 10, 11, 30}}) {
    Counter c;
    const ZiDiv::MemImgLineRecord lines[4] = {{x1, y1, x2 - 1, y1, 1, 0},
                                              {x2 - 1, y1, x2 - 1, y2 - 1, 1, 0},
                                              {x2 - 1, y2 - 1, x1, y2 - 1, 1, 0},
                                              {x1, y2 - 1, x1, y1, 1, 0}};
    ZiDiv::MemImgDrawLineList(c.get(), lines, 4);
    Counts want;
    for (int y = y1; y < y2; ++y) {
      for (int x = x1; x < x2; ++x) {
        if (x == x1 || x == x2 - 1 || y == y1 || y == y2 - 1) want[{x, y}] = 1;
      }
    }
    // Sides that share a column or row blend it twice, so such boxes are drawn but not compared.
    // In the 1 x 20 box the two long lines overlap on rows 11 to 28.
    if (x2 - x1 >= 2 && y2 - y1 >= 2) {
      EXPECT_EQ(c.Of(0, 0), want) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
  }
  // The record's own parameter plays no part.
  Image img(4, 1, 1);
  img.Fill(0);
  ZiDiv::SetMemImgBlendMode(1, 128);
  const ZiDiv::MemImgLineRecord rec{0, 0, 4, 0, 0xFFFFFF, 255};
  ZiDiv::MemImgDrawLineList(img.get(), &rec, 1);
  // 255 * 128 / 256 is 127 (0x7F), from the parameter set with the blend mode; the record's 255
  // would have stored 0xFFFFFF.
  EXPECT_EQ(img.Get(0, 0), 0x7F7F7Fu);
}

// Random lines, far-reaching ones included, against the closed-form model on images whose
// edge is the area's edge.
TEST_F(ShapeTest, LinesMatchTheModel) {
  std::mt19937 rng(2202);
  // One call in five gives -1000 to 999, one in five any 32-bit value, and the rest -10 to 49,
  // close to the image, so that many lines cross the area.
  auto coord = [&rng]() -> int32_t {
    switch (rng() % 5) {
      case 0: return static_cast<int32_t>(rng() % 2000) - 1000;
      case 1: return static_cast<int32_t>(rng());
      default: return static_cast<int32_t>(rng() % 60) - 10;
    }
  };
  for (int round = 0; round < 20000; ++round) {
    const int format = static_cast<int>(rng() % 2);
    Image img(40, 30, format);
    img.Fill(0);
    IntRect area{0, 0, 40, 30};
    // Left and top fall in 0 to 9, right in 30 to 39 and bottom in 20 to 29, so the area is never
    // empty and never leaves the image.
    if (rng() % 2) area = {static_cast<int>(rng() % 10), static_cast<int>(rng() % 10),
                           30 + static_cast<int>(rng() % 10), 20 + static_cast<int>(rng() % 10)};
    ZiDiv::SetMemImgDrawArea(&area);
    ZiDiv::SetMemImgBlendMode(2, 255);
    const int32_t x1 = coord(), y1 = coord(), x2 = coord(), y2 = coord();
    ZiDiv::MemImgDrawLine(img.get(), x1, y1, x2, y2, 1);
    Counts want;
    // Adds instead of assigning, so a pixel the model listed twice would be expected twice.
    for (const auto& p : shape_reference::LinePixels(x1, y1, x2, y2, area)) want[{p.x, p.y}] += 1;
    ASSERT_EQ(CountsOf(img, 0, 0), want) << x1 << "," << y1 << " to " << x2 << "," << y2;
  }
}

// ---- Circles ------------------------------------------------------------------------------

TEST_F(ShapeTest, CirclesSelectTheirPixels) {
  const Counts plus = Once({{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}});
  const Counts r2 = FilledRows({2, 2, 1});
  // The outline is derived from the filled shape: a pixel belongs to it when at least one of its
  // four neighbours is missing. Of the 21 pixels of radius 2, twelve qualify.
  Counts r2_outline;
  for (const auto& [p, n] : r2) {
    const auto [x, y] = p;
    if (!r2.count({x - 1, y}) || !r2.count({x + 1, y}) || !r2.count({x, y - 1}) || !r2.count({x, y + 1})) {
      r2_outline[p] = 1;
    }
  }
  ASSERT_EQ(r2_outline.size(), 12u);
  // Both adjustments pull the right and bottom edges in by one, giving an even-sized disc: rows -1
  // and 0 span -2 to 1, rows -2 and 1 span -1 to 0, twelve pixels in all.
  Counts adjusted;
  for (int y = -2; y <= 1; ++y) {
    for (int x = (y == -2 || y == 1) ? -1 : -2; x <= ((y == -2 || y == 1) ? 0 : 1); ++x) adjusted[{x, y}] = 1;
  }
  struct Case {
    const char* what;
    int r, fill, xa, ya;
    Counts want;
  };
  // At radius 0 the left, right, top and bottom points of the outline all fall on the centre,
  // hence its count of 4.
  const Case cases[] = {
      {"r 0 filled", 0, 1, 0, 0, Once({{0, 0}})},
      {"r 0 outline: four times", 0, 0, 0, 0, {{{0, 0}, 4}}},
      {"r 1 filled", 1, 1, 0, 0, plus},
      {"r 1 outline", 1, 0, 0, 0, Once({{-1, 0}, {1, 0}, {0, -1}, {0, 1}})},
      {"r 2 filled", 2, 1, 0, 0, r2},
      {"r 2 filled, both adjustments", 2, 1, 1, 1, adjusted},
      // No centre row of its own: the first step's pair puts (cx, cy) and (cx, cy - 1).
      {"r 1 filled, y adjustment", 1, 1, 0, 1, Once({{0, 0}, {0, -1}})},
  };
  for (const Case& c : cases) {
    Counter k;
    ZiDiv::MemImgDrawCircle(k.get(), 20, 20, c.r, 1, c.fill, c.xa, c.ya);
    EXPECT_EQ(k.Of(20, 20), c.want) << c.what;
  }
  // r 2 outline: the twelve boundary pixels of the filled shape.
  Counter o2;
  ZiDiv::MemImgDrawCircle(o2.get(), 20, 20, 2, 1, 0, 0, 0);
  // Sets of positions: this check is about which pixels are drawn and leaves the counts aside.
  std::set<std::pair<int, int>> got2, want2;
  for (const auto& [p, n] : o2.Of(20, 20)) got2.insert(p);
  for (const auto& [p, n] : r2_outline) want2.insert(p);
  EXPECT_EQ(got2, want2);
  // r 3: the four diagonal points twice, every other once; filled, each once.
  Counter o;
  ZiDiv::MemImgDrawCircle(o.get(), 20, 20, 3, 1, 0, 0, 0);
  for (const auto& [p, n] : o.Of(20, 20)) {
    // The walk reaches x = y = 2, where the eight mirrored points fall together in pairs on the
    // four diagonal pixels.
    const bool corner = (p.first == 2 || p.first == -2) && (p.second == 2 || p.second == -2);
    EXPECT_EQ(n, corner ? 2 : 1) << p.first << "," << p.second;
  }
  for (int r : {3, 7, 15, 30}) {
    Counter f(80, 80);
    ZiDiv::MemImgDrawCircle(f.get(), 40, 40, r, 1, 1, 0, 0);
    const Counts got = f.Of(40, 40);
    for (const auto& [p, n] : got) ASSERT_EQ(n, 1) << "r " << r;
    // Each row is one span, symmetric about the centre, widest in the middle.
    for (int y = -r; y <= r; ++y) {
      // The column through the centre must be filled from -r to r without a gap and end there.
      ASSERT_TRUE(got.count({0, y})) << r << " " << y;
      ASSERT_FALSE(got.count({0, r + 1}));
    }
  }
}

TEST_F(ShapeTest, CirclesAreClippedToTheArea) {
  Counter a(40, 40);
  Area(0, 0, 32, 32);
  // The centre lies two columns past the last drawable one, 31. Rows 9 to 11 reach two pixels left
  // and touch it; rows 8 and 12 reach one pixel and miss it. The outline below therefore leaves
  // the same three pixels.
  ZiDiv::MemImgDrawCircle(a.get(), 33, 10, 2, 1, 1, 0, 0);
  EXPECT_EQ(a.Of(0, 0), Once({{31, 9}, {31, 10}, {31, 11}}));
  Counter b(40, 40);
  ZiDiv::MemImgDrawCircle(b.get(), 33, 10, 2, 1, 0, 0, 0);
  EXPECT_EQ(b.Of(0, 0), Once({{31, 9}, {31, 10}, {31, 11}}));
  Counter c(40, 40);
  ZiDiv::MemImgDrawCircle(c.get(), 10, 33, 2, 1, 1, 0, 0);
  EXPECT_EQ(c.Of(0, 0), Once({{9, 31}, {10, 31}, {11, 31}}));
  // Radius 0 with an adjustment, the centre one past the area's right (bottom) edge: the
  // adjusted point one column left of (row above) the centre lies inside and is drawn.
  Counter x_adjusted(40, 40);
  // With the x adjustment the top and bottom points are not drawn at all, and of the left and
  // right points the one at x = 32 is clipped, so the count is 1 and not 4.
  ZiDiv::MemImgDrawCircle(x_adjusted.get(), 32, 10, 0, 1, 0, 1, 0);
  EXPECT_EQ(x_adjusted.Of(0, 0), Once({{31, 10}}));
  Counter y_adjusted(40, 40);
  ZiDiv::MemImgDrawCircle(y_adjusted.get(), 10, 32, 0, 1, 0, 0, 1);
  EXPECT_EQ(y_adjusted.Of(0, 0), Once({{10, 31}}));
  // Larger than the area: every pixel of the area's covered rows, once.
  Counter d(40, 40);
  Area(5, 6, 15, 12);
  ZiDiv::MemImgDrawCircle(d.get(), 10, 9, 30, 1, 1, 0, 0);
  Counts all;
  for (int y = 6; y < 12; ++y) {
    for (int x = 5; x < 15; ++x) all[{x, y}] = 1;
  }
  EXPECT_EQ(d.Of(0, 0), all);
  // Wholly outside.
  Counter e(40, 40);
  // This circle begins at x = 70, right of the area; the next one ends at y = -70, above it.
  ZiDiv::MemImgDrawCircle(e.get(), 100, 9, 30, 1, 1, 0, 0);
  ZiDiv::MemImgDrawCircle(e.get(), 10, -100, 30, 1, 0, 0, 0);
  EXPECT_TRUE(e.Of(0, 0).empty());
}

// ---- Circles and ellipses against their walks ------------------------------------------

// The walks as their description gives them, step by step: which pixel each span and point
// blends and how often, in a draw area that starts at row 0 or below.
class WalkModel {
 public:
  // The flags are indexed by the row number itself, which is why the area may not start above row
  // 0. They are never cleared, so a model serves for one filled shape.
  explicit WalkModel(const IntRect& area) : area_(area), flags_(static_cast<size_t>(area.bottom), 0) {}
  const Counts& counts() const { return counts_; }

  // Counts each call, so mirrored points that coincide add up as repeated blends do.
  void Point(int64_t x, int64_t y) {
    if (x >= area_.left && x < area_.right && y >= area_.top && y < area_.bottom) ++counts_[{int(x), int(y)}];
  }
  // A span that passes the area's tests marks its row; an empty one draws nothing.
  void Span(int64_t row, int64_t left, int64_t right, bool mark_empty) {
    // Circles pass false: an empty span returns before it can claim its row. Ellipses pass true:
    // an empty span still marks the row, and a later span there is dropped.
    if (!mark_empty && right < left) return;
    // Must come before the flag lookup, since a row far outside the area would index past the
    // vector.
    if (row < area_.top || row > area_.bottom - 1) return;
    if (right < area_.left || left > area_.right - 1) return;
    // The first span on a row wins and later ones are dropped. This keeps a filled pixel to a
    // single blend, and it makes the order in which the walks issue their spans part of the
    // result.
    if (flags_[static_cast<size_t>(row)]) return;
    flags_[static_cast<size_t>(row)] = 1;
    for (int64_t x = std::max<int64_t>(left, area_.left); x <= std::min<int64_t>(right, area_.right - 1); ++x) {
      ++counts_[{int(x), int(row)}];
    }
  }

  // Walks one eighth of the circle, x rising from 0 and y falling from r, with d deciding when y
  // steps; a and b are the x and y adjustments. The step x = 0 is handled ahead of the loop,
  // because mirroring it eight ways would repeat its points.
  void Circle(int64_t cx, int64_t cy, int64_t r, bool fill, int64_t a, int64_t b) {
    int64_t d = 3 - 2 * r, y = r;
    if (fill) {
      if (b == 0) Span(cy, cx - y, cx - a + y, false);
      // At the start d is 3 - 2r, so this branch is taken for radius 0 and 1 only. With radius 1
      // and b = 1 the centre row is skipped and these two spans land on cy and cy - 1.
      if (d >= 0) {
        Span(cy - b + y, cx, cx - a, false);
        Span(cy - y, cx, cx - a, false);
        --y;
        d -= 4 * y;
      }
    } else {
      if (b == 0) Point(cx - y, cy), Point(cx - a + y, cy);
      if (a == 0) Point(cx, cy - b + y), Point(cx, cy - y);
      if (d >= 0) {
        --y;
        d -= 4 * y;
      }
    }
    d += 6;
    // Radius 0 and 1 are finished after the first step.
    if (y < 1) return;
    // The increment runs ++x first, so d grows by 4x + 2 with the new x. The walk ends once x
    // passes y, where the mirrored points would start to repeat.
    for (int64_t x = 1; y >= x; ++x, d += 4 * x + 2) {
      if (fill) {
        Span(cy - b + x, cx - y, cx - a + y, false);
        Span(cy - x, cx - y, cx - a + y, false);
      } else {
        for (const auto& [px, py] : {std::pair{cx - y, cy - b + x}, {cx - a + y, cy - b + x}, {cx - y, cy - x},
                                     {cx - a + y, cy - x}, {cx - x, cy - b + y}, {cx - a + x, cy - b + y},
                                     {cx - x, cy - y}, {cx - a + x, cy - y}}) {
          Point(px, py);
        }
      }
      if (d >= 0) {
        // The rows at distance y are drawn just as y is about to step, when x, and so the span, is
        // widest; drawn sooner, a narrower span would claim the row. For radius 2 the spans come
        // out as half-widths 2, 2 and 1 for distances 0, 1 and 2.
        if (fill) {
          Span(cy - b + y, cx - x, cx - a + x, false);
          Span(cy - y, cx - x, cx - a + x, false);
        }
        --y;
        d -= 4 * y;
      }
    }
  }

  // u starts at the end of the longer radius and falls toward 0, while v rises from 0 along the
  // shorter one. `wide` tells which of them is x. The radii are made positive in 64 bits, so their
  // sign has no effect.
  void Ellipse(int64_t x, int64_t y, int64_t rx, int64_t ry, bool fill, int64_t xa, int64_t ya) {
    const int64_t A = rx < 0 ? -rx : rx, B = ry < 0 ? -ry : ry;
    if (A == 0 || B == 0) return;
    const bool wide = A >= B;
    // v gains one each time acc, growing by m, reaches q. For 10 x 5, m is 5 and q is 20, so the
    // fourth step takes v to 1 while u is still 10; rows 0 and 1 thus share the half-width 10. The
    // division drops any remainder.
    const int64_t m = wide ? B : A, q = wide ? A * A / B : B * B / A;
    int64_t u = wide ? A : B, v = 0, acc = 0, d1 = 3 - 2 * u, d2 = 3 - 4 * u;
    bool moved = false, advanced = false;
    auto accumulate = [&] {
      acc += m;
      if (acc >= q) {
        acc -= q;
        ++v;
        advanced = true;
      }
    };
    // One step of the walk: d1 below 0 lets only v's accumulator run; otherwise u falls, and d2
    // below 0 runs the accumulator as well. Both flags are cleared first, so the loops below react
    // to this step alone.
    auto step = [&] {
      moved = advanced = false;
      if (d1 < 0) {
        accumulate();
        moved = advanced;
        d1 += 4 * v + 2;
        d2 += 4 * v;
        return;
      }
      --u;
      moved = true;
      if (d2 >= 0) {
        d1 -= 4 * u;
        d2 += 2 - 4 * u;
      } else {
        accumulate();
        d1 += 4 * (v - u) + 2;
        d2 += 4 * (v - u) + 2;
      }
    };
    auto spans = [&](int64_t xx, int64_t yy) {
      // The y adjustment raises the lower row and the x adjustment pulls in the right end; the
      // upper row and the left end stay.
      Span(y - yy, x - xx, x + xx - xa, true);
      Span(y + yy - ya, x - xx, x + xx - xa, true);
    };
    auto four = [&](int64_t xx, int64_t yy) {
      Point(x - xx, y - yy);
      Point(x + xx - xa, y - yy);
      Point(x - xx, y + yy - ya);
      Point(x + xx - xa, y + yy - ya);
    };
    if (fill && wide) {
      if (ya == 0) Span(y, x - A, x + A - xa, true);
      for (step(); u >= 0; step()) {
        // Here v is the row distance, so a new pair of rows opens only when v advances. u never
        // grows, so the first span on a row is also its widest.
        if (advanced) spans(u, v);
      }
    } else if (fill) {
      for (; u >= 0; step()) {
        // Here u is the row distance and v the half-width. d1 at 0 or above means the next step
        // leaves this row, so v has reached its widest for it. The test precedes the step, so the
        // outermost row is not missed.
        if (d1 >= 0) spans(v, u);
      }
    } else if (wide) {
      if (ya == 0) Point(x - A, y), Point(x + A - xa, y);
      for (step(); u > 0; step()) {
        // Steps that moved neither coordinate would blend the same four points again.
        if (moved) four(u, v);
      }
      // On the axis, left and right mirrors coincide, so the closing pair is drawn apart from the
      // loop, once each. The tall case below does the same with the axes exchanged.
      if (xa == 0) Point(x, y - v), Point(x, y + v - ya);
    } else {
      if (xa == 0) Point(x, y - B), Point(x, y + B - ya);
      for (step(); u > 0; step()) {
        if (moved) four(v, u);
      }
      if (ya == 0) Point(x - v, y), Point(x + v - xa, y);
    }
  }

 private:
  IntRect area_;
  std::vector<char> flags_;
  Counts counts_;
};

// Random circles and ellipses, small and far larger than the area, centred in it or far from
// it, filled or not, with and without the adjustments: each blends the pixels its walk gives,
// as often as the walk gives them (so a walk cut short or run past its end shows).
TEST_F(ShapeTest, CirclesAndEllipsesBlendWhatTheirWalksGive) {
  std::mt19937 rng(2204);
  // The standard leaves the algorithm of uniform_int_distribution to the library, so the same seed
  // may give other shapes with another standard library.
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 600; ++round) {
    // The area stays within the 40 x 32 image and starts at row 0 or below, so the model needs no
    // image bounds and its row flags are valid.
    const IntRect area{pick(0, 6), pick(0, 6), pick(20, 40), pick(20, 32)};
    Area(area.left, area.top, area.right, area.bottom);
    const bool circle = round % 2 == 0, fill = pick(0, 1) != 0;
    const int xa = pick(0, 3) == 0, ya = pick(0, 3) == 0;
    const int far = pick(0, 2);
    // A third of the rounds put the centre in or near the area; the others spread it up to 3,000
    // pixels away, where large radii may still reach in.
    const int cx = far == 0 ? pick(-5, 45) : pick(-3000, 3000), cy = far == 0 ? pick(-5, 37) : pick(-3000, 3000);
    Counter k(40, 32);
    WalkModel model(area);
    std::string what;
    if (circle) {
      const int r = pick(0, 1) ? pick(0, 40) : pick(0, 5000);
      ZiDiv::MemImgDrawCircle(k.get(), cx, cy, r, 1, fill, xa, ya);
      model.Circle(cx, cy, r, fill, xa, ya);
      what = "circle " + std::to_string(cx) + "," + std::to_string(cy) + " r " + std::to_string(r);
    } else {
      const int major = pick(0, 1) ? pick(1, 40) : pick(1, 800);
      const int minor = pick(1, std::min(major, 60));
      const bool wide = pick(0, 1) != 0;
      // One ellipse in four gets a negative x radius, which must draw the same as the positive
      // one.
      const int rx = (wide ? major : minor) * (pick(0, 3) == 0 ? -1 : 1), ry = wide ? minor : major;
      ZiDiv::MemImgDrawEllipse(k.get(), cx, cy, rx, ry, 1, fill, xa, ya);
      model.Ellipse(cx, cy, rx, ry, fill, xa, ya);
      what = "ellipse " + std::to_string(cx) + "," + std::to_string(cy) + " " + std::to_string(rx) + " x " +
             std::to_string(ry);
    }
    ASSERT_EQ(k.Of(0, 0), model.counts()) << what << " fill " << fill << " adjust " << xa << ya << " area "
                                          << area.left << "," << area.top << "," << area.right << ","
                                          << area.bottom;
  }
}

// ---- Ellipses ---------------------------------------------------------------------------

TEST_F(ShapeTest, EllipsesSelectTheirPixels) {
  struct Case {
    const char* what;
    int rx, ry, fill;
    Counts want;
  };
  const Case cases[] = {
      {"1 x 1 outline", 1, 1, 0, Once({{-1, 0}, {1, 0}, {0, -1}, {0, 1}})},
      {"1 x 1 filled", 1, 1, 1, Once({{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}})},
      {"-1 x -1 filled", -1, -1, 1, Once({{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}})},
      {"10 x 5 filled", 10, 5, 1, FilledRows({10, 10, 9, 8, 6, 2})},
      {"-10 x 5 filled", -10, 5, 1, FilledRows({10, 10, 9, 8, 6, 2})},
      {"20 x 3 filled", 20, 3, 1, FilledRows({20, 19, 15, 2})},
      {"5 x 10 filled", 5, 10, 1, FilledRows({5, 5, 5, 4, 4, 4, 4, 3, 3, 2, 1})},
      {"10 x 5 outline", 10, 5, 0,
       Mirror({{0, 5}, {1, 5}, {2, 5}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 3}, {8, 3}, {8, 2},
               {9, 2}, {9, 1}, {10, 1}, {10, 0}})},
  };
  for (const Case& c : cases) {
    Counter k(64, 64);
    ZiDiv::MemImgDrawEllipse(k.get(), 30, 30, c.rx, c.ry, 1, c.fill, 0, 0);
    EXPECT_EQ(k.Of(30, 30), c.want) << c.what;
  }
  // Guards the hand-written list: twelve points off the axes give four pixels each and the two on
  // an axis two each, 52 in all.
  EXPECT_EQ(Mirror({{0, 5}, {1, 5}, {2, 5}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 3}, {8, 3},
                    {8, 2}, {9, 2}, {9, 1}, {10, 1}, {10, 0}}).size(), 52u);
  // 5 x 10 outline: the quarter as listed, mirrored.
  {
    Counter k(64, 64);
    ZiDiv::MemImgDrawEllipse(k.get(), 30, 30, 5, 10, 1, 0, 0, 0);
    // Positions are compared without their counts.
    std::set<std::pair<int, int>> got;
    for (const auto& [p, n] : k.Of(30, 30)) got.insert(p);
    std::set<std::pair<int, int>> want;
    for (const auto& [p, n] : Mirror({{0, 10}, {1, 10}, {1, 9}, {2, 9}, {2, 8}, {3, 8}, {3, 7},
                                      {4, 6}, {4, 5}, {4, 4}, {4, 3}, {5, 2}, {5, 1}, {5, 0}})) {
      want.insert(p);
    }
    EXPECT_EQ(got, want);
  }
  // Outlines meeting themselves on an axis: those points are blended twice.
  struct Twice {
    int rx, ry;
    size_t pixels;
    std::set<std::pair<int, int>> twice;
  };
  // At 8 x 1, v stays 0 while u falls from 7 to 1, so the upper and lower mirrors share row 0 and
  // those pixels are blended twice. The 18 pixels are the sixteen on that row, centre left out,
  // plus one above and one below.
  std::set<std::pair<int, int>> eight_one;
  for (int x = -7; x <= 7; ++x) {
    if (x != 0) eight_one.insert({x, 0});
  }
  const Twice twice[] = {{6, 2, 26, {{-5, 0}, {5, 0}}},
                         {2, 6, 26, {{0, -5}, {0, 5}}},
                         {8, 1, 18, eight_one},
                         {10, 5, 52, {}}};
  for (const Twice& t : twice) {
    Counter k(64, 64);
    ZiDiv::MemImgDrawEllipse(k.get(), 30, 30, t.rx, t.ry, 1, 0, 0, 0);
    const Counts got = k.Of(30, 30);
    EXPECT_EQ(got.size(), t.pixels) << t.rx << " x " << t.ry;
    for (const auto& [p, n] : got) {
      EXPECT_EQ(n, t.twice.count(p) ? 2 : 1) << t.rx << " x " << t.ry << " at " << p.first << "," << p.second;
    }
  }
  // Filled ellipses blend every pixel once, for many shapes.
  for (int rx = 1; rx <= 25; rx += 3) {
    for (int ry = 1; ry <= 25; ry += 4) {
      Counter k(64, 64);
      ZiDiv::MemImgDrawEllipse(k.get(), 30, 30, rx, ry, 1, 1, 0, 0);
      const Counts got = k.Of(30, 30);
      for (const auto& [p, n] : got) ASSERT_EQ(n, 1) << rx << " x " << ry;
      // The shape must reach exactly rx and ry along the axes. Centred at 30 with radii up to 25
      // it stays inside the 64 x 64 image, so clipping cannot hide an excess.
      EXPECT_TRUE(got.count({-rx, 0}) && got.count({rx, 0}) && got.count({0, -ry}) && got.count({0, ry}))
          << rx << " x " << ry;
      EXPECT_FALSE(got.count({rx + 1, 0}) || got.count({0, ry + 1})) << rx << " x " << ry;
    }
  }
}

TEST_F(ShapeTest, EllipsesStayInsideTheArea) {
  for (int fill : {0, 1}) {
    Counter k(40, 40);
    Area(5, 5, 20, 20);
    // This one spans 5 to 19 both ways and just fits the area. The next two have centres past the
    // right and bottom edges and reach back to column 19 and row 19.
    ZiDiv::MemImgDrawEllipse(k.get(), 12, 12, 7, 7, 1, fill, 0, 0);
    ZiDiv::MemImgDrawEllipse(k.get(), 25, 12, 6, 3, 1, fill, 0, 0);
    ZiDiv::MemImgDrawEllipse(k.get(), 12, 25, 3, 6, 1, fill, 0, 0);
    const Counts got = k.Of(0, 0);
    bool last_row = false, last_col = false;
    for (const auto& [p, n] : got) {
      ASSERT_TRUE(p.first >= 5 && p.first < 20 && p.second >= 5 && p.second < 20);
      last_row = last_row || p.second == 19;
      last_col = last_col || p.first == 19;
    }
    EXPECT_TRUE(last_row && last_col) << fill;
  }
  // A span beginning on the area's last column fills that one pixel.
  Counter k(40, 40);
  Area(0, 0, 20, 20);
  // 25 - 6 = 19 is the area's last column. The middle row reaches it, while the rows above and
  // below are narrower and miss it.
  ZiDiv::MemImgDrawEllipse(k.get(), 25, 10, 6, 1, 1, 1, 0, 0);
  EXPECT_EQ(k.Of(0, 0), Once({{19, 10}}));
  // Mode 1 at 255 stores the colour with its fourth byte; at 0 nothing.
  Image img(20, 20, 1);
  img.Fill(0);
  ZiDiv::SetMemImgBlendMode(1, 255);
  ZiDiv::MemImgDrawEllipse(img.get(), 10, 10, 3, 2, 0xAB123456, 1, 0, 0);
  EXPECT_EQ(img.Get(10, 10), 0xAB123456u);
  ZiDiv::SetMemImgBlendMode(1, 0);
  // White over the stored colour: at parameter 0 the pixel must still hold the value from the draw
  // before.
  ZiDiv::MemImgDrawEllipse(img.get(), 10, 10, 3, 2, 0xFFFFFFFF, 1, 0, 0);
  EXPECT_EQ(img.Get(10, 10), 0xAB123456u);
}

}  // namespace shapes_test
