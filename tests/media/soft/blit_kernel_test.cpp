// The skeletons of the point and scaled blits: checks, clipping, start positions, the
// sampling grid, mirroring, and the refusals that keep a bad call from writing anywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw.h"
#include "tests/media/soft/blit_test_support.h"

namespace blit_kernel_test {

using namespace ZiDiv;
using blit_test_support::Image;

constexpr uint32_t kUntouched = 0xEEEEEEEE;

class BlitKernel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildMemImgTables(); }
  void SetUp() override {
    SetMemImgBlendMode(0, 255);
    SetMemImgDrawBrightness(0xFFFFFF);
    SetArea(0, 0, 64, 64);
  }
  static void SetArea(int l, int t, int r, int b) {
    const IntRect area{l, t, r, b};
    SetMemImgDrawArea(&area);
  }
  // A 32-bit source whose pixel (x, y) holds 100 * y + x.
  static void Number(Image& img) {
    for (int y = 0; y < img.img.height; ++y) {
      for (int x = 0; x < img.img.width; ++x) img.Set(x, y, static_cast<uint32_t>(100 * y + x));
    }
  }
  // Row y of the destination, as the source numbers it shows (kUntouched where nothing drawn).
  static std::vector<uint32_t> Row(Image& img, int y) {
    std::vector<uint32_t> row;
    for (int x = 0; x < img.img.width; ++x) row.push_back(img.Get(x, y));
    return row;
  }
};

TEST_F(BlitKernel, PointBlitClipsAndStartsAtTheClippedSourceColumn) {
  Image src(4, 2, 1);
  Number(src);
  Image pattern(4, 2, 2);
  for (int x = 0; x < 4; ++x) {
    pattern.Set(x, 0, 0);
    pattern.Set(x, 1, 0);
  }
  pattern.Set(1, 0, 1);  // only source column 1 of row 0 passes
  for (int v = 0; v < 256; ++v) PatternThresholdTable[v] = v == 1 ? 255 : 0;
  Image dst(6, 2, 1);
  dst.Fill(kUntouched);
  SetArea(2, 0, 6, 1);
  MemImgDraw(dst.get(), src.get(), 1, 0, 0, nullptr);
  EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{kUntouched, kUntouched, 1, 2, 3, kUntouched}));
  EXPECT_EQ(Row(dst, 1), std::vector<uint32_t>(6, kUntouched));

  // The pattern graph is read at the source column, not the destination column.
  src.Fill(0x00FFFFFF);
  dst.Fill(0);
  SetArea(2, 0, 6, 2);
  MemImgDraw(dst.get(), src.get(), 1, 0, 0, pattern.get());
  EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{0, 0, 0x00FEFEFE, 0, 0, 0}));
  EXPECT_EQ(Row(dst, 1), std::vector<uint32_t>(6, 0));
}

TEST_F(BlitKernel, NothingIsDrawnForBadPairsAreasAndModes) {
  struct Case {
    const char* what;
    int src_format, dst_format, dst_palette, dst_alpha, mode;
    IntRect area;
    int x;
  } cases[] = {
      {"outside the area", 1, 1, 0, 0, 0, {0, 0, 8, 8}, 8},
      {"empty area", 1, 1, 0, 0, 0, {0, 0, 0, 0}, 0},
      {"formats differ", 0, 1, 0, 0, 0, {0, 0, 8, 8}, 0},
      {"destination with palette", 1, 1, 1, 0, 0, {0, 0, 8, 8}, 0},
      {"destination with alpha", 1, 1, 0, 1, 0, {0, 0, 8, 8}, 0},
      {"single-channel images", 2, 2, 0, 0, 0, {0, 0, 8, 8}, 0},
      {"mode 5", 1, 1, 0, 0, 5, {0, 0, 8, 8}, 0},
      {"mode 9", 1, 1, 0, 0, 9, {0, 0, 8, 8}, 0},
      {"mode 12", 1, 1, 0, 0, 12, {0, 0, 8, 8}, 0},
      {"mode -1", 1, 1, 0, 0, -1, {0, 0, 8, 8}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image src(3, 3, c.src_format);
    src.Fill(0x12345678);
    Image dst(8, 8, c.dst_format, c.dst_palette, c.dst_alpha);
    dst.Fill(kUntouched);
    const std::vector<uint8_t> before = dst.Bytes();
    SetMemImgDrawArea(&c.area);
    SetMemImgBlendMode(c.mode, 255);
    MemImgDraw(dst.get(), src.get(), c.x, 0, 0, nullptr);
    EXPECT_EQ(dst.Bytes(), before);
    const IntRect scaled{c.x, 0, c.x + 5, 5};
    MemImgDrawScaled(dst.get(), src.get(), &scaled, 0, nullptr);
    EXPECT_EQ(dst.Bytes(), before);
  }
}

TEST_F(BlitKernel, ColourKeySwitchOffIgnoresTheTransparentFlag) {
  Image src(2, 1, 1, 0, 0, 0x00FF00FF);
  src.Set(0, 0, 0x00FF00FF);
  src.Set(1, 0, 0x00000001);
  Image dst(4, 1, 1);
  for (int use_key : {1, 0}) {
    src.base()->use_color_key = use_key;
    dst.Fill(kUntouched);
    MemImgDraw(dst.get(), src.get(), 0, 0, 1, nullptr);
    const IntRect rect{2, 0, 4, 1};  // scaled path by way of the point blit
    MemImgDrawScaled(dst.get(), src.get(), &rect, 1, nullptr);
    const uint32_t first = use_key ? kUntouched : 0x00FF00FF;
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{first, 1, first, 1})) << use_key;
    // Mirrored, the same size: the scaled path proper.
    dst.Fill(kUntouched);
    const IntRect mirrored{2, 0, 0, 1};
    MemImgDrawScaled(dst.get(), src.get(), &mirrored, 1, nullptr);
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{1, first, kUntouched, kUntouched})) << use_key;
  }
}

