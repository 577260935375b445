// The rotated blit on small pre-filled images: where an unturned, a quarter-turned and a
// stretched picture lands, the mirrors, its own blend-mode gates, and the calls that must
// draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

#include "media/core/memory_arith.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_rotated.h"
#include "tests/media/soft/blit_test_support.h"

namespace rotated_test {

using blit_test_support::Image;
using ZiDiv::IntRect;

constexpr uint32_t kBackground = 0x11111111u;
constexpr float kPi = 3.14159265358979f;

// Texel (u, v) holds 0x0100VVUU (never the background).
void FillSource(Image& src) {
  for (int v = 0; v < src.img.height; ++v) {
    for (int u = 0; u < src.img.width; ++u) src.Set(u, v, 0x01000000u | static_cast<uint32_t>(v) << 8 | static_cast<uint32_t>(u));
  }
}

// Destination pixel -> (u, v) of the texel drawn there.
std::map<std::pair<int, int>, std::pair<int, int>> Drawn(Image& dst) {
  std::map<std::pair<int, int>, std::pair<int, int>> out;
  for (int y = 0; y < dst.img.height; ++y) {
    for (int x = 0; x < dst.img.width; ++x) {
      const uint32_t p = dst.Get(x, y);
      if (p != kBackground) out[{x, y}] = {static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF)};
    }
  }
  return out;
}

class RotatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blit_test_support::ResetKernelState();
    const IntRect a{0, 0, 64, 64};
    ZiDiv::SetMemImgDrawArea(&a);
  }
};

TEST_F(RotatedTest, AnUnturnedPictureLandsOnItsCentre) {
  for (int width : {4, 5}) {
    Image src(width, 3, 1);
    FillSource(src);
    Image dst(32, 32, 1);
    dst.Fill(kBackground);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 10, 10, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
    std::map<std::pair<int, int>, std::pair<int, int>> want;
    for (int v = 0; v < 3; ++v) {
      for (int u = 0; u < width; ++u) want[{8 + u, 9 + v}] = {u, v};
    }
    EXPECT_EQ(Drawn(dst), want) << width;
  }
}

TEST_F(RotatedTest, AQuarterTurnRunsTheTopRowDownTheRight) {
  Image src(4, 3, 1);
  FillSource(src);
  Image dst(32, 32, 1);
  dst.Fill(kBackground);
  ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 10, 10, kPi / 2, 1.0f, 1.0f, 0, 0, 0, nullptr);
  const auto got = Drawn(dst);
  ASSERT_FALSE(got.empty());
  int right = 0;
  for (const auto& [p, t] : got) right = std::max(right, p.first);
  // The rightmost column shows the top row, u growing downward; three columns wide, four tall.
  int last_u = -1, cols_min = 99, rows_min = 99, cols_max = -1, rows_max = -1;
  for (const auto& [p, t] : got) {
    cols_min = std::min(cols_min, p.first);
    cols_max = std::max(cols_max, p.first);
    rows_min = std::min(rows_min, p.second);
    rows_max = std::max(rows_max, p.second);
    if (p.first == right) {
      EXPECT_EQ(t.second, 0) << p.first << "," << p.second;
      EXPECT_GT(t.first, last_u);
      last_u = t.first;
    }
  }
  EXPECT_EQ(cols_max - cols_min + 1, 3);
  EXPECT_EQ(rows_max - rows_min + 1, 4);
  EXPECT_EQ(got.size(), 12u);
}

TEST_F(RotatedTest, AScaleOfTwoDoublesEachTexel) {
  Image src(4, 3, 1);
  FillSource(src);
  Image dst(32, 32, 1);
  dst.Fill(kBackground);
  ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 10, 10, 0.0f, 2.0f, 1.0f, 0, 0, 0, nullptr);
  const auto got = Drawn(dst);
  EXPECT_EQ(got.size(), 24u);
  for (const auto& [p, t] : got) {
    // Each texel column on two neighbouring destination columns.
    const auto other = got.find({p.first ^ 1, p.second});
    ASSERT_NE(other, got.end()) << p.first << "," << p.second;
    EXPECT_EQ(other->second, t);
  }
}

