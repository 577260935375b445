// The flat-colour shapes at the far ends of their arguments: centres and end points near
// the 32-bit limits, huge radii, and shapes leaving an area that reaches the image's edge.
// Nothing outside the draw area may change (and under the sanitizers nothing outside the
// image may be touched).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_shapes.h"
#include "tests/media/soft/blit_test_support.h"

namespace shapes_limits_test {

using blit_test_support::Image;
using ZiDiv::IntRect;

constexpr uint32_t kBackground = 0x5A5A5A5Au;

void ExpectOnlyInside(Image& img, const IntRect& a, const std::vector<uint8_t>& before,
                      const char* what) {
  const auto after = img.Bytes();
  const int pitch = img.base()->pitch;
  const int size = img.size();
  for (int y = 0; y < img.img.height; ++y) {
    for (int i = 0; i < pitch; ++i) {
      const int x = i / size;
      const bool inside = y >= a.top && y < a.bottom && x >= a.left && x < a.right &&
                          x < img.img.width;
      if (!inside) {
        ASSERT_EQ(after[y * pitch + i], before[y * pitch + i]) << what << " at " << x << "," << y;
      }
    }
  }
}

TEST(ShapeLimits, FarArgumentsStayInsideTheArea) {
  blit_test_support::ResetKernelState();
  const int32_t far[] = {INT32_MIN, INT32_MIN + 1, -1000000, -70000, -32768, -1, 0, 5,
                         31, 32, 33, 70000, 1000000, INT32_MAX - 1, INT32_MAX};
  std::mt19937 rng(2203);
  auto pick = [&]() -> int32_t {
    if (rng() % 3 == 0) return static_cast<int32_t>(rng() % 50) - 8;
    return far[rng() % std::size(far)];
  };
  for (int round = 0; round < 4000; ++round) {
    const int format = static_cast<int>(rng() % 2);
    Image img(32, 24, format);
    img.Fill(kBackground);
    // Half the time the area is the whole image, so any stray write leaves the buffer.
    const IntRect area = rng() % 2 ? IntRect{0, 0, 32, 24} : IntRect{3, 2, 29, 20};
    ZiDiv::SetMemImgDrawArea(&area);
    ZiDiv::SetMemImgBlendMode(static_cast<int>(rng() % 5), 200);
    const auto before = img.Bytes();
    const int32_t a = pick(), b = pick(), c = pick(), d = pick();
    switch (rng() % 4) {
      case 0: ZiDiv::MemImgDrawLine(img.get(), a, b, c, d, 0xFFFFFFFF); break;
      case 1: {
        const IntRect r{a, b, c, d};
        ZiDiv::MemImgFillBox(img.get(), &r, 0xFFFFFFFF);
        break;
      }
      case 2: {
        // Radii that could take seconds to walk only where the circle misses the area.
        int32_t r = static_cast<int32_t>(rng() % 3 == 0 ? rng() % 2000000 : rng() % 60);
        if (rng() % 4 == 0) r = INT32_MAX;
        if (r > 2000000 && int64_t{a} - r < 1000 && int64_t{a} + r > -1000) r = 1000000;
        ZiDiv::MemImgDrawCircle(img.get(), a, b, r, 0xFFFFFFFF, static_cast<int32_t>(rng() % 2),
                                static_cast<int32_t>(rng() % 2), static_cast<int32_t>(rng() % 2));
        break;
      }
      default: {
        const int32_t rx = static_cast<int32_t>(rng() % 400) - 200;
        const int32_t ry = rng() % 5 == 0 ? pick() : static_cast<int32_t>(rng() % 400) - 200;
        ZiDiv::MemImgDrawEllipse(img.get(), a, b, rx, ry, 0xFFFFFFFF,
                                 static_cast<int32_t>(rng() % 2), static_cast<int32_t>(rng() % 2),
                                 static_cast<int32_t>(rng() % 2));
        break;
      }
    }
    ExpectOnlyInside(img, area, before, "random shape");
  }
}

// Lines that leave an area ending at the image's last row or column step past it only in
// their dropped last steps.
TEST(ShapeLimits, LinesLeavingAtTheImageEdge) {
  blit_test_support::ResetKernelState();
  Image img(64, 10, 1);
  img.Fill(kBackground);
  const IntRect area{0, 0, 64, 10};
  ZiDiv::SetMemImgDrawArea(&area);
  const auto before = img.Bytes();
  const int32_t ends[][4] = {{0, 0, 1000, 100},  {63, 0, -1000, 100}, {0, 9, 1000, -100},
                             {5, 0, 6, 1000},     {60, 9, 70, -1000}, {0, 0, INT32_MAX, INT32_MAX},
                             {INT32_MIN, INT32_MIN, 63, 9}, {INT32_MAX, 5, INT32_MIN, 6}};
  for (const auto& e : ends) ZiDiv::MemImgDrawLine(img.get(), e[0], e[1], e[2], e[3], 0xFFFFFFFF);
  ExpectOnlyInside(img, area, before, "edge lines");
}

// A filled ellipse or circle on an image with more rows than the area: the row flags cover
// the area's rows only, and rows beyond are never flagged or drawn.
TEST(ShapeLimits, RowFlagsCoverTheClippedArea) {
  blit_test_support::ResetKernelState();
  Image img(40, 40, 0);
  img.Fill(kBackground);
  const IntRect area{-10, -10, 1000, 17};
  ZiDiv::SetMemImgDrawArea(&area);
  const auto before = img.Bytes();
  ZiDiv::MemImgDrawEllipse(img.get(), 20, 20, 30, 30, 0xFFFF, 1, 0, 0);
  ZiDiv::MemImgDrawCircle(img.get(), 20, 20, 300, 0xFFFF, 1, 0, 0);
  ZiDiv::MemImgDrawEllipse(img.get(), 20, 20, 32767, 32767, 0xFFFF, 1, 0, 0);
  ExpectOnlyInside(img, IntRect{0, 0, 40, 17}, before, "row flags");
  EXPECT_EQ(img.Get(0, 16), 0xFFFFu);
}

// A circle of radius two billion about the area fills every pixel of it once and its outline
// touches none; an ellipse of radii 32,767 and 1 covers three rows, the middle one whole.
// Their walks end (or pass their idle steps) long before their radii say.
TEST(ShapeLimits, HugeCirclesAndFlatEllipsesDrawTheirPixels) {
  blit_test_support::ResetKernelState();
  ZiDiv::SetMemImgBlendMode(2, 255);
  const IntRect area{0, 0, 40, 30};
  ZiDiv::SetMemImgDrawArea(&area);
  Image img(40, 30, 1);
  img.Fill(0);
  ZiDiv::MemImgDrawCircle(img.get(), 20, 15, 2000000000, 1, 1, 0, 0);
  ZiDiv::MemImgDrawCircle(img.get(), 20, 15, 2000000000, 1, 0, 0, 0);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_EQ(img.Get(x, y), 1u) << x << "," << y;
  }
  for (const int fill : {1, 0}) {
    img.Fill(0);
    ZiDiv::MemImgDrawEllipse(img.get(), 20, 15, 32767, 1, 1, fill, 0, 0);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const uint32_t v = img.Get(x, y);
        if (y < 14 || y > 16) ASSERT_EQ(v, 0u) << fill << " " << x << "," << y;
        else if (y == 15 && fill) ASSERT_EQ(v, 1u) << x;
        else ASSERT_LE(v, fill ? 1u : 2u) << fill << " " << x << "," << y;
      }
    }
  }
}

}  // namespace shapes_limits_test