TEST_F(BlitKernel, ScaledSamplingGrid) {
  struct Case {
    const char* what;
    int src_width;
    IntRect rect;
    int area_left;
    std::vector<uint32_t> want;  // the source columns shown by destination columns 0..
  } cases[] = {
      {"twice the width", 3, {0, 0, 6, 1}, 0, {0, 0, 1, 1, 2, 2, kUntouched}},
      {"three into four", 3, {0, 0, 4, 1}, 0, {0, 0, 1, 2, kUntouched}},
      {"three into two", 3, {0, 0, 2, 1}, 0, {0, 1, kUntouched}},
      {"mirrored, same size", 3, {3, 0, 0, 1}, 0, {2, 1, 0, kUntouched}},
      {"mirrored, twice", 2, {4, 0, 0, 1}, 0, {1, 1, 0, 0, kUntouched}},
      {"three times, clipped 5 columns in", 3, {-5, 0, 4, 1}, 0, {1, 2, 2, 2, kUntouched}},
      {"clipped by the area, grid kept", 3, {0, 0, 9, 1}, 4, {kUntouched, kUntouched, kUntouched, kUntouched, 1, 1, 2, 2, 2}},
      {"empty rectangle", 3, {2, 0, 2, 1}, 0, {kUntouched, kUntouched, kUntouched}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image src(c.src_width, 1, 1);
    Number(src);
    Image dst(static_cast<int>(c.want.size()), 1, 1);
    dst.Fill(kUntouched);
    SetArea(c.area_left, 0, 64, 64);
    MemImgDrawScaled(dst.get(), src.get(), &c.rect, 0, nullptr);
    EXPECT_EQ(Row(dst, 0), c.want);
  }
}

TEST_F(BlitKernel, ScaledRowsMirrorAndRepeat) {
  Image src(2, 3, 1);
  Number(src);
  Image dst(2, 6, 1);
  dst.Fill(kUntouched);
  const IntRect rect{0, 6, 2, 0};  // mirrored vertically, twice the height
  MemImgDrawScaled(dst.get(), src.get(), &rect, 0, nullptr);
  const uint32_t rows[] = {2, 2, 1, 1, 0, 0};
  for (int y = 0; y < 6; ++y) {
    EXPECT_EQ(Row(dst, y), (std::vector<uint32_t>{100 * rows[y], 100 * rows[y] + 1})) << y;
  }
}

TEST_F(BlitKernel, ScaledRefusesWhatWouldWriteWrongly) {
  // A destination in another format than the source: nothing, rather than pixels of the
  // wrong size.
  Image src16(2, 2, 0);
  src16.Fill(0xFFFF);
  Image dst32(8, 8, 1);
  dst32.Fill(kUntouched);
  const std::vector<uint8_t> before = dst32.Bytes();
  const IntRect rect{0, 0, 5, 5};
  MemImgDrawScaled(dst32.get(), src16.get(), &rect, 0, nullptr);
  EXPECT_EQ(dst32.Bytes(), before);

  // An empty source: nothing, and no division by zero.
  Image empty(0, 3, 1);
  MemImgDrawScaled(dst32.get(), empty.get(), &rect, 0, nullptr);
  EXPECT_EQ(dst32.Bytes(), before);

  // A pattern graph smaller than the source: nothing, rather than a read past it.
  Image src(4, 4, 1);
  src.Fill(1);
  Image small_pattern(3, 4, 2);
  small_pattern.Fill(255);
  MemImgDrawScaled(dst32.get(), src.get(), &rect, 0, small_pattern.get());
  MemImgDraw(dst32.get(), src.get(), 0, 0, 0, small_pattern.get());
  EXPECT_EQ(dst32.Bytes(), before);
}

// Sources of every width, the 16.16 grid's largest (65,536) and wider ones included, shrunk
// and mirrored: each destination column shows the column the grid gives, always one inside
// the source. Up to 65,536 pixels a pixel is 65,536 units; a wider source is stepped in units
// of 2^31, so no step is 0 and no sample passes the source's last column.
TEST_F(BlitKernel, ScaledSourcesOfAnyWidthSampleTheGridInsideTheSource) {
  for (const int n : {1, 3, 65535, 65536, 65537, 70000, 1000003}) {
    Image src(n, 1, 1);
    Number(src);
    for (const int w : {1, 2, 7, 640}) {
      for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(testing::Message() << n << " into " << w << (mirrored ? " mirrored" : ""));
        Image dst(w, 1, 1);
        dst.Fill(kUntouched);
        const IntRect rect = mirrored ? IntRect{w, 0, 0, 1} : IntRect{0, 0, w, 1};
        SetArea(0, 0, 1 << 20, 1);
        MemImgDrawScaled(dst.get(), src.get(), &rect, 0, nullptr);
        const uint64_t unit = n <= 65536 ? uint64_t{1} << 16 : uint64_t{1} << 31;
        const uint64_t step = uint64_t(w) * unit / uint64_t(n);
        for (int j = 0; j < w; ++j) {
          const uint64_t col = uint64_t(j) * unit / step;
          ASSERT_LT(col, uint64_t(n)) << j;
          const uint32_t want = static_cast<uint32_t>(mirrored ? n - 1 - col : col);
          ASSERT_EQ(dst.Get(j, 0), want) << j;
        }
      }
    }
  }
}

