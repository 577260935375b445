// The circle and the ellipse of the flat-colour shapes. Both walk one part of the curve and
// mirror it (the circle's walk taken in closed form, row by row of the area); filled forms draw one span per row and keep a flag per row so that no row is
// blended twice, outlines plot each mirrored point (a point met twice is blended twice).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/core/memory.h"
#include "media/soft/circle_walk.h"
#include "media/soft/flat_stage.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_shapes.h"

namespace ZiDiv::shape_round {

// Positions are 64-bit so that a centre near the 32-bit limits cannot overflow.
struct Canvas {
  uint8_t* pixels;
  ptrdiff_t pitch;
  IntRect area;
  uint8_t* row_flags;  // one per row 0..area.bottom - 1; filled forms only
};

template <class O>
class Plotter {
 public:
  Plotter(const Canvas& c, const flat_stage::Stage& s) : c_(c), op_{&s} {}

  void Point(int64_t px, int64_t py) const {
    if (px < c_.area.left || px >= c_.area.right || py < c_.area.top || py >= c_.area.bottom) {
      return;
    }
    op_(c_.pixels + static_cast<ptrdiff_t>(py) * c_.pitch + static_cast<ptrdiff_t>(px) * O::kBytes);
  }

  // The circle's span: an empty span neither draws nor marks its row.
  void CircleSpan(int64_t row, int64_t xl, int64_t xr) const {
    if (xr < xl) return;
    Span(row, xl, xr);
  }

  // The ellipse's span: a span that passes the area tests marks its row even when the
  // clamping leaves nothing to draw.
  void Span(int64_t row, int64_t xl, int64_t xr) const {
    if (row < c_.area.top || row >= c_.area.bottom) return;
    if (xr < c_.area.left || xl >= c_.area.right) return;
    uint8_t& flag = c_.row_flags[row];
    if (flag != 0) return;
    flag = 1;
    xl = std::max<int64_t>(xl, c_.area.left);
    xr = std::min<int64_t>(xr, c_.area.right - 1);
    if (xr < xl) return;
    op_.Span(c_.pixels + static_cast<ptrdiff_t>(row) * c_.pitch +
                 static_cast<ptrdiff_t>(xl) * O::kBytes,
             static_cast<ptrdiff_t>(xr - xl + 1));
  }

 private:
  const Canvas& c_;
  const O op_;
};

struct Circle {
  Canvas canvas;
  int64_t cx, cy, r, a, b;
  bool fill;
};

// The circle works from the area, not from its radius. The filled form draws on each row of
// the area the widest span the walk gives that row (the walk reaches each row first with its
// widest span, and the row flags keep every later one out, so this is the span the walk
// draws). The outline walks only the columns whose points can land in the area: those whose
// rows cy - b + x or cy - x are area rows, and those whose columns cx - x or cx - a + x are
// area columns; every point of any other column lies outside the area.
template <class O>
struct CircleKernel {
  static void Run(const Circle& k, const flat_stage::Stage& s) {
    const Plotter<O> p(k.canvas, s);
    const circle_walk::Walk walk(k.r);
    const int64_t cx = k.cx, cy = k.cy, r = k.r, a = k.a, b = k.b;
    const IntRect& area = k.canvas.area;
    if (k.fill) {
      for (int64_t row = area.top; row < area.bottom; ++row) {
        // Column 0 gives the centre row its whole width (unless moved by the adjustment) and,
        // for radii up to 1, the top and bottom rows their single column.
        int64_t width = b == 0 && row == cy ? r : -1;
        if (r <= 1 && (row == cy - b + r || row == cy - r)) width = std::max<int64_t>(width, 0);
        width = std::max({width, walk.WidestAt(row - cy + b), walk.WidestAt(cy - row)});
        if (width >= 0) p.CircleSpan(row, cx - width, cx - a + width);
      }
      return;
    }
    if (b == 0) {
      p.Point(cx - r, cy);
      p.Point(cx - a + r, cy);
    }
    if (a == 0) {
      p.Point(cx, cy - b + r);
      p.Point(cx, cy - r);
    }
    const int64_t top = area.top, bottom = area.bottom, left = area.left, right = area.right;
    walk.VisitColumns({{{top - cy + b, bottom - 1 - cy + b},
                        {cy - bottom + 1, cy - top},
                        {cx - right + 1, cx - left},
                        {left - cx + a, right - 1 - cx + a}}},
                      [&](int64_t x, int64_t y) {
                        p.Point(cx - y, cy - b + x);
                        p.Point(cx - a + y, cy - b + x);
                        p.Point(cx - y, cy - x);
                        p.Point(cx - a + y, cy - x);
                        p.Point(cx - x, cy - b + y);
                        p.Point(cx - a + x, cy - b + y);
                        p.Point(cx - x, cy - y);
                        p.Point(cx - a + x, cy - y);
                      });
  }
};

// The ellipse's walk over one quarter: u (the major coordinate) falls, v (the minor one)
// rises, and the minor radius accumulates against the threshold to squeeze a circle of the
// major radius into the ellipse.
struct Walk {
  int64_t u, v, acc, q, m, d1, d2;
  bool moved, advanced;

