#include "tests/media/soft/triangle_reference.h"

#include <cmath>
#include <cstdint>

namespace triangle_reference {

namespace triangle_reference_detail {

constexpr int64_t kOne = 262144;

int64_t Part(int64_t v) { return v / kOne; }  // toward zero

struct Corners {
  int64_t X[3], Y[3], U[3], V[3];
  explicit Corners(const ZiDiv::TriangleVertex c[3]) {
    for (int i = 0; i < 3; ++i) {
      X[i] = int64_t{c[i].x} * kOne + kOne / 2;
      Y[i] = int64_t{c[i].y} * kOne + kOne / 2;
      U[i] = int64_t{c[i].u} * kOne;
      V[i] = int64_t{c[i].v} * kOne;
    }
  }
};

struct Line {
  int64_t x, slope, rows;
};

Line Between(int64_t xa, int64_t ya, int64_t xb, int64_t yb) {
  const int64_t rows = Part(yb - ya);
  return {xa, (xb - xa) / rows, rows};
}

// x of a side after k rows: its first edge, then its second.
int64_t SideX(const std::vector<Line>& side, int64_t k) {
  if (side.size() == 2 && k >= side[0].rows) return side[1].x + (k - side[0].rows) * side[1].slope;
  return side[0].x + k * side[0].slope;
}

int LeftmostCorner(const Corners& k) {
  int l = 0;
  for (int i = 1; i < 3; ++i) {
    if (k.X[i] < k.X[l]) l = i;
  }
  return l;
}

}  // namespace triangle_reference_detail

using namespace triangle_reference_detail;

std::vector<Row> Rows(const ZiDiv::TriangleVertex c[3], int64_t top, int64_t bottom) {
  const Corners k(c);
  const int64_t area = (k.X[1] - k.X[0]) / kOne * ((k.Y[2] - k.Y[0]) / kOne) -
                       (k.X[2] - k.X[0]) / kOne * ((k.Y[1] - k.Y[0]) / kOne);
  if (area == 0) return {};
  // Top, middle, bottom by y; ties keep the array order.
  int t = 0, mi = 1, b = 2;
  auto order = [&](int& p, int& q) {
    if (k.Y[p] > k.Y[q]) std::swap(p, q);
  };
  order(t, mi);
  order(t, b);
  order(mi, b);
  std::vector<Line> left, right;
  bool left_restarts = false;
  if (k.Y[t] == k.Y[mi]) {
    const int lt = k.X[t] <= k.X[mi] ? t : mi, rt = lt == t ? mi : t;
    left = {Between(k.X[lt], k.Y[lt], k.X[b], k.Y[b])};
    right = {Between(k.X[rt], k.Y[rt], k.X[b], k.Y[b])};
  } else if (k.Y[mi] == k.Y[b]) {
    const int le = k.X[mi] <= k.X[b] ? mi : b, re = le == mi ? b : mi;
    left = {Between(k.X[t], k.Y[t], k.X[le], k.Y[le])};
    right = {Between(k.X[t], k.Y[t], k.X[re], k.Y[re])};
  } else {
    // The long edge is on the right when it leans further right per row than the upper
    // short edge (compared exactly; the products of far corners need 128 bits).
    const int64_t long_dx = k.X[b] - k.X[t], long_rows = Part(k.Y[b] - k.Y[t]);
    const int64_t short_dx = k.X[mi] - k.X[t], short_rows = Part(k.Y[mi] - k.Y[t]);
    if (static_cast<__int128>(long_dx) * short_rows > static_cast<__int128>(short_dx) * long_rows) {
      right = {Between(k.X[t], k.Y[t], k.X[b], k.Y[b])};
      left = {Between(k.X[t], k.Y[t], k.X[mi], k.Y[mi]),
              Between(k.X[mi], k.Y[mi], k.X[b], k.Y[b])};
      left_restarts = true;
    } else {
      left = {Between(k.X[t], k.Y[t], k.X[b], k.Y[b])};
      right = {Between(k.X[t], k.Y[t], k.X[mi], k.Y[mi]),
               Between(k.X[mi] + 1, k.Y[mi], k.X[b], k.Y[b])};
    }
  }
  std::vector<Row> rows;
  const int64_t height = Part(k.Y[b] - k.Y[t]);
  // Row s of the walk lies on row first + s, or after a restart of the left side on row
  // restart_row + (s - restart_at); only the steps whose rows fall in [top, bottom) are kept,
  // found without walking the others.
  const int64_t restart_at = left_restarts ? left[0].rows : height;
  auto keep = [&](int64_t from, int64_t to, int64_t row_of_from) {
    const int64_t lo = std::max(from, from + (top - row_of_from));
    const int64_t hi = std::min(to, from + (bottom - row_of_from));
    for (int64_t s = lo; s < hi; ++s) {
      rows.push_back({row_of_from + (s - from), Part(SideX(left, s)), Part(SideX(right, s))});
    }
  };
  keep(0, restart_at, Part(k.Y[t]));
  if (left_restarts) keep(restart_at, height, Part(k.Y[mi]));
  return rows;
}

Plane MakePlane(const ZiDiv::TriangleVertex c[3]) {
  const Corners k(c);
  const int l = LeftmostCorner(k);
  const int m = (l + 1) % 3, r = (l + 2) % 3;
  const int64_t dx1 = (k.X[m] - k.X[l]) / kOne, dy1 = (k.Y[m] - k.Y[l]) / kOne;
  const int64_t dx2 = (k.X[r] - k.X[l]) / kOne, dy2 = (k.Y[r] - k.Y[l]) / kOne;
  const int64_t du1 = (k.U[m] - k.U[l]) / kOne, dv1 = (k.V[m] - k.V[l]) / kOne;
  const int64_t du2 = (k.U[r] - k.U[l]) / kOne, dv2 = (k.V[r] - k.V[l]) / kOne;
  const double area = static_cast<double>(dx2 * dy1 - dx1 * dy2);
  // Truncated toward zero; outside the signed 32-bit range the most negative value.
  auto g = [area](int64_t n) -> int64_t {
    const double q = std::trunc(static_cast<double>(n) * 262144.0 / area);
    return q >= -2147483648.0 && q <= 2147483647.0 ? static_cast<int64_t>(q) : INT32_MIN;
  };
  return Plane{k.X[l] / kOne,           k.Y[l] / kOne,           k.U[l], k.V[l],
               g(du2 * dy1 - du1 * dy2), g(du1 * dx2 - du2 * dx1), g(dv2 * dy1 - dv1 * dy2),
               g(dv1 * dx2 - dv2 * dx1)};
}

uint32_t Plane::U(int64_t x, int64_t y) const {
  return static_cast<uint32_t>((x - x_ref) * du_dx + (y - y_ref) * du_dy + u_ref);
}
uint32_t Plane::V(int64_t x, int64_t y) const {
  return static_cast<uint32_t>((x - x_ref) * dv_dx + (y - y_ref) * dv_dy + v_ref);
}

}  // namespace triangle_reference