// The same down the rows: a source 70,000 rows tall into three rows, and upside down.
TEST_F(BlitKernel, ScaledSourcesOfAnyHeightSampleTheGridInsideTheSource) {
  constexpr int kRows = 70000;
  Image src(1, kRows, 1);
  for (int y = 0; y < kRows; ++y) src.Set(0, y, static_cast<uint32_t>(y));
  const uint64_t unit = uint64_t{1} << 31, step = 3 * unit / kRows;
  for (const bool mirrored : {false, true}) {
    Image dst(1, 3, 1);
    const IntRect rect = mirrored ? IntRect{0, 3, 1, 0} : IntRect{0, 0, 1, 3};
    MemImgDrawScaled(dst.get(), src.get(), &rect, 0, nullptr);
    for (int i = 0; i < 3; ++i) {
      const uint64_t row = uint64_t(i) * unit / step;
      EXPECT_EQ(dst.Get(0, i), mirrored ? kRows - 1 - row : row) << i;
    }
  }
}

TEST_F(BlitKernel, ScaledStepsAreComputedWide) {
  // A rectangle four billion pixels wide over a 4-pixel source: 64-bit steps keep the grid,
  // so the visible columns (2e9 .. from the left edge) show source column 2.
  Image src(4, 1, 1);
  Number(src);
  Image dst(8, 1, 1);
  dst.Fill(kUntouched);
  const IntRect rect{-2000000000, 0, 2000000000, 1};
  MemImgDrawScaled(dst.get(), src.get(), &rect, 0, nullptr);
  EXPECT_EQ(Row(dst, 0), std::vector<uint32_t>(8, 2));
}

TEST_F(BlitKernel, DrawAreaLargerThanTheDestinationStaysInside) {
  Image src(4, 4, 1);
  src.Fill(0x11111111);
  Image big(8, 8, 1);
  big.Fill(kUntouched);
  MEMIMG view{};
  MakeDerivedMemImg(&view, big.get(), 2, 2, 3, 3);
  SetArea(-10, -10, 100, 100);
  MemImgDraw(&view, src.get(), -1, -1, 0, nullptr);
  const IntRect rect{-1, -1, 5, 5};
  MemImgDrawScaled(&view, src.get(), &rect, 0, nullptr);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool in = x >= 2 && x < 5 && y >= 2 && y < 5;
      EXPECT_EQ(big.Get(x, y), in ? 0x11111111u : kUntouched) << x << "," << y;
    }
  }
  ReleaseMemImg(&view);
}

}  // namespace blit_kernel_test
