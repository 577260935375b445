#pragma once
// A model of the midpoint circle walk for any radius in the int range: each row's points are
// decided from the walk's decision in exact 128-bit arithmetic (bisection, no square roots).
// From it: a ring's span table, a circle outline's points with how often each is listed, and
// a fill's run per row, all cut to a draw area.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/graphics/shape_draw.h"
#include "media/soft/clip_rect.h"

namespace circle_walk_model {

using ZiDiv::IntRect;
using ZiDiv::ThicknessSpanRow;
using Wide = __int128;

// The midpoint walk of radius r: at column x the largest y >= 0 with y(y - 1) < r^2 - x^2
// (its decision before the step to x below zero); it goes on while y >= x.
class Rule {
 public:
  explicit Rule(int64_t r) : r_(r) {
    int64_t lo = 0, hi = r + 1;  // the last column visited (0: none), found by bisection
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (Visits(mid) ? lo : hi) = mid;
    }
    last_ = lo;
  }
  int64_t YAt(int64_t x) const {
    if (x == 0) return r_;
    const Wide s = Wide{r_} * r_ - Wide{x} * x;
    if (s <= 0) return -1;
    int64_t lo = 0, hi = r_ + 1;
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (Wide{mid} * (mid - 1) < s ? lo : hi) = mid;
    }
    return lo;
  }
  bool Visits(int64_t x) const { return x >= 1 && YAt(x) >= x; }
  int64_t last() const { return last_; }
  // The last column x >= 0 whose y is t or more (-1 when none).
  int64_t LastReaching(int64_t t) const {
    if (YAt(0) < t) return -1;
    int64_t lo = 0, hi = r_ + 1;
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (YAt(mid) >= t ? lo : hi) = mid;
    }
    return lo;
  }
  // The nearest and farthest point of the outline (its four axis points and the eight mirrored
  // points of each column visited) on row offset t >= 0.
  std::optional<std::pair<int64_t, int64_t>> Row(int64_t t) const {
    std::vector<int64_t> e;
    if (t == 0) e.push_back(r_);
    if (t == r_) e.push_back(0);
    if (t >= 1 && Visits(t)) e.push_back(YAt(t));
    if (t >= 1) {
      const int64_t first = std::max<int64_t>(1, LastReaching(t + 1) + 1), last = std::min(last_, LastReaching(t));
      if (first <= last) e.push_back(first), e.push_back(last);
    }
    if (e.empty()) return std::nullopt;
    return std::pair{*std::min_element(e.begin(), e.end()), *std::max_element(e.begin(), e.end())};
  }

 private:
  int64_t r_;
  int64_t last_ = 0;
};

// The span table the model gives: the update rules keep the farthest outer point and the
// nearest inner one; columns are held one pixel beyond the area on each side.
inline std::vector<ThicknessSpanRow> ModelSpans(const IntRect& area, int64_t cx, int64_t cy, int64_t r, int64_t t) {
  std::vector<ThicknessSpanRow> rows(static_cast<size_t>(area.bottom));
  const int64_t outer = r + t / 2, inner = r - t / 2 + (t % 2 == 0 ? 1 : 0);
  const auto column = [&](int64_t x) { return static_cast<int16_t>(std::clamp<int64_t>(x, area.left - 1, area.right)); };
  const Rule out(outer), in(inner >= 0 ? inner : 0);
  for (int64_t y = area.top; y < area.bottom; ++y) {
    ThicknessSpanRow& row = rows[static_cast<size_t>(y)];
    const int64_t dy = y >= cy ? y - cy : cy - y;
    if (const auto e = out.Row(dy)) {
      row.outer_left = column(cx - e->second);
      row.outer_right = column(cx + e->second);
      row.flags |= 3;
    }
    if (inner >= 0) {
      if (const auto e = in.Row(dy)) {
        row.inner_left = column(cx - e->first);
        row.inner_right = column(cx + e->first);
        row.flags |= 12;
      }
    }
  }
  return rows;
}

// The device walks of a circle of radius r: outline points as often as they are listed, and
// each fill row's run (the widest the walk gives it).
using PointCounts = std::map<std::pair<int, int>, int>;

inline PointCounts ModelOutline(const IntRect& area, int64_t cx, int64_t cy, int64_t r) {
  const Rule w(r);
  PointCounts counts;
  const auto at = [&](int64_t x, int64_t distance) { return w.Visits(x) && w.YAt(x) == distance; };
  for (int64_t y = area.top; y < area.bottom; ++y) {
    for (int64_t x = area.left; x < area.right; ++x) {
      int n = (x == cx - r && y == cy) + (x == cx + r && y == cy) + (x == cx && y == cy + r) + (x == cx && y == cy - r);
      for (const int64_t column : {x - cx, cx - x}) {
        for (const int64_t row : {y - cy, cy - y}) n += at(column, row) + at(row, column);
      }
      if (n != 0) counts[{static_cast<int>(x), static_cast<int>(y)}] = n;
    }
  }
  return counts;
}

