// The line and the line list of the flat-colour shapes.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "media/soft/flat_stage.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_shapes.h"

namespace ZiDiv::shape_line {

// A clipped line ready to step: `count` pixels from `first`; the minor coordinate starts at
// `minor` and must stay in [minor_lo, minor_hi).
struct Line {
  uint8_t* first;
  ptrdiff_t major_step;  // bytes per step along the major axis
  ptrdiff_t minor_step;  // bytes per step along the minor axis
  int32_t count;         // |major difference|
  int32_t other;         // |minor difference|
  int32_t minor;
  int32_t minor_dir;
  int32_t minor_lo;
  int32_t minor_hi;
};

template <class O>
struct Kernel {
  static void Run(const Line& l, const flat_stage::Stage& s) {
    const O op{&s};
    uint8_t* p = l.first;
    int32_t e = l.count / 2;
    int32_t minor = l.minor;
    for (int32_t i = 0; i < l.count; ++i) {
      op(p);
      e += l.other;
      p += l.major_step;
      if (e >= l.count) {
        // The clipped end may lie one step past the area on the minor axis; the steps that
        // reach it are outside the area and end the line.
        minor += l.minor_dir;
        if (minor < l.minor_lo || minor >= l.minor_hi) return;
        p += l.minor_step;
        e -= l.count;
      }
    }
  }
};

// Truncation toward zero, held to the 32-bit range.
int32_t Trunc(double v) {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// An end point whose coordinate `c` lies below `lo` or at or above `hi` takes `below` or
// `above` there, and its other coordinate the line's value k * c + b.
void ClipEnd(int32_t* c, int32_t* other, int32_t lo, int32_t hi, int32_t below, int32_t above,
             double k, double b) {
  if (*c < lo) {
    *c = below;
  } else if (*c >= hi) {
    *c = above;
  } else {
    return;
  }
  *other = Trunc(*c * k + b);
}

}  // namespace ZiDiv::shape_line

namespace ZiDiv {

void MemImgDrawLine(MEMIMG* dst, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    uint32_t colour) {
  using shape_line::ClipEnd;
  if (!IsMemImgValid(dst) || dst->base->use_palette != 0) return;
  flat_stage::Stage s{};
  if (!flat_stage::Prepare(dst, colour, &s)) return;
  const int32_t L = s.area.left, T = s.area.top, R = s.area.right, B = s.area.bottom;
  if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T ||
      std::max(x1, x2) < L) {
    return;
  }
  const double ddx = static_cast<double>(x2) - x1;
  const double ddy = static_cast<double>(y2) - y1;
  const double kx = y1 == y2 ? 0.0 : ddx / ddy;
  const double ky = x1 == x2 ? 0.0 : ddy / ddx;
  const double bx = x1 - y1 * kx;
  const double by = y1 - x1 * ky;
  // Each end point outside the area moves along the unclipped line onto its edge (the
  // second end one step past it).
  ClipEnd(&x1, &y1, L, R, L, R - 1, ky, by);
  ClipEnd(&x2, &y2, L, R, L - 1, R, ky, by);
  ClipEnd(&y1, &x1, T, B, T, B - 1, kx, bx);
  ClipEnd(&y2, &x2, T, B, T - 1, B, kx, bx);
  x1 = std::clamp(x1, L, R - 1);
  y1 = std::clamp(y1, T, B - 1);
  x2 = std::clamp(x2, L - 1, R);
  y2 = std::clamp(y2, T - 1, B);

  int32_t dx = x2 - x1;
  int32_t dy = y2 - y1;
  if (dx == 0 && dy == 0) return;
  const int32_t sx = dx >= 0 ? 1 : -1;
  const int32_t sy = dy >= 0 ? 1 : -1;
  dx = dx < 0 ? -dx : dx;
  dy = dy < 0 ? -dy : dy;
  const ptrdiff_t size = MemImgPixelSize(dst);
  const ptrdiff_t xstep = sx * size;
  const ptrdiff_t ystep = sy * s.pitch;
  uint8_t* first = s.pixels + static_cast<ptrdiff_t>(y1) * s.pitch + x1 * size;
  const shape_line::Line l =
      dx >= dy ? shape_line::Line{first, xstep, ystep, dx, dy, y1, sy, T, B}
               : shape_line::Line{first, ystep, xstep, dy, dx, x1, sx, L, R};
  flat_stage::RunFlat<shape_line::Kernel>(l, s);
}

void MemImgDrawLineList(MEMIMG* dst, const MemImgLineRecord* lines, int32_t count) {
  if (lines == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    const MemImgLineRecord& l = lines[i];
    MemImgDrawLine(dst, l.x1, l.y1, l.x2, l.y2, l.colour);
  }
}

}  // namespace ZiDiv
