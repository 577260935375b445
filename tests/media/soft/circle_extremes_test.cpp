// Circles at the far ends of their arguments: radii near the top of the int range, centres a
// billion pixels off the image, rows where the walk's two halves meet. Each draws, in the add
// blend with the colour 1, exactly the pixels the midpoint walk gives, as often as it gives
// them. The model here decides each pixel from the walk's own decision in exact 128-bit
// arithmetic (no square roots), and is itself held to the walk written step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_shapes.h"
#include "tests/media/soft/blit_test_support.h"

namespace circle_extremes_test {

using blit_test_support::Image;
using ZiDiv::IntRect;
using Wide = __int128;
using Counts = std::map<std::pair<int, int>, int>;

// The walk of radius r: at column x it holds the largest y >= 0 whose decision before the
// step to x stays below zero, 2(x^2 + y(y - 1) - r^2) + 1 < 0, that is y(y - 1) < r^2 - x^2.
// Found by bisection.
class Rule {
 public:
  explicit Rule(int64_t r) : r_(r) {}

  int64_t YAt(int64_t x) const {
    if (x == 0) return r_;
    const Wide s = Wide{r_} * r_ - Wide{x} * x;
    if (s <= 0) return -1;
    int64_t lo = 0, hi = r_ + 1;  // y = 0 holds, y = r + 1 does not
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (Wide{mid} * (mid - 1) < s ? lo : hi) = mid;
    }
    return lo;
  }
  // The walk goes on to column x while its y there is at least x.
  bool Visits(int64_t x) const { return x >= 1 && YAt(x) >= x; }
  // The last column whose y is t or more, t >= 1 (-1 when none).
  int64_t LastReaching(int64_t t) const {
    if (YAt(1) < t) return YAt(0) >= t ? 0 : -1;
    int64_t lo = 1, hi = r_ + 1;  // y at lo reaches t, at hi does not
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (YAt(mid) >= t ? lo : hi) = mid;
    }
    return lo;
  }

 private:
  int64_t r_;
};

// How often the outline blends pixel (px, py): its points at column 0, then the eight mirrored
// points of every column the walk visits.
int OutlineCount(const Rule& w, int64_t cx, int64_t cy, int64_t r, int64_t a, int64_t b, int64_t px, int64_t py) {
  int n = 0;
  if (b == 0) n += (px == cx - r && py == cy) + (px == cx - a + r && py == cy);
  if (a == 0) n += (px == cx && py == cy - b + r) + (px == cx && py == cy - r);
  // Points (column-side, row at the column): y at the row's column is the pixel's distance.
  const auto by_row = [&](int64_t x, int64_t distance) { return w.Visits(x) && w.YAt(x) == distance; };
  n += by_row(py - cy + b, cx - px) + by_row(py - cy + b, px - cx + a);
  n += by_row(cy - py, cx - px) + by_row(cy - py, px - cx + a);
  // Points (column, row at its y).
  n += by_row(cx - px, py - cy + b) + by_row(px - cx + a, py - cy + b);
  n += by_row(cx - px, cy - py) + by_row(px - cx + a, cy - py);
  return n;
}

// The half-width of the widest span the filled walk gives row offset t (-1 when none): y at
// column t when the walk visits it, and the column at which the walk leaves row t.
int64_t Widest(const Rule& w, int64_t t) {
  if (t < 1) return -1;
  int64_t widest = w.Visits(t) ? w.YAt(t) : -1;
  const int64_t leave = w.LastReaching(t);
  if (leave >= 1 && w.Visits(leave) && w.YAt(leave) == t) widest = std::max(widest, leave);
  return widest;
}

Counts Model(const IntRect& area, int64_t cx, int64_t cy, int64_t r, bool fill, int64_t a, int64_t b) {
  const Rule w(r);
  Counts counts;
  for (int64_t y = area.top; y < area.bottom; ++y) {
    int64_t width = -1;
    if (fill) {
      if (b == 0 && y == cy) width = r;
      if (r <= 1 && (y == cy - b + r || y == cy - r)) width = std::max<int64_t>(width, 0);
      width = std::max({width, Widest(w, y - cy + b), Widest(w, cy - y)});
    }
    for (int64_t x = area.left; x < area.right; ++x) {
      const int n = fill ? (width >= 0 && x >= cx - width && x <= cx - a + width ? 1 : 0)
                         : OutlineCount(w, cx, cy, r, a, b, x, y);
      if (n != 0) counts[{static_cast<int>(x), static_cast<int>(y)}] = n;
    }
  }
  return counts;
}

// The walk step by step, for radii small enough to walk.
Counts Walked(const IntRect& area, int64_t cx, int64_t cy, int64_t r, bool fill, int64_t a, int64_t b) {
  Counts counts;
  std::map<int64_t, bool> marked;
  const auto point = [&](int64_t x, int64_t y) {
    if (x >= area.left && x < area.right && y >= area.top && y < area.bottom) ++counts[{int(x), int(y)}];
  };
  const auto span = [&](int64_t y, int64_t l, int64_t rt) {
    if (rt < l || y < area.top || y >= area.bottom || rt < area.left || l >= area.right || marked[y]) return;
    marked[y] = true;
    for (int64_t x = std::max<int64_t>(l, area.left); x <= std::min<int64_t>(rt, area.right - 1); ++x) point(x, y);
  };
  int64_t d = 3 - 2 * r, y = r;
  if (fill && b == 0) span(cy, cx - y, cx - a + y);
  if (!fill && b == 0) point(cx - y, cy), point(cx - a + y, cy);
  if (!fill && a == 0) point(cx, cy - b + y), point(cx, cy - y);
  if (d >= 0) {
    if (fill) span(cy - b + y, cx, cx - a), span(cy - y, cx, cx - a);
    --y;
    d -= 4 * y;
  }
  d += 6;
  for (int64_t x = 1; y >= 1 && y >= x;) {
    if (fill) {
      span(cy - b + x, cx - y, cx - a + y);
      span(cy - x, cx - y, cx - a + y);
    } else {
      point(cx - y, cy - b + x), point(cx - a + y, cy - b + x), point(cx - y, cy - x), point(cx - a + y, cy - x);
      point(cx - x, cy - b + y), point(cx - a + x, cy - b + y), point(cx - x, cy - y), point(cx - a + x, cy - y);
    }
    if (d >= 0) {
      if (fill) span(cy - b + y, cx - x, cx - a + x), span(cy - y, cx - x, cx - a + x);
      --y;
      d -= 4 * y;
    }
    ++x;
    d += 4 * x + 2;
  }
  return counts;
}