  // Steps taken with D1 below zero that do not advance only add to the accumulator and to
  // the decisions: they neither move nor advance, and D1 stays below zero after them, so no
  // walk draws or plots anything between them. A run of them (all but the step that advances
  // or lifts D1 to zero) is taken at once: an ellipse of very unequal radii, whose walk is
  // mostly such runs, costs its radii's sum in steps instead of their squares' ratio.
  void SkipIdleSteps() {
    if (d1 >= 0) return;
    const int64_t rise = 4 * v + 2;
    const int64_t before_advance = (q - acc + m - 1) / m - 1;
    const int64_t while_below = (-d1 + rise - 1) / rise - 1;
    const int64_t n = std::min(before_advance, while_below);
    if (n <= 0) return;
    acc += n * m;
    d1 += n * rise;
    d2 += n * 4 * v;
  }

  void Accumulate() {
    acc += m;
    if (acc >= q) {
      acc -= q;
      ++v;
      advanced = true;
    }
  }
  void Step() {
    moved = advanced = false;
    SkipIdleSteps();
    if (d1 < 0) {
      Accumulate();
      moved = advanced;
      d1 += 4 * v + 2;
      d2 += 4 * v;
    } else {
      --u;
      moved = true;
      if (d2 >= 0) {
        d1 -= 4 * u;
        d2 += 2 - 4 * u;
      } else {
        Accumulate();
        d1 += 4 * (v - u) + 2;
        d2 += 4 * (v - u) + 2;
      }
    }
  }
};

struct Ellipse {
  Canvas canvas;
  int64_t x, y, ra, rb, xa, ya;  // centre, |rx|, |ry|, adjustments
  bool fill;
};

template <class O>
struct EllipseKernel {
  static void Run(const Ellipse& e, const flat_stage::Stage& s) {
    const Plotter<O> p(e.canvas, s);
    const int64_t x = e.x, y = e.y, A = e.ra, B = e.rb, xa = e.xa, ya = e.ya;
    const bool wide = A >= B;
    const int64_t M = wide ? A : B;
    Walk w{M, 0, 0, wide ? A * A / B : B * B / A, wide ? B : A, 3 - 2 * M, 3 - 4 * M,
           false, false};
    auto quad = [&](int64_t xx, int64_t yy) {
      p.Point(x - xx, y - yy);
      p.Point(x + xx - xa, y - yy);
      p.Point(x - xx, y + yy - ya);
      p.Point(x + xx - xa, y + yy - ya);
    };
    auto spans = [&](int64_t xx, int64_t yy) {
      p.Span(y - yy, x - xx, x + xx - xa);
      p.Span(y + yy - ya, x - xx, x + xx - xa);
    };
    if (e.fill && wide) {
      if (ya == 0) p.Span(y, x - A, x + A - xa);
      w.Step();
      while (w.u >= 0) {
        if (w.advanced) spans(w.u, w.v);
        w.Step();
      }
    } else if (e.fill) {
      while (w.u >= 0) {
        if (w.d1 >= 0) spans(w.v, w.u);
        w.Step();
      }
    } else if (wide) {
      if (ya == 0) {
        p.Point(x - A, y);
        p.Point(x + A - xa, y);
      }
      w.Step();
      while (w.u > 0) {
        if (w.moved) quad(w.u, w.v);
        w.Step();
      }
      if (xa == 0) {
        p.Point(x, y - w.v);
        p.Point(x, y + w.v - ya);
      }
    } else {
      if (xa == 0) {
        p.Point(x, y - B);
        p.Point(x, y + B - ya);
      }
      w.Step();
      while (w.u > 0) {
        if (w.moved) quad(w.v, w.u);
        w.Step();
      }
      if (ya == 0) {
        p.Point(x - w.v, y);
        p.Point(x + w.v - xa, y);
      }
    }
  }
};

// The row flags of a filled shape, zeroed, freed with the holder.
class RowFlags {
 public:
  explicit RowFlags(int32_t rows)
      : flags_(static_cast<uint8_t*>(
            AllocTrackedMemoryZeroed(static_cast<size_t>(rows), "DxMemImgDrawFunction3", 1357))) {}
  ~RowFlags() {
    if (flags_ != nullptr) FreeTrackedMemory(flags_);
  }
  RowFlags(const RowFlags&) = delete;
  RowFlags& operator=(const RowFlags&) = delete;
  uint8_t* get() const { return flags_; }

