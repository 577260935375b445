// The triangle kernel at the edges of its fixed-point range: corners far out, corners far
// apart, texel coordinates that overflow the texture plane, and the largest sources. Under
// the sanitizers these show any read or write outside the images; here the destination
// bytes outside the draw area must stay as they were, and every call must return.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_triangle.h"
#include "tests/media/soft/blit_test_support.h"
#include "tests/media/soft/triangle_reference.h"

namespace triangle_limits_test {

using blit_test_support::Image;
using ZiDiv::IntRect;
using ZiDiv::TriangleVertex;

class TriangleLimits : public ::testing::Test {
 protected:
  void SetUp() override { blit_test_support::ResetKernelState(); }
};

// Bytes of `img` outside the rectangle, padding included.
std::vector<uint8_t> Outside(Image& img, const IntRect& r) {
  std::vector<uint8_t> out;
  const int size = img.size();
  for (int y = 0; y < img.base()->height; ++y) {
    for (int b = 0; b < img.base()->pitch; ++b) {
      const int x = b / size;
      if (y >= r.top && y < r.bottom && x >= r.left && x < r.right) continue;
      out.push_back(img.base()->pixels[y * img.base()->pitch + b]);
    }
  }
  return out;
}

// Corners far past the image, and far apart, as a picture zoomed up on four points has them:
// the triangle draws the part of it that lies inside the image, the rows and columns its
// edges give (from the closed form of the edges, in 64 bits; a triangle reaching more than
// 2^14 pixels out placed exactly on the image's first row), up to the 32-bit limits. Texel
// coordinates 8,192 or more apart draw nothing, and so do corners past 2^42 pixels.
TEST_F(TriangleLimits, CornersFarPastTheImageDrawWhatLiesInside) {
  Image src(16, 16, 1);
  src.Fill(0xFFFFFFFF);
  Image dst(32, 32, 1);
  const IntRect area{0, 0, 32, 32};
  ZiDiv::SetMemImgDrawArea(&area);
  const TriangleVertex drawn[][3] = {
      {{-8193, 0, 0, 0}, {20, 0, 0, 0}, {0, 20, 0, 0}},
      {{0, 0, 0, 0}, {8192, 0, 0, 0}, {0, 20, 0, 0}},
      {{0, -8192, 0, 0}, {20, 0, 0, 0}, {0, 0, 0, 0}},
      {{-8192, -8192, 0, 0}, {8191, -8192, 0, 0}, {-8192, 8191, 0, 0}},
      {{-100000000, -100000000, 0, 0}, {100000000, -100000000, 0, 0}, {0, 100000000, 0, 0}},
      {{-536870912, 5, 0, 0}, {536870912, 6, 0, 0}, {3, 536870912, 0, 0}},
      {{-536870913, 0, 0, 0}, {20, 0, 0, 0}, {0, 20, 0, 0}},
      {{31, -3000000, 0, 0}, {-2000000, 40, 0, 0}, {16, 9000000, 0, 0}},
      {{INT32_MIN, INT32_MIN, 0, 0}, {INT32_MAX, 0, 0, 0}, {0, INT32_MAX, 0, 0}},
      {{INT32_MIN, 7, 0, 0}, {INT32_MAX, 9, 0, 0}, {11, INT32_MAX, 0, 0}},
  };
  for (const auto& c : drawn) {
    dst.Fill(0x11111111);
    ZiDiv::MemImgDrawTriangle(dst.get(), nullptr, c, 0, nullptr, 0xFFFFFFFF);
    std::vector<uint32_t> want(32 * 32, 0x11111111);
    for (const auto& r : triangle_reference::Rows(c, 0, 32)) {
      if (r.y < 0 || r.y >= 32) continue;
      for (int64_t x = std::max<int64_t>(r.x0, 0); x <= std::min<int64_t>(r.x1, 31); ++x) {
        want[static_cast<size_t>(r.y * 32 + x)] = 0xFFFFFFFF;
      }
    }
    int ink = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        ASSERT_EQ(dst.Get(x, y), want[static_cast<size_t>(y * 32 + x)]) << c[0].x << "," << c[0].y << " at " << x << "," << y;
        ink += dst.Get(x, y) == 0xFFFFFFFF;
      }
    }
    EXPECT_GT(ink, 0) << c[0].x << "," << c[0].y;
  }
  dst.Fill(0x11111111);
  const auto before = dst.Bytes();
  const TriangleVertex refused[][3] = {
      {{0, 0, -8192, 0}, {20, 0, 0, 0}, {0, 20, 0, 0}},  // u 8,192 apart
      {{0, 0, 0, INT32_MAX}, {20, 0, 0, 0}, {0, 20, 0, 0}},
  };
  for (const auto& c : refused) {
    ZiDiv::MemImgDrawTriangle(dst.get(), src.get(), c, 0, nullptr, 0);
    EXPECT_EQ(dst.Bytes(), before);
  }
  const int64_t past = (int64_t{1} << 42) + 1;
  const ZiDiv::WideTriangleVertex too_far[][3] = {
      {{-past, 0, 0, 0}, {20, 0, 0, 0}, {0, 20, 0, 0}},
      {{0, 0, 0, 0}, {20, past, 0, 0}, {0, 20, 0, 0}},
  };
  for (const auto& c : too_far) {
    ZiDiv::MemImgDrawTriangle(dst.get(), nullptr, c, 0, nullptr, 0xFFFFFFFF);
    EXPECT_EQ(dst.Bytes(), before);
  }
  // Without a source only x and y count: u and v are ignored.
  ZiDiv::MemImgDrawTriangle(dst.get(), nullptr, refused[1], 0, nullptr, 0xFFFFFFFF);
  EXPECT_NE(dst.Bytes(), before);
}

