// Pictures drawn by the rotated blit, compared with PNG files checked in beside this test:
// for each blend mode a picture with an alpha channel turned by 30 degrees, the same picture
// mirrored left-right and turned by -30 degrees (through the quad blit), and a half turn of
// both mirrors at 1.5 times its size, in 16 and 32 bits. With OSTEL_UPDATE_GOLDEN=1 in the
// environment the files are written afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_rotated.h"
#include "tests/media/soft/blit_test_support.h"
#include "tests/media/soft/golden_support.h"

namespace rotated_golden_test {

using blit_test_support::Image;
using golden_support::Pixel;
using ZiDiv::IntRect;

constexpr int kPanel = 90;
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};
constexpr int kWidth = kPanel * 7;
constexpr int kHeight = kPanel * 2;

std::vector<uint8_t> Draw(int format) {
  Image dst(kWidth, kHeight, format);
  golden_support::PaintPanels(dst, format, kPanel, 110);
  // A 40 x 28 source: a frame, stripes and an arrow-like corner, fading out to the right.
  Image src(40, 28, format, 0, 1);
  for (int y = 0; y < 28; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool frame = x < 2 || y < 2 || x > 37 || y > 25;
      const bool mark = x < 12 && y < 8;
      const uint32_t r = frame ? 250 : mark ? 250 : (x / 4) % 2 ? 200 : 40;
      const uint32_t g = frame ? 250 : mark ? 30 : static_cast<uint32_t>(y * 9);
      const uint32_t b = frame ? 40 : mark ? 30 : 220;
      const uint32_t a = static_cast<uint32_t>(255 - x * 4);
      src.Set(x, y, Pixel(format, r, g, b, a));
    }
  }
  const IntRect area{0, 0, kWidth, kHeight};
  ZiDiv::SetMemImgDrawArea(&area);
  ZiDiv::SetMemImgDrawBrightness(0xFFFFFF);
  const float turn = 0.5235988f;
  for (int i = 0; i < 7; ++i) {
    ZiDiv::SetMemImgBlendMode(kModes[i], 200);
    const int ox = i * kPanel;
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), ox + 45, 30, turn, 1.5f, 1.5f, 1, 0, 0, nullptr);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), ox + 28, 130, -turn, 1.0f, 1.0f, 1, 1, 0, nullptr);
    ZiDiv::MemImgDrawRotated(dst.get(), src.get(), ox + 66, 140, 3.1415927f, 1.0f, 1.5f, 1, 1, 1, nullptr);
  }
  return golden_support::Rgb(dst, format, kWidth, kHeight);
}

TEST(RotatedGolden, PicturesMatchTheCheckedInFiles) {
  ZiDiv::BuildMemImgTables();
  for (int format : {0, 1}) {
    const std::string name = std::string("rotated_") + (format == 0 ? "16" : "32");
    EXPECT_EQ(golden_support::CompareGolden(name, Draw(format), kWidth, kHeight), "");
  }
}

}  // namespace rotated_golden_test