// What the kernel blended into a zeroed 32-bit image in the add blend with the colour 1.
Counts Drawn(const IntRect& area, int32_t cx, int32_t cy, int32_t r, bool fill, int a, int b) {
  blit_test_support::ResetKernelState();
  ZiDiv::SetMemImgBlendMode(2, 255);
  ZiDiv::SetMemImgDrawArea(&area);
  Image img(64, 48, 1);
  img.Fill(0);
  ZiDiv::MemImgDrawCircle(img.get(), cx, cy, r, 1, fill ? 1 : 0, a, b);
  Counts counts;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (img.Get(x, y) != 0) counts[{x, y}] = static_cast<int>(img.Get(x, y));
    }
  }
  return counts;
}

// The model gives what the walk gives, step by step, for small radii about an area of odd
// sizes: centred in it, beside it, larger than it, with and without the adjustments.
TEST(CircleExtremes, TheRuleModelIsTheWalkStepByStep) {
  const IntRect areas[] = {{3, 2, 61, 45}, {0, 0, 17, 9}, {-4, -3, 30, 23}};
  for (const IntRect& area : areas) {
    for (int64_t r = 0; r <= 70; r += (r < 12 ? 1 : 7)) {
      for (const auto& [cx, cy] : {std::pair<int64_t, int64_t>{20, 15}, {-r + 3, 8}, {40, 47 + r - 2}, {5, -30}}) {
        for (int adjust = 0; adjust < 4; ++adjust) {
          for (const bool fill : {false, true}) {
            const int64_t a = adjust & 1, b = adjust >> 1;
            ASSERT_EQ(Model(area, cx, cy, r, fill, a, b), Walked(area, cx, cy, r, fill, a, b))
                << "r " << r << " centre " << int(cx) << "," << int(cy) << " fill " << fill << " adjust " << adjust;
          }
        }
      }
    }
  }
}

// Radii near the top of the int range with their arcs through the area (top, bottom, side,
// and the diagonal where the walk's two halves meet), centres a billion pixels off, and
// circles that only hold the area inside or pass it by: each draws what the model gives, in
// the area alone. The filled circle blends each pixel once, the outline as often as its walk
// lists it.
TEST(CircleExtremes, HugeRadiiAndFarCentresDrawThePixelsOfTheWalk) {
  const IntRect area{3, 2, 61, 45};  // 58 x 43
  // The radius whose circle about (-1e9, -1e9) passes through (31, 23): there the walk is at
  // its last columns.
  const int64_t far = 1000000000;
  const Wide reach = Wide{31 + far} * (31 + far) + Wide{23 + far} * (23 + far);
  int64_t diagonal = 1414213562;
  while (Wide{diagonal + 1} * (diagonal + 1) <= reach) ++diagonal;
  while (Wide{diagonal} * diagonal > reach) --diagonal;
  struct Case {
    const char* what;
    int32_t cx, cy, r;
  } cases[] = {
      {"top arc", 30, INT32_MAX, INT32_MAX - 20},
      {"top arc, odd radius", 31, INT32_MAX - 1, INT32_MAX - 24},
      {"bottom arc", 30, 25 - INT32_MAX, INT32_MAX},
      {"right side", 30 - INT32_MAX, 20, INT32_MAX},
      {"left side", INT32_MAX - 10, 21, INT32_MAX - 40},
      {"diagonal", -1000000000, -1000000000, static_cast<int32_t>(diagonal)},
      {"diagonal, one less", -1000000000, -1000000000, static_cast<int32_t>(diagonal - 1)},
      {"centre a billion above", 30, -1000000000, INT32_MAX},
      {"centre a billion left", -1000000000, 20, INT32_MAX - 1},
      {"corner far away", INT32_MAX, INT32_MIN, INT32_MAX},
      {"from the lowest corner", INT32_MIN, INT32_MIN, INT32_MAX},
      {"passing by", 30, 2000000000, 1999999000},
  };
  for (const Case& c : cases) {
    for (int adjust = 0; adjust < 4; ++adjust) {
      for (const bool fill : {false, true}) {
        const int a = adjust & 1, b = adjust >> 1;
        const Counts want = Model(area, c.cx, c.cy, c.r, fill, a, b);
        ASSERT_EQ(Drawn(area, c.cx, c.cy, c.r, fill, a, b), want)
            << c.what << " fill " << fill << " adjust " << adjust;
        if (std::string(c.what).find("arc") != std::string::npos ||
            std::string(c.what).find("side") != std::string::npos || std::string(c.what) == "diagonal") {
          EXPECT_FALSE(want.empty()) << c.what << " misses the area";
        }
      }
    }
  }
}

}  // namespace circle_extremes_test
