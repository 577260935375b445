// Pictures drawn by the triangle kernel, compared with PNG files checked in beside this test:
// for each blend mode a textured quad (two triangles) and a fan of flat triangles, in 16 and
// 32 bits. With OSTEL_UPDATE_GOLDEN=1 in the environment the files are written afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_triangle.h"
#include "tests/media/soft/blit_test_support.h"
#include "tests/media/soft/golden_support.h"

namespace triangle_golden_test {

using blit_test_support::Image;
using golden_support::Pixel;
using ZiDiv::IntRect;
using ZiDiv::TriangleVertex;

constexpr int kPanel = 72;
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};
constexpr int kWidth = kPanel * 7;
constexpr int kHeight = kPanel * 2;

std::vector<uint8_t> Draw(int format) {
  Image dst(kWidth, kHeight, format);
  golden_support::PaintPanels(dst, format, kPanel, 128);
  // A 32 x 32 source with an alpha channel: rings of colour, fading out toward one corner.
  Image src(32, 32, format, 0, 1);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int ring = ((x - 16) * (x - 16) + (y - 16) * (y - 16)) / 24;
      const uint32_t r = ring % 2 ? 255 : 40, g = static_cast<uint32_t>(x * 8), b = static_cast<uint32_t>(y * 8);
      const uint32_t a = static_cast<uint32_t>(255 - (x + y) * 2);
      src.Set(x, y, Pixel(format, r, g, b, a));
    }
  }
  const IntRect area{0, 0, kWidth, kHeight};
  ZiDiv::SetMemImgDrawArea(&area);
  ZiDiv::SetMemImgDrawBrightness(0xFFFFFF);
  for (int i = 0; i < 7; ++i) {
    ZiDiv::SetMemImgBlendMode(kModes[i], 200);
    const int ox = i * kPanel;
    // A quad, turned a little and mirrored left to right, as two triangles.
    const TriangleVertex q[4] = {{ox + 60, 6, 0, 0}, {ox + 10, 12, 32, 0},
                                 {ox + 64, 58, 0, 32}, {ox + 8, 66, 32, 32}};
    const TriangleVertex t1[3] = {q[0], q[1], q[2]}, t2[3] = {q[1], q[2], q[3]};
    ZiDiv::MemImgDrawTriangle(dst.get(), src.get(), t1, 1, nullptr, 0);
    ZiDiv::MemImgDrawTriangle(dst.get(), src.get(), t2, 1, nullptr, 0);
    // A fan of eight flat triangles around the panel's centre, each its own colour.
    const int cx = ox + 36, cy = kPanel + 36;
    const int rim[9][2] = {{32, 0}, {23, 23}, {0, 32}, {-23, 23}, {-32, 0},
                           {-23, -23}, {0, -32}, {23, -23}, {32, 0}};
    for (int k = 0; k < 8; ++k) {
      const TriangleVertex f[3] = {{cx, cy, 0, 0},
                                   {cx + rim[k][0], cy + rim[k][1], 0, 0},
                                   {cx + rim[k + 1][0], cy + rim[k + 1][1], 0, 0}};
      const auto c = static_cast<uint32_t>(k);
      const uint32_t colour = Pixel(format, c & 1 ? 255 : 60, c & 2 ? 255 : 60, c & 4 ? 255 : 60) & (format == 0 ? 0xFFFFu : 0xFFFFFFFFu);
      ZiDiv::MemImgDrawTriangle(dst.get(), nullptr, f, 0, nullptr, colour);
    }
  }
  return golden_support::Rgb(dst, format, kWidth, kHeight);
}

TEST(TriangleGolden, PicturesMatchTheCheckedInFiles) {
  ZiDiv::BuildMemImgTables();
  for (int format : {0, 1}) {
    const std::string name = std::string("triangles_") + (format == 0 ? "16" : "32");
    EXPECT_EQ(golden_support::CompareGolden(name, Draw(format), kWidth, kHeight), "");
  }
}

}  // namespace triangle_golden_test
