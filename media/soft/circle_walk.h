#pragma once
// The midpoint circle walk of radius r in closed form, so that a circle of any radius costs
// the rows and columns of the area it is drawn into, not its radius.
//
// The walk starts at x = 0, y = r with the decision d = 3 - 2r and, stepping x by one, keeps y
// while d < 0 and lowers it by one otherwise. Its decision at (x, y) is
// 2((x + 1)^2 + y(y - 1) - r^2) + 1, so the y it holds at column x >= 1 is the largest y with
// y(y - 1) < r^2 - x^2, and it visits the columns x >= 1 at which that y is at least x. It
// leaves a row y (lowers y) at the last column whose y is y. All arithmetic here is exact: the
// squares are taken in 128 bits, for radii up to 2^40.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace ZiDiv::circle_walk {

using Wide = __int128;

// floor(sqrt(v)) for 0 <= v < 2^126.
inline int64_t SquareRoot(Wide v) {
  if (v <= 0) return 0;
  auto q = static_cast<int64_t>(std::sqrt(static_cast<long double>(v)));
  while (q > 0 && Wide{q} * q > v) --q;
  while (Wide{q + 1} * (q + 1) <= v) ++q;
  return q;
}

class Walk {
 public:
  explicit Walk(int64_t r) : r_(r), rr_(Wide{r} * r) {
    // The last column: the largest x with x(x - 1) < r^2 - x^2, near r / sqrt(2).
    int64_t x = SquareRoot(rr_ / 2);
    while (2 * Wide{x + 1} * (x + 1) - (x + 1) < rr_) ++x;
    while (x > 0 && !(2 * Wide{x} * x - x < rr_)) --x;
    last_x_ = x;
  }

  int64_t radius() const { return r_; }
  // The last column the walk visits after column 0; 0 when it visits none.
  int64_t last_x() const { return last_x_; }

  // The walk's y at column x (r at column 0); -1 where no y >= 0 is left (x >= r > 0).
  int64_t YAt(int64_t x) const {
    if (x == 0) return r_;
    const Wide s = rr_ - Wide{x} * x;
    if (s <= 0) return -1;
    const int64_t q = SquareRoot(s);
    return Wide{q} * q + q < s ? q + 1 : q;
  }

  // The last column x >= 0 whose y is t or more; -1 when there is none.
  int64_t LastColumnReaching(int64_t t) const {
    const Wide v = rr_ - Wide{t} * t + t;
    return v <= 0 ? -1 : SquareRoot(v - 1);
  }

  // The columns 1 .. last_x whose y is t (t >= 1): first .. last, empty when first > last.
  std::pair<int64_t, int64_t> ColumnsAtRow(int64_t t) const {
    return {std::max<int64_t>(1, LastColumnReaching(t + 1) + 1), std::min(last_x_, LastColumnReaching(t))};
  }

  // The widest half-width the walk's spans give the row offset t >= 1: y at column t when the
  // walk visits column t, and the column at which the walk leaves row t; -1 when neither.
  int64_t WidestAt(int64_t t) const {
    if (t < 1) return -1;
    int64_t widest = t <= last_x_ ? YAt(t) : -1;
    const int64_t leave = LastColumnReaching(t);
    if (leave >= 1 && leave <= last_x_ && LastColumnReaching(t + 1) < leave) widest = std::max(widest, leave);
    return widest;
  }

  // The nearest and the farthest point of the outline on the row offset t >= 0 (counting the
  // four axis points (±r, 0) and (0, ±r)), as distances from the centre column; false when
  // the outline has no point on that row.
  bool RowExtents(int64_t t, int64_t* nearest, int64_t* farthest) const {
    int64_t lo = INT64_MAX, hi = -1;
    const auto take = [&](int64_t e) {
      lo = std::min(lo, e);
      hi = std::max(hi, e);
    };
    if (t == 0) take(r_);
    if (t == r_) take(0);
    if (t >= 1) {
      if (t <= last_x_) take(YAt(t));
      const auto [first, last] = ColumnsAtRow(t);
      if (first <= last) {
        take(first);
        take(last);
      }
    }
    if (hi < 0) return false;
    *nearest = lo;
    *farthest = hi;
    return true;
  }

  // Calls visit(x, y) for every column x from 1 to last_x that lies in one of the windows
  // [first, last], once each, in increasing order: the outline's points of the columns
  // between the windows are known to miss the area and are not walked.
  template <class Visit>
  void VisitColumns(std::array<std::pair<int64_t, int64_t>, 4> windows, Visit&& visit) const {
    for (auto& w : windows) w = {std::max<int64_t>(w.first, 1), std::min(w.second, last_x_)};
    std::sort(windows.begin(), windows.end());
    int64_t next = 1;  // the first column not yet visited
    for (const auto& [first, last] : windows) {
      for (int64_t x = std::max(first, next); x <= last; ++x) visit(x, YAt(x));
      next = std::max(next, last + 1);
    }
  }

 private:
  int64_t r_;
  Wide rr_;
  int64_t last_x_ = 0;
};

}  // namespace ZiDiv::circle_walk
