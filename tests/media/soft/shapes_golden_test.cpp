// Pictures drawn by the flat-colour shapes, compared with PNG files checked in beside this
// test: for each blend mode a filled box, a box outline of four lines, a fan of lines,
// filled and outlined circles and ellipses, in 16 and 32 bits; the lower row of panels at a
// coloured brightness. With OSTEL_UPDATE_GOLDEN=1 in the environment the files are written
// afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_shapes.h"
#include "tests/media/soft/blit_test_support.h"
#include "tests/media/soft/golden_support.h"

namespace shapes_golden_test {

using blit_test_support::Image;
using ZiDiv::IntRect;

constexpr int kPanel = 96;
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};
constexpr int kWidth = kPanel * 7;
constexpr int kHeight = kPanel * 2;

// Opaque colours: the fourth byte of a 32-bit colour is stored by mode 0.
uint32_t Pixel(int format, uint32_t r, uint32_t g, uint32_t b) {
  return golden_support::Pixel(format, r, g, b) & (format == 0 ? 0xFFFFu : 0xFFFFFFFFu);
}

std::vector<uint8_t> Draw(int format) {
  Image dst(kWidth, kHeight, format);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t v = static_cast<uint32_t>((x % kPanel) * 255 / kPanel);
      dst.Set(x, y, Pixel(format, v, 100, static_cast<uint32_t>((y % kPanel) * 255 / kPanel)));
    }
  }
  for (int row = 0; row < 2; ++row) {
    ZiDiv::SetMemImgDrawBrightness(row == 0 ? 0xFFFFFF : 0xC08040);
    for (int i = 0; i < 7; ++i) {
      const int ox = i * kPanel, oy = row * kPanel;
      // Each panel clips its shapes a little inside its own edges.
      const IntRect area{ox + 2, oy + 2, ox + kPanel - 2, oy + kPanel - 2};
      ZiDiv::SetMemImgDrawArea(&area);
      ZiDiv::SetMemImgBlendMode(kModes[i], 160);
      const IntRect box{ox + 6, oy + 6, ox + 40, oy + 30};
      ZiDiv::MemImgFillBox(dst.get(), &box, Pixel(format, 230, 40, 40));
      const int x1 = ox + 10, y1 = oy + 36, x2 = ox + 44, y2 = oy + 60;
      const uint32_t blue = Pixel(format, 40, 60, 250);
      const ZiDiv::MemImgLineRecord outline[4] = {{x1, y1, x2 - 1, y1, blue, 0},
                                                  {x2 - 1, y1, x2 - 1, y2 - 1, blue, 0},
                                                  {x2 - 1, y2 - 1, x1, y2 - 1, blue, 0},
                                                  {x1, y2 - 1, x1, y1, blue, 0}};
      ZiDiv::MemImgDrawLineList(dst.get(), outline, 4);
      for (int k = 0; k < 12; ++k) {
        ZiDiv::MemImgDrawLine(dst.get(), ox + 20, oy + 80, ox - 10 + k * 7, oy + 66 + (k % 3) * 20,
                              Pixel(format, 250, 250, 250));
      }
      ZiDiv::MemImgDrawCircle(dst.get(), ox + 66, oy + 20, 15, Pixel(format, 40, 220, 60), 1, 0, 0);
      ZiDiv::MemImgDrawCircle(dst.get(), ox + 66, oy + 20, 18, Pixel(format, 250, 250, 0), 0, 0, 0);
      ZiDiv::MemImgDrawEllipse(dst.get(), ox + 70, oy + 58, 20, 9, Pixel(format, 200, 0, 220), 1, 0, 0);
      ZiDiv::MemImgDrawEllipse(dst.get(), ox + 70, oy + 80, 28, 12, Pixel(format, 0, 230, 230), 0, 0, 0);
      ZiDiv::MemImgDrawEllipse(dst.get(), ox + 88, oy + 40, 6, 30, Pixel(format, 255, 128, 0), 0, 0, 0);
    }
  }
  return golden_support::Rgb(dst, format, kWidth, kHeight);
}

TEST(ShapesGolden, PicturesMatchTheCheckedInFiles) {
  ZiDiv::BuildMemImgTables();
  for (int format : {0, 1}) {
    const std::string name = std::string("shapes_") + (format == 0 ? "16" : "32");
    EXPECT_EQ(golden_support::CompareGolden(name, Draw(format), kWidth, kHeight), "");
  }
}

}  // namespace shapes_golden_test
