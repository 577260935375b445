// The quad blit: the source's corners go to the four points in order, so the order of the
// points mirrors the picture; a quad wholly outside the draw area draws nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_quad.h"
#include "tests/media/soft/blit_test_support.h"

namespace quad_test {

using blit_test_support::Image;
using ZiDiv::IntRect;

constexpr uint32_t kBackground = 0x11111111u;

// A source whose texel (u, v) holds 0x00VVUU + 0x010000 (never the background).
void FillSource(Image& src) {
  for (int v = 0; v < src.img.height; ++v) {
    for (int u = 0; u < src.img.width; ++u) src.Set(u, v, 0x00010000u | static_cast<uint32_t>(v) << 8 | static_cast<uint32_t>(u));
  }
}

TEST(QuadBlit, ThePointOrderMirrorsThePicture) {
  blit_test_support::ResetKernelState();
  const IntRect area{0, 0, 64, 64};
  ZiDiv::SetMemImgDrawArea(&area);
  Image src(16, 8, 1);
  FillSource(src);
  // Twice the source's size, unmirrored, left-right, top-bottom.
  const int32_t plain[8] = {10, 10, 42, 10, 10, 26, 42, 26};
  const int32_t mirror_x[8] = {42, 10, 10, 10, 42, 26, 10, 26};
  const int32_t mirror_y[8] = {10, 26, 42, 26, 10, 10, 42, 10};
  for (int kind = 0; kind < 3; ++kind) {
    Image dst(64, 64, 1);
    dst.Fill(kBackground);
    ZiDiv::MemImgDrawQuad(dst.get(), src.get(), kind == 0 ? plain : kind == 1 ? mirror_x : mirror_y, 0,
                          nullptr);
    int drawn = 0;
    for (int y = 0; y < 64; ++y) {
      int last_u = -1, last_v = -1;
      for (int x = 0; x < 64; ++x) {
        const uint32_t p = dst.Get(x, y);
        if (p == kBackground) continue;
        ++drawn;
        ASSERT_TRUE(x >= 10 && x <= 42 && y >= 10 && y <= 26) << kind << ": " << x << "," << y;
        const int u = static_cast<int>(p & 0xFF), v = static_cast<int>((p >> 8) & 0xFF);
        // Along a row the texel column rises (falls when mirrored left-right) and the row
        // stays; down the picture the texel row rises (falls when mirrored top-bottom).
        if (last_u >= 0) {
          if (kind == 1) EXPECT_LE(u, last_u) << x << "," << y;
          else EXPECT_GE(u, last_u) << x << "," << y;
          EXPECT_EQ(v, last_v) << kind << ": " << x << "," << y;
        }
        const int want_v = kind == 2 ? 7 - (y - 10) / 2 : (y - 10) / 2;
        EXPECT_NEAR(v, want_v, 1) << kind << ": " << x << "," << y;
        last_u = u;
        last_v = v;
      }
    }
    EXPECT_GT(drawn, 400) << kind;
  }
}

// The widened box decides whether the triangles are drawn at all: a quad whose largest x
// plus 4 is at most the draw area's left edge draws nothing, and so do no points; one whose
// box reaches into the area is handed to the triangles, which
// draw what lies inside: mirrored left-right, its top-left texel corner stands on column 26,
// the area's first column, whose pixels show texel column 0 (rows 10 to 19; the bottom row is
// not drawn). Four equal points reach the triangles too, which draw nothing for no area.
TEST(QuadBlit, TheWidenedBoxDecidesWhetherTheTrianglesDraw) {
  struct Case {
    const char* what;
    int area_left;
    bool points_given;
    std::array<int32_t, 8> points;
    int drawn;  // pixels drawn, all on column 26 showing texel column 0
  };
  const Case cases[] = {
      {"box ends at the area's left edge", 30, true, {10, 10, 26, 10, 10, 20, 26, 20}, 0},
      {"no points", 30, false, {}, 0},
      {"box reaches into the area", 26, true, {26, 10, 10, 10, 26, 20, 10, 20}, 10},
      {"four equal points", 26, true, {30, 30, 30, 30, 30, 30, 30, 30}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blit_test_support::ResetKernelState();
    Image src(8, 8, 1);
    FillSource(src);
    Image dst(64, 64, 1);
    dst.Fill(kBackground);
    const IntRect area{c.area_left, 0, 64, 64};
    ZiDiv::SetMemImgDrawArea(&area);
    ZiDiv::MemImgDrawQuad(dst.get(), src.get(), c.points_given ? c.points.data() : nullptr, 0, nullptr);
    int drawn = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        if (dst.Get(x, y) == kBackground) continue;
        ++drawn;
        EXPECT_EQ(x, 26) << y;
        EXPECT_EQ(dst.Get(x, y) & 0xFF, 0u) << y;
      }
    }
    EXPECT_EQ(drawn, c.drawn);
  }
}

// Points at the 32-bit limits put the source's middle, texel (4, 4) of 8 x 8 (its corner
// (4, 4) at pixel -0.5 of a 2^32 span, a texel across half a billion pixels), over the whole
// draw area: every pixel of it shows that texel, none outside it.
TEST(QuadBlit, PointsAtTheThirtyTwoBitLimitsCoverTheAreaWithTheMiddleTexel) {
  blit_test_support::ResetKernelState();
  Image src(8, 8, 1);
  FillSource(src);
  Image dst(64, 64, 1);
  dst.Fill(kBackground);
  const IntRect area{30, 3, 61, 60};
  ZiDiv::SetMemImgDrawArea(&area);
  const int32_t points[8] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN,
                             INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX};
  ZiDiv::MemImgDrawQuad(dst.get(), src.get(), points, 0, nullptr);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 30 && x < 61 && y >= 3 && y < 60;
      EXPECT_EQ(dst.Get(x, y), inside ? src.Get(4, 4) : kBackground) << x << "," << y;
    }
  }
}

}  // namespace quad_test
