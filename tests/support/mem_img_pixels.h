#pragma once

// Reads one pixel of a memory image in the image's own colour format, for tests that look at
// what a graph's memory image holds.

#include <cstddef>
#include <cstdint>

#include "media/image/color_pack.h"
#include "media/soft/mem_img.h"

namespace testsupport {

struct MemImgChannels {
  int red = 0, green = 0, blue = 0, alpha = 0;
};

inline MemImgChannels ReadMemImgChannels(const ZiDiv::MEMIMG& m, int x, int y) {
  const int size = ZiDiv::MemImgPixelSize(&m);
  const uint8_t* p = m.pixels + static_cast<size_t>(y) * m.base->pitch + static_cast<size_t>(x) * size;
  uint32_t value = 0;
  for (int i = 0; i < size && i < 4; ++i) value |= uint32_t{p[i]} << (8 * i);
  MemImgChannels c;
  ZiDiv::UnpackColorInFormat(m.base->color_data, value, &c.red, &c.green, &c.blue, &c.alpha);
  return c;
}

}  // namespace testsupport