TEST_F(RotatedTest, MirrorsGoThroughTheQuad) {
  Image src(8, 6, 1);
  FillSource(src);
  Image plain(40, 40, 1), mx(40, 40, 1), my(40, 40, 1), both(40, 40, 1);
  for (Image* i : {&plain, &mx, &my, &both}) i->Fill(kBackground);
  ZiDiv::MemImgDrawRotated(mx.get(), src.get(), 20, 20, 0.0f, 2.0f, 2.0f, 0, 1, 0, nullptr);
  ZiDiv::MemImgDrawRotated(my.get(), src.get(), 20, 20, 0.0f, 2.0f, 2.0f, 0, 0, 1, nullptr);
  ZiDiv::MemImgDrawRotated(both.get(), src.get(), 20, 20, 0.0f, 2.0f, 2.0f, 0, 1, 1, nullptr);
  // Left-right: along each row the texel column falls; top-bottom: down each column the
  // texel row falls; both: both fall.
  auto check = [](Image& img, bool flip_u, bool flip_v, const char* what) {
    const auto got = Drawn(img);
    EXPECT_GT(got.size(), 100u) << what;
    for (const auto& [p, t] : got) {
      const auto right = got.find({p.first + 1, p.second});
      if (right != got.end()) {
        if (flip_u) EXPECT_LE(right->second.first, t.first) << what;
        else EXPECT_GE(right->second.first, t.first) << what;
      }
      const auto below = got.find({p.first, p.second + 1});
      if (below != got.end()) {
        if (flip_v) EXPECT_LE(below->second.second, t.second) << what;
        else EXPECT_GE(below->second.second, t.second) << what;
      }
    }
  };
  check(mx, true, false, "turn x");
  check(my, false, true, "turn y");
  check(both, true, true, "both");
}

TEST_F(RotatedTest, ItsOwnGates) {
  Image src(4, 4, 1);
  src.Fill(0x00FFFFFF);
  Image dst(16, 16, 1);
  // Mode 3 at parameter 0 still runs: black takes the packed subtraction's low bits.
  dst.Fill(0);
  ZiDiv::SetMemImgBlendMode(3, 0);
  ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 8, 8, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  EXPECT_EQ(dst.Get(8, 8), 0x010100u);
  EXPECT_EQ(dst.Get(0, 0), 0u);
  // Mode 2 at parameter 0 and mode 1 at 0 draw nothing; mode 1 at 255 copies all four bytes.
  dst.Fill(0);
  ZiDiv::SetMemImgBlendMode(2, 0);
  ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 8, 8, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  ZiDiv::SetMemImgBlendMode(1, 0);
  ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 8, 8, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  EXPECT_EQ(dst.Get(8, 8), 0u);
  ZiDiv::SetMemImgBlendMode(1, 255);
  ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 8, 8, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  EXPECT_EQ(dst.Get(8, 8), 0x00FFFFFFu);
}

TEST_F(RotatedTest, RefusesWhatItCannotDraw) {
  Image src(4, 4, 1);
  FillSource(src);
  Image src16(4, 4, 0);
  Image dst(32, 32, 1), pal(32, 32, 1, 1, 0), alpha(32, 32, 1, 0, 1);
  for (Image* i : {&dst, &pal, &alpha}) i->Fill(kBackground);
  Image small_pattern(2, 2, 2);
  const auto dst_before = dst.Bytes(), pal_before = pal.Bytes(), alpha_before = alpha.Bytes();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (int turn : {0, 1}) {
    ZiDiv::MemImgDrawRotated(dst.get(), src16.get(), 10, 10, 0.0f, 1.0f, 1.0f, 0, turn, 0, nullptr);
    ZiDiv::MemImgDrawRotated(pal.get(), src.get(), 10, 10, 0.0f, 1.0f, 1.0f, 0, turn, 0, nullptr);
    ZiDiv::MemImgDrawRotated(alpha.get(), src.get(), 10, 10, 0.0f, 1.0f, 1.0f, 0, turn, 0, nullptr);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 10, 10, 0.0f, 0.0f, 1.0f, 0, turn, 0, nullptr);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 10, 10, 0.0f, 1.0f, nan, 0, turn, 0, nullptr);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 10, 10, nan, 1.0f, 1.0f, 0, turn, 0, nullptr);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 10, 10, inf, 1.0f, 1.0f, 0, turn, 0, nullptr);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 10, 10, 0.0f, inf, 1.0f, 0, turn, 0, nullptr);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 8192, 10, 0.0f, 1.0f, 1.0f, 0, turn, 0, nullptr);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 10, -8192, 0.0f, 1.0f, 1.0f, 0, turn, 0, nullptr);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 10, 10, 0.0f, 1.0f, 1.0f, 0, turn, 0, small_pattern.get());
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), 100, 10, 0.0f, 1.0f, 1.0f, 0, turn, 0, nullptr);
  }
  EXPECT_EQ(dst.Bytes(), dst_before);
  EXPECT_EQ(pal.Bytes(), pal_before);
  EXPECT_EQ(alpha.Bytes(), alpha_before);
  // Single-channel images of one format, as pattern graphs are: nothing on either path.
  Image channel_src(4, 4, 2), channel_dst(32, 32, 2);
  channel_src.Fill(0x5A);
  channel_dst.Fill(0x11);
  const auto channel_before = channel_dst.Bytes();
  for (int turn : {0, 1}) {
    ZiDiv::MemImgDrawRotated(channel_dst.get(), channel_src.get(), 10, 10, 0.5f, 1.0f, 1.0f, 0, turn, 0, nullptr);
  }
  EXPECT_EQ(channel_dst.Bytes(), channel_before);
}

