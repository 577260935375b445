#pragma once
// A plain model of the flat-colour shapes for the tests: the pixel stage from its
// per-channel formulas (no tables), and which pixels a line selects, in closed form.
#include <cstdint>
#include <vector>

#include "media/soft/clip_rect.h"

namespace shape_reference {

// The flat-colour stage on one destination pixel `d` (format 0: 16 bits, 1: 32 bits).
uint32_t FlatPixel(int format, int mode, int param, uint32_t brightness, uint32_t colour,
                   uint32_t d);

struct Point {
  int x;
  int y;
};

// The pixels a line from (x1, y1) up to (x2, y2) writes inside `area`, in drawing order.
std::vector<Point> LinePixels(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              const ZiDiv::IntRect& area);

}  // namespace shape_reference
