#pragma once
// Golden pictures of the software-renderer tests: an image's RGB bytes, compared with (or,
// with OSTEL_UPDATE_GOLDEN=1 in the environment, written to) a PNG file beside the tests.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/media/soft/blit_test_support.h"

namespace golden_support {

// A colour of 8-bit channels in an image's format, with alpha where the image has it (16-bit:
// the alpha byte above the colour word).
inline uint32_t Pixel(int format, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  if (format == 0) return a << 16 | (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  return a << 24 | r << 16 | g << 8 | b;
}

// Paints the background of a row of panels `panel` wide: red rising across each panel,
// `green` throughout, blue rising down the whole image.
inline void PaintPanels(blit_test_support::Image& img, int format, int panel, uint32_t green) {
  const int w = img.img.width, h = img.img.height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      img.Set(x, y, Pixel(format, static_cast<uint32_t>((x % panel) * 255 / panel), green,
                          static_cast<uint32_t>(y * 255 / h)));
    }
  }
}

// RGB bytes of the image's first width x height pixels; 16-bit channels are widened by
// repeating their top bits.
std::vector<uint8_t> Rgb(blit_test_support::Image& img, int format, int width, int height);

// Empty when `drawn` matches tests/media/soft/golden/<name>.png (or was just written), else
// what went wrong.
std::string CompareGolden(const std::string& name, const std::vector<uint8_t>& drawn,
                          int width, int height);

}  // namespace golden_support