// Sources over 4,096 rows, huge scales and far centres stay inside the images (also under
// the sanitizers).
TEST_F(RotatedTest, TallSourcesAndFarArguments) {
  Image tall(3, 5000, 1);
  FillSource(tall);
  Image dst(64, 64, 1);
  dst.Fill(kBackground);
  ZiDiv::MemImgDrawRotated(dst.get(), tall.get(), 32, 32, 0.3f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  ZiDiv::MemImgDrawRotated(dst.get(), tall.get(), 32, 32, 1.3f, 0.01f, 0.01f, 0, 0, 0, nullptr);
  ZiDiv::MemImgDrawRotated(dst.get(), tall.get(), 32, 32, 2.0f, 1e30f, 1e-30f, 0, 0, 0, nullptr);
  ZiDiv::MemImgDrawRotated(dst.get(), tall.get(), 8191, -8191, -2.0f, 1e6f, 3.0f, 0, 0, 0, nullptr);
  ZiDiv::MemImgDrawRotated(dst.get(), tall.get(), 8191, -8191, -2.0f, 1e6f, 3.0f, 0, 1, 1, nullptr);
  EXPECT_FALSE(Drawn(dst).empty());
}

// Zoomed up so far that steps truncated to 14.18 would drift: every pixel of the image shows
// the texel of the inverse mapping, computed here in long double from the kernel's terms (sine
// and cosine of -angle as 14.18 integers, the source's centre at width div 2, height div 2):
// u = ((x - cx) Cn - (y - cy) Sn) / (scale x 2^18), v = ((y - cy) Cn + (x - cx) Sn) /
// (scale y 2^18). Every case's box covers the image, so each pixel whose texel lies inside the
// source is drawn with it and every other pixel is left alone.
TEST_F(RotatedTest, ZoomedFarUpEachPixelShowsTheTexelTheMappingGives) {
  struct Case {
    int w, h;
    float angle, scale_x, scale_y;
    int cx, cy;
  };
  const Case cases[] = {
      {3, 5, 0.0f, 300.0f, 300.0f, 18, 14},
      {4, 6, 0.5236f, 1048583.0f, 1048583.0f, 18, 14},
      {4, 6, kPi, 21474836.0f, 21474836.0f, 18, 14},
      {7, 1, 3.49f, 5000.0f, 77777.0f, 3, 27},
      {1, 1, -1.0f, 2.0e9f, 2.0e9f, 36, 0},
      {5, 3, kPi / 2, 1.0e31f, 3.0e9f, 20, 11},
      {6, 2, 0.3f, 600.0f, 450.0f, -5, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " angle " << c.angle << " scale " << c.scale_x << "," << c.scale_y);
    Image src(c.w, c.h, 1);
    FillSource(src);
    Image dst(37, 29, 1);
    dst.Fill(kBackground);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), c.cx, c.cy, c.angle, c.scale_x, c.scale_y, 0, 0, 0, nullptr);
    float s = 0, co = 0;
    ZiDiv::SinCosFloat(-c.angle, &s, &co);
    const long double sn = static_cast<int32_t>(s * 262144.0f), cn = static_cast<int32_t>(co * 262144.0f);
    int drawn = 0;
    for (int y = 0; y < 29; ++y) {
      for (int x = 0; x < 37; ++x) {
        // The offsets from the centre texel, floored apart from it (a far zoom makes them far
        // smaller than a texel, below the precision of the sum).
        const long double u = ((x - c.cx) * cn - (y - c.cy) * sn) / (static_cast<long double>(c.scale_x) * 262144);
        const long double v = ((y - c.cy) * cn + (x - c.cx) * sn) / (static_cast<long double>(c.scale_y) * 262144);
        const long double tu = std::floor(u) + c.w / 2, tv = std::floor(v) + c.h / 2;
        const bool inside = tu >= 0 && tu < c.w && tv >= 0 && tv < c.h;
        const uint32_t want = inside ? src.Get(static_cast<int>(tu), static_cast<int>(tv)) : kBackground;
        ASSERT_EQ(dst.Get(x, y), want) << x << "," << y << " u " << static_cast<double>(u) << " v " << static_cast<double>(v);
        drawn += inside;
      }
    }
    EXPECT_GT(drawn, 0);
  }
}

}  // namespace rotated_test