TEST_F(TriangleLimits, SourcesLargerThanTheRangeAreRefused) {
  Image dst(16, 4, 1);
  dst.Fill(0x11111111);
  const IntRect area{0, 0, 16, 4};
  ZiDiv::SetMemImgDrawArea(&area);
  const auto before = dst.Bytes();
  Image wide(8193, 1, 1), tall(1, 8193, 1);
  wide.Fill(0xFFFFFFFF);
  tall.Fill(0xFFFFFFFF);
  const TriangleVertex c[3] = {{0, 0, 0, 0}, {15, 0, 1, 0}, {0, 3, 0, 1}};
  ZiDiv::MemImgDrawTriangle(dst.get(), wide.get(), c, 0, nullptr, 0);
  ZiDiv::MemImgDrawTriangle(dst.get(), tall.get(), c, 0, nullptr, 0);
  EXPECT_EQ(dst.Bytes(), before);
  // 8,192 texels is the largest source: its last column is read, nothing beyond it.
  Image edge(8192, 2, 1);
  edge.Fill(0xFF000000);
  edge.Set(8191, 0, 0xFFABCDEF);
  const TriangleVertex last[3] = {{0, 0, 8191, 0}, {15, 0, 8191 - 8191, 0}, {0, 3, 8191, 1}};
  ZiDiv::MemImgDrawTriangle(dst.get(), edge.get(), last, 0, nullptr, 0);
  EXPECT_EQ(dst.Get(0, 0), 0xFFABCDEFu);
  // Steps of 2,048 texels per pixel across it: the step after the last pixel leaves the
  // signed 32-bit range.
  for (int x = 0; x < 4; ++x) edge.Set(x * 2048, 0, 0xFF000010u * static_cast<uint32_t>(x + 1));
  const TriangleVertex steps[3] = {{0, 0, 0, 0}, {3, 0, 6144, 0}, {0, 1, 0, 0}};
  for (int mode : {0, 4}) {
    dst.Fill(0xFFFFFFFF);
    ZiDiv::SetMemImgBlendMode(mode, 255);
    ZiDiv::MemImgDrawTriangle(dst.get(), edge.get(), steps, 0, nullptr, 0);
    for (int x = 0; x < 4; ++x) {
      const uint32_t texel = 0x10u * static_cast<uint32_t>(x + 1);
      EXPECT_EQ(dst.Get(x, 0) & 0xFF, mode == 0 ? texel : texel * 255 >> 8) << mode << " " << x;
    }
  }
}

TEST_F(TriangleLimits, RandomFarCornersStayInsideTheImages) {
  std::mt19937 rng(77);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int format : {0, 1}) {
    for (int kind : {-1, 0, 1, 2}) {
      Image src;
      if (kind >= 0) {
        src.Create(pick(1, 40), pick(1, 40), format, kind == 0, kind == 2);
        src.Fill(0xFFFFFFFF);
      }
      Image pattern(64, 64, 2);
      Image dst(37, 29, format);
      for (int round = 0; round < 400; ++round) {
        for (int b = 0; b < dst.base()->pitch * dst.base()->height; ++b) {
          dst.base()->pixels[b] = static_cast<uint8_t>(rng());
        }
        IntRect area{pick(-20, 40), pick(-20, 40), 0, 0};
        area.right = area.left + pick(0, 60);
        area.bottom = area.top + pick(0, 60);
        ZiDiv::SetMemImgDrawArea(&area);
        static const int kModes[] = {0, 1, 2, 3, 4, 10, 11};
        ZiDiv::SetMemImgBlendMode(kModes[pick(0, 6)], pick(0, 255));
        TriangleVertex c[3];
        const int spread = pick(0, 1) != 0 ? 8191 : 200;
        const int corner_spread = pick(0, 2) == 0 ? 2000000 : spread;
        for (auto& v : c) {
          v = {pick(-corner_spread / 2 - 1, corner_spread / 2), pick(-corner_spread / 2 - 1, corner_spread / 2),
               pick(-spread / 2 - 1, spread / 2), pick(-spread / 2 - 1, spread / 2)};
        }
        const IntRect clip{std::max(area.left, 0), std::max(area.top, 0),
                           std::min(area.right, 37), std::min(area.bottom, 29)};
        const auto outside = Outside(dst, clip);
        ZiDiv::MemImgDrawTriangle(dst.get(), kind >= 0 ? src.get() : nullptr, c, pick(0, 1),
                                  pick(0, 1) != 0 ? pattern.get() : nullptr, 0xFFFFFFFF);
        ASSERT_EQ(Outside(dst, clip), outside);
      }
    }
  }
}

}  // namespace triangle_limits_test