 private:
  uint8_t* flags_;
};

// Runs a circle or ellipse: outlines as they are, filled shapes with the row flags of the
// area's rows (none drawn when they cannot be had).
template <template <class> class K, class A>
void Run(A shape, const flat_stage::Stage& s) {
  if (!shape.fill) {
    flat_stage::RunFlat<K>(shape, s);
    return;
  }
  RowFlags flags(shape.canvas.area.bottom);
  if (flags.get() == nullptr) return;
  shape.canvas.row_flags = flags.get();
  flat_stage::RunFlat<K>(shape, s);
}

bool Setup(const MEMIMG* dst, uint32_t colour, flat_stage::Stage* s, Canvas* c) {
  if (!IsMemImgValid(dst) || dst->base->use_palette != 0) return false;
  if (!flat_stage::Prepare(dst, colour, s)) return false;
  *c = Canvas{s->pixels, s->pitch, s->area, nullptr};
  return true;
}

}  // namespace ZiDiv::shape_round

namespace ZiDiv {

void MemImgDrawCircle(MEMIMG* dst, int32_t cx, int32_t cy, int32_t r, uint32_t colour,
                      int32_t fill, int32_t x_adjust, int32_t y_adjust) {
  using namespace shape_round;
  if (r < 0) return;
  flat_stage::Stage s{};
  Canvas c{};
  if (!Setup(dst, colour, &s, &c)) return;
  // A circle whose box misses the area draws nothing. The box runs from cx - r - a to cx + r
  // across and from cy - r - b to cy + r down: an adjustment moves the right-hand (lower) points one back,
  // which for a radius of 0 puts them left of (above) the centre.
  const int64_t a = x_adjust != 0 ? 1 : 0, b = y_adjust != 0 ? 1 : 0;
  if (int64_t{cx} + r < c.area.left || int64_t{cx} - r - a >= c.area.right ||
      int64_t{cy} + r < c.area.top || int64_t{cy} - r - b >= c.area.bottom) {
    return;
  }
  Run<CircleKernel>(Circle{c, cx, cy, r, a, b, fill != 0}, s);
}

void MemImgDrawEllipse(MEMIMG* dst, int32_t x, int32_t y, int32_t rx, int32_t ry,
                       uint32_t colour, int32_t fill, int32_t x_adjust, int32_t y_adjust) {
  using namespace shape_round;
  if (rx == 0 || ry == 0) return;
  // Beyond 32,767 the walk's squares and decisions leave the range it is made for.
  const int64_t a = std::abs(int64_t{rx});
  const int64_t b = std::abs(int64_t{ry});
  if (a > 32767 || b > 32767) return;
  flat_stage::Stage s{};
  Canvas c{};
  if (!Setup(dst, colour, &s, &c)) return;
  Run<EllipseKernel>(Ellipse{c, x, y, a, b, x_adjust != 0 ? 1 : 0, y_adjust != 0 ? 1 : 0, fill != 0}, s);
}

}  // namespace ZiDiv
