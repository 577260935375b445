// Pictures drawn by the triangle kernel, compared with PNG files checked in beside this test:
// for each blend mode a textured quad (two triangles) and a fan of flat triangles, in 16 and
// 32 bits. With OSTEL_UPDATE_GOLDEN=1 in the environment the files are written afresh.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_triangle.h"
#include "tests/media/soft/blit_test_support.h"

namespace triangle_golden_test {

using blit_test_support::Image;
using ZiDiv::IntRect;
using ZiDiv::TriangleVertex;

constexpr int kPanel = 72;
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};
constexpr int kWidth = kPanel * 7;
constexpr int kHeight = kPanel * 2;

// A colour of 8-bit channels in the image's format.
uint32_t Pixel(int format, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  if (format == 0) return a << 16 | (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  return a << 24 | r << 16 | g << 8 | b;
}

// RGB bytes of the picture, 16-bit channels widened by repeating their top bits.
std::vector<uint8_t> Rgb(Image& img, int format) {
  std::vector<uint8_t> out;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t p = img.Get(x, y);
      if (format == 0) {
        const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        out.push_back(static_cast<uint8_t>(r << 3 | r >> 2));
        out.push_back(static_cast<uint8_t>(g << 2 | g >> 4));
        out.push_back(static_cast<uint8_t>(b << 3 | b >> 2));
      } else {
        out.push_back(static_cast<uint8_t>(p >> 16));
        out.push_back(static_cast<uint8_t>(p >> 8));
        out.push_back(static_cast<uint8_t>(p));
      }
    }
  }
  return out;
}

std::vector<uint8_t> Draw(int format) {
  Image dst(kWidth, kHeight, format);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t v = static_cast<uint32_t>((x % kPanel) * 255 / kPanel);
      dst.Set(x, y, Pixel(format, v, 128, static_cast<uint32_t>(y * 255 / kHeight)));
    }
  }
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
  return Rgb(dst, format);
}

TEST(TriangleGolden, PicturesMatchTheCheckedInFiles) {
  ZiDiv::BuildMemImgTables();
  for (int format : {0, 1}) {
    const std::string path = std::string(OSTEL_SOURCE_DIR) + "/tests/media/soft/golden/triangles_" +
                             (format == 0 ? "16" : "32") + ".png";
    std::vector<uint8_t> drawn = Draw(format);
    const char* update = std::getenv("OSTEL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
      png_image out{};
      out.version = PNG_IMAGE_VERSION;
      out.width = kWidth;
      out.height = kHeight;
      out.format = PNG_FORMAT_RGB;
      ASSERT_NE(png_image_write_to_file(&out, path.c_str(), 0, drawn.data(), 0, nullptr), 0);
      continue;
    }
    png_image in{};
    in.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&in, path.c_str()), 0) << path;
    in.format = PNG_FORMAT_RGB;
    ASSERT_EQ(in.width, static_cast<png_uint_32>(kWidth));
    ASSERT_EQ(in.height, static_cast<png_uint_32>(kHeight));
    std::vector<uint8_t> golden(PNG_IMAGE_SIZE(in));
    ASSERT_NE(png_image_finish_read(&in, nullptr, golden.data(), 0, nullptr), 0);
    EXPECT_TRUE(golden == drawn) << path;
  }
}

}  // namespace triangle_golden_test
