#include "media/graphics/shape_walk.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "media/graphics/shape_draw.h"
#include "media/soft/circle_walk.h"

namespace ZiDiv {

ShapeRowRuns::ShapeRowRuns(const IntRect& area, ShapeRunSink sink)
    : area_(area),
      sink_(std::move(sink)),
      done_(static_cast<size_t>(std::max(0, area.bottom - area.top)), 0),
      map_(done_.data()),
      first_row_(area.top) {}

ShapeRowRuns::ShapeRowRuns(const IntRect& area, ShapeRunSink sink, uint8_t* row_map)
    : area_(area), sink_(std::move(sink)), map_(row_map), first_row_(0) {}

void ShapeRowRuns::Add(int y, int left, int right) {
  if (left > right || y < area_.top || y >= area_.bottom || map_[y - first_row_] != 0) return;
  if (right < area_.left || left >= area_.right) return;
  map_[y - first_row_] = 1;
  sink_(y, std::max(left, area_.left), std::min(right, area_.right - 1));
}

void AddShapePoint(const IntRect& area, const ShapePointSink& sink, int64_t x, int64_t y) {
  if (x >= area.left && x < area.right && y >= area.top && y < area.bottom)
    sink(static_cast<int>(x), static_cast<int>(y));
}

void WalkCircleOutline(int cx, int cy, int r, const IntRect& area, const ShapePointSink& sink) {
  const int64_t x0 = cx, y0 = cy, radius = r;
  AddShapePoint(area, sink, x0 - radius, y0);
  AddShapePoint(area, sink, x0 + radius, y0);
  AddShapePoint(area, sink, x0, y0 + radius);
  AddShapePoint(area, sink, x0, y0 - radius);
  if (r < 1) return;
  // The columns whose rows cy ± x or whose columns cx ± x meet the area; the eight points of
  // any other column all lie outside it.
  const int64_t top = area.top, bottom = area.bottom, left = area.left, right = area.right;
  const circle_walk::Walk walk(radius);
  walk.VisitColumns({{{top - y0, bottom - 1 - y0},
                      {y0 - bottom + 1, y0 - top},
                      {left - x0, right - 1 - x0},
                      {x0 - right + 1, x0 - left}}},
                    [&](int64_t x, int64_t y) {
                      const int64_t px[8] = {x0 + x, x0 - x, x0 + x, x0 - x, x0 + y, x0 - y, x0 + y, x0 - y};
                      const int64_t py[8] = {y0 + y, y0 + y, y0 - y, y0 - y, y0 + x, y0 + x, y0 - x, y0 - x};
                      for (int i = 0; i < 8; ++i) AddShapePoint(area, sink, px[i], py[i]);
                    });
}

void WalkCircleFill(int cx, int cy, int r, ShapeRowRuns& runs) {
  if (r < 0) return;
  const IntRect& area = runs.area();
  const int64_t x0 = cx, y0 = cy, radius = r;
  const circle_walk::Walk walk(radius);
  // Ends beyond the area are held one pixel past it, which keeps them in the int range and
  // the run's place against the area unchanged.
  const auto column = [&](int64_t x) {
    return static_cast<int>(std::clamp<int64_t>(x, int64_t{area.left} - 1, area.right));
  };
  for (int64_t y = area.top; y < area.bottom; ++y) {
    // The centre row takes the whole width at column 0, and for radii up to 1 the top and
    // bottom rows their single column; every other row its widest run of the walk.
    int64_t width = y == y0 ? radius : -1;
    if (radius <= 1 && (y == y0 + radius || y == y0 - radius)) width = std::max<int64_t>(width, 0);
    width = std::max({width, walk.WidestAt(y - y0), walk.WidestAt(y0 - y)});
    if (width >= 0) runs.Add(static_cast<int>(y), column(x0 - width), column(x0 + width));
  }
}

namespace shape_walk_detail {

// The oval's walk: the midpoint circle of the larger radius along the major axis, the minor
// offset advanced through an accumulator of the smaller radius.
struct OvalWalk {
  OvalWalk(int rx, int ry) : wide(rx >= ry), R(wide ? rx : ry), r(wide ? ry : rx) {
    T = int64_t{R} * R / r;
    M = R;
    d = 3 - 2 * int64_t{R};
    f = 3 - 4 * int64_t{R};
  }
  // Steps with d below zero that do not advance m only add to the accumulator and to the
  // decisions: they move nothing and leave d below zero, so no walk writes anything between
  // them. A run of them (all but the step that advances m or lifts d to zero) is taken at
  // once, so an oval of very unequal radii costs the sum of its radii in steps, not the ratio
  // of their squares.
  void SkipIdleSteps() {
    if (d >= 0) return;
    const int64_t rise = 4 * m + 2;
    const int64_t before_advance = (T - a + r - 1) / r - 1;
    const int64_t while_below = (-d + rise - 1) / rise - 1;
    const int64_t n = std::min(before_advance, while_below);
    if (n <= 0) return;
    a += n * r;
    d += n * rise;
    f += n * 4 * m;
  }
  void Step() {
    SkipIdleSteps();
    if (d < 0) {
      a += r;
      if (a >= T) {
        ++m;
        a -= T;
      }
      d += 4 * m + 2;
      f += 4 * m;
    } else {
      --M;
      if (f < 0) {
        a += r;
        if (a >= T) {
          ++m;
          a -= T;
        }
        d += 4 * (m - M) + 2;
        f += 4 * (m - M) + 2;
      } else {
        d -= 4 * M;
        f += 2 - 4 * M;
      }
    }
  }
  // The offset of a point `along` the major axis and `across` it, as x and y.
  void At(int64_t along, int64_t across, int* px, int* py) const {
    *px = static_cast<int>(wide ? along : across);
    *py = static_cast<int>(wide ? across : along);
  }
  bool wide;
  int R, r;
  int64_t T, M, m = 0, a = 0, d, f;
};

}  // namespace shape_walk_detail

using shape_walk_detail::OvalWalk;

void WalkOvalOutline(int cx, int cy, int rx, int ry, const IntRect& area, const ShapePointSink& sink) {
  OvalWalk w(rx, ry);
  int px, py;
  const auto point = [&](int64_t along, int64_t across) {
    w.At(along, across, &px, &py);
    AddShapePoint(area, sink, cx + px, cy + py);
  };
  point(-w.R, 0);
  point(w.R, 0);
  do {
    const int64_t old_M = w.M, old_m = w.m;
    w.Step();
    if ((w.M != old_M || w.m != old_m) && w.M > 0)
      for (int sx : {1, -1})
        for (int sy : {1, -1}) point(w.M * sx, w.m * sy);
  } while (w.M > 0);
  point(0, -w.m);
  point(0, w.m);
}

void WalkOvalFill(int cx, int cy, int rx, int ry, ShapeRowRuns& runs) {
  OvalWalk w(rx, ry);
  if (w.wide) {
    runs.Add(cy, cx - w.R, cx + w.R);
    while (w.M >= 0) {
      const int64_t old_m = w.m;
      w.Step();
      if (w.m != old_m) {
        runs.Add(static_cast<int>(cy - w.m), static_cast<int>(cx - w.M), static_cast<int>(cx + w.M));
        runs.Add(static_cast<int>(cy + w.m), static_cast<int>(cx - w.M), static_cast<int>(cx + w.M));
      }
    }
  } else {
    while (w.M >= 0) {
      if (w.d >= 0) {
        runs.Add(static_cast<int>(cy - w.M), static_cast<int>(cx - w.m), static_cast<int>(cx + w.m));
        runs.Add(static_cast<int>(cy + w.M), static_cast<int>(cx - w.m), static_cast<int>(cx + w.m));
      }
      w.Step();
    }
  }
}

void WalkThicknessSpans(const ThicknessSpanRow* rows, const IntRect& area, const ShapeRunSink& sink) {
  const auto run = [&](int y, int start, int end) {
    const int a = std::max(start, area.left), b = std::min(end, area.right - 1);
    if (a <= b) sink(y, a, b);
  };
  for (int y = std::max(area.top, 0); y < area.bottom; ++y) {
    const ThicknessSpanRow& r = rows[y];
    if (r.flags == 0) continue;
    if ((r.flags & 12) != 0 && r.inner_left < r.inner_right) {
      run(y, r.outer_left, r.inner_left);
      run(y, r.inner_right, r.outer_right);
    } else {
      run(y, r.outer_left, r.outer_right);
    }
  }
}

void MoveStraightLineBack(int x1, int y1, int x2, int y2, float xy[4]) {
  if (x1 == x2) {
    const float back = y2 > y1 ? -0.1f : 0.1f;
    xy[1] += back;
    xy[3] += back;
  } else if (y1 == y2) {
    const float back = x2 > x1 ? -0.1f : 0.1f;
    xy[0] += back;
    xy[2] += back;
  }
}

void WalkBoxOutline(int x1, int y1, int x2, int y2, const IntRect& area, const ShapeRectSink& sink) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const float l = static_cast<float>(x1), t = static_cast<float>(y1), r = static_cast<float>(x2),
              b = static_cast<float>(y2);
  // A box one pixel wide has no left column beside its right one, one pixel high no bottom row
  // under its top one: no pixel is drawn twice.
  const float all[4][4] = {{l, t, r, t + 1},
                           {r - 1, t + 1, r, b},
                           {l, t + 1, x2 - x1 > 1 ? l + 1 : l, b},
                           {l + 1, y2 - y1 > 1 ? b - 1 : b, r - 1, b}};
  for (const auto& side : all) {
    const float left = std::max(side[0], static_cast<float>(area.left));
    const float top = std::max(side[1], static_cast<float>(area.top));
    const float right = std::min(side[2], static_cast<float>(area.right));
    const float bottom = std::min(side[3], static_cast<float>(area.bottom));
    if (left < right && top < bottom) sink(left, top, right, bottom);
  }
}

int TriangleShapePoints(int x1, int y1, int x2, int y2, int x3, int y3, int fill, int cull_mode, float xy[12]) {
  const float p[6] = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                      static_cast<float>(y2), static_cast<float>(x3), static_cast<float>(y3)};
  if (fill == 0) {
    const float sides[12] = {p[0], p[1], p[2], p[3], p[2], p[3], p[4], p[5], p[4], p[5], p[0], p[1]};
    std::copy(std::begin(sides), std::end(sides), xy);
    return 6;
  }
  const int64_t cross = int64_t{x2 - x1} * (y3 - y1) - int64_t{x3 - x1} * (y2 - y1);
  const bool swap = (cull_mode == 1 && cross <= 0) || (cull_mode == 2 && cross >= 0);
  const float wound[6] = {p[0], p[1], swap ? p[4] : p[2], swap ? p[5] : p[3], swap ? p[2] : p[4], swap ? p[3] : p[5]};
  std::copy(std::begin(wound), std::end(wound), xy);
  return 3;
}

}  // namespace ZiDiv