inline std::map<int, std::pair<int, int>> ModelFill(const IntRect& area, int64_t cx, int64_t cy, int64_t r) {
  const Rule w(r);
  std::map<int, std::pair<int, int>> runs;
  const auto widest = [&](int64_t t) -> int64_t {
    if (t < 1) return -1;
    int64_t best = w.Visits(t) ? w.YAt(t) : -1;
    const int64_t leave = w.LastReaching(t);
    if (leave >= 1 && w.Visits(leave) && w.YAt(leave) == t) best = std::max(best, leave);
    return best;
  };
  for (int64_t y = area.top; y < area.bottom; ++y) {
    int64_t width = y == cy ? r : -1;
    if (r <= 1 && (y == cy + r || y == cy - r)) width = std::max<int64_t>(width, 0);
    width = std::max({width, widest(y - cy), widest(cy - y)});
    if (width < 0 || cx + width < area.left || cx - width >= area.right) continue;
    runs[static_cast<int>(y)] = {static_cast<int>(std::max<int64_t>(cx - width, area.left)),
                                 static_cast<int>(std::min<int64_t>(cx + width, area.right - 1))};
  }
  return runs;
}

// Whether pixel (x, y) of a ring drawn from `spans` is lit: one segment from outer left to outer
// right, or two beside an open inner span, inside the area.
inline bool SpanLit(const std::vector<ThicknessSpanRow>& spans, const IntRect& area, int x, int y) {
  if (y < area.top || y >= area.bottom || x < area.left || x >= area.right) return false;
  const ThicknessSpanRow& s = spans[static_cast<size_t>(y)];
  if (s.flags == 0) return false;
  if ((s.flags & 12) != 0 && s.inner_left < s.inner_right)
    return (x >= s.outer_left && x <= s.inner_left) || (x >= s.inner_right && x <= s.outer_right);
  return x >= s.outer_left && x <= s.outer_right;
}

// The radius whose circle about (-1e9, -1e9) passes through (33, 25), where the walk is at
// its last columns.
inline int32_t DiagonalRadius() {
  const int64_t far = 1000000000;
  const Wide reach = Wide{33 + far} * (33 + far) + Wide{25 + far} * (25 + far);
  int64_t r = 1414213562;
  while (Wide{r + 1} * (r + 1) <= reach) ++r;
  while (Wide{r} * r > reach) --r;
  return static_cast<int32_t>(r);
}

// The forms a huge-radius case is drawn in.
enum class Form { kOutline, kFill, kRing };

struct HugeCase {
  std::string what;
  Form form;
  int32_t cx, cy, r, thickness;
  bool inside;  // the area lies wholly inside the circle, far from its edge
};

// Circles, rings and outlines of radii past 32,767 and up to the top of the int range about
// centres far off, each crossing the area (3, 2, 62, 45) of a 96 x 64 screen, or holding it
// inside.
inline std::vector<HugeCase> HugeCases() {
  const int32_t diagonal = DiagonalRadius();
  struct Where {
    const char* what;
    int32_t cx, cy, r;
    bool inside;
  } const wheres[] = {
      {"just past 32767, bottom arc", 41, 30 - 32768, 32768, false},
      {"just past 32767, left side", 33 + 32769, 21, 32769, false},
      {"top arc", 30, INT32_MAX, INT32_MAX - 20, false},
      {"bottom arc", 29, 25 - INT32_MAX, INT32_MAX - 6, false},
      {"right side", 30 - INT32_MAX, 20, INT32_MAX, false},
      {"left side", INT32_MAX, 21, INT32_MAX - 25, false},
      {"diagonal", -1000000000, -1000000000, diagonal, false},
      {"centre a billion above", 30, -1000000000, INT32_MAX, true},
  };
  std::vector<HugeCase> cases;
  for (const Where& w : wheres) {
    cases.push_back({std::string(w.what) + ", outline", Form::kOutline, w.cx, w.cy, w.r, 1, w.inside});
    cases.push_back({std::string(w.what) + ", filled", Form::kFill, w.cx, w.cy, w.r, 1, w.inside});
    cases.push_back({std::string(w.what) + ", ring of 5", Form::kRing, w.cx, w.cy, w.r, 5, w.inside});
    cases.push_back({std::string(w.what) + ", ring of 4", Form::kRing, w.cx, w.cy, w.r, 4, w.inside});
  }
  cases.push_back({"top arc, thickest ring", Form::kRing, 30, INT32_MAX, INT32_MAX, INT32_MAX, false});
  cases.push_back(
      {"ring thick past the int range", Form::kRing, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX - 1, false});
  return cases;
}

// Whether the model lights each pixel of a screen `width` wide and `height` tall, row by row,
// when the case is drawn in `area`.
inline std::vector<bool> ModelPicture(const HugeCase& c, const IntRect& area, int width, int height) {
  std::vector<bool> lit(static_cast<size_t>(width) * height, false);
  const auto set = [&](int x, int y) { lit[static_cast<size_t>(y) * width + x] = true; };
  if (c.form == Form::kOutline) {
    for (const auto& [p, n] : ModelOutline(area, c.cx, c.cy, c.r)) set(p.first, p.second);
  } else if (c.form == Form::kFill) {
    for (const auto& [y, run] : ModelFill(area, c.cx, c.cy, c.r))
      for (int x = run.first; x <= run.second; ++x) set(x, y);
  } else {
    const auto spans = ModelSpans(area, c.cx, c.cy, c.r, c.thickness);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (SpanLit(spans, area, x, y)) set(x, y);
  }
  return lit;
}

}  // namespace circle_walk_model
