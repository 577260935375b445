#include "tests/media/soft/triangle_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>

namespace triangle_reference {

namespace triangle_reference_detail {

constexpr int64_t kOne = 262144;

int64_t Part(int64_t v) { return v / kOne; }  // toward zero

struct Corners {
  int64_t X[3], Y[3], U[3], V[3];
  explicit Corners(const ZiDiv::WideTriangleVertex c[3]) {
    for (int i = 0; i < 3; ++i) {
      X[i] = c[i].x * kOne + kOne / 2;
      Y[i] = c[i].y * kOne + kOne / 2;
      U[i] = int64_t{c[i].u} * kOne;
      V[i] = int64_t{c[i].v} * kOne;
    }
  }
};

struct Line {
  int64_t x, slope, rows, end;
};

Line Between(int64_t xa, int64_t ya, int64_t xb, int64_t yb) {
  const int64_t rows = Part(yb - ya);
  return {xa, (xb - xa) / rows, rows, xb};
}

// x of an edge after k rows. Stepped from its upper end; or, when `exact_at` (0 or more) is
// the row count where the walk meets the draw area's first row, from the point of the line
// there (truncated toward the upper end), rows from there on stepped.
int64_t EdgeX(const Line& e, int64_t k, int64_t exact_at) {
  if (exact_at < 0 || exact_at >= e.rows || k < exact_at) return e.x + k * e.slope;
  const int64_t at = e.x + static_cast<int64_t>(static_cast<__int128>(e.end - e.x) * exact_at / e.rows);
  return at + (k - exact_at) * e.slope;
}

// x of a side after s steps of the walk: its first edge, then its second; `exact_step` is the
// walk step on the draw area's first row (-1: none).
int64_t SideX(const std::vector<Line>& side, int64_t s, int64_t exact_step) {
  if (side.size() == 2 && s >= side[0].rows) {
    return EdgeX(side[1], s - side[0].rows, exact_step < 0 ? -1 : exact_step - side[0].rows);
  }
  return EdgeX(side[0], s, exact_step);
}

// Whether every corner lies within 2^14 pixels of the origin (x and y): a nearer triangle
// steps its edges from its corners all the way.
bool Near(const ZiDiv::WideTriangleVertex* c) {
  for (int i = 0; i < 3; ++i) {
    if (std::llabs(c[i].x) > 16384 || std::llabs(c[i].y) > 16384) return false;
  }
  return true;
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

std::vector<Row> Rows(const ZiDiv::WideTriangleVertex c[3], int64_t top, int64_t bottom) {
  const Corners k(c);
  const __int128 area = static_cast<__int128>((k.X[1] - k.X[0]) / kOne) * ((k.Y[2] - k.Y[0]) / kOne) -
                       static_cast<__int128>((k.X[2] - k.X[0]) / kOne) * ((k.Y[1] - k.Y[0]) / kOne);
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
  // A far triangle: the step on row `top` (the walk's rows run from the top corner's row, and
  // after a restart of the left side from the middle corner's row).
  int64_t exact_step = -1;
  if (!Near(c) && Part(k.Y[t]) < top) {
    exact_step = top - Part(k.Y[t]);
    if (left_restarts && exact_step >= left[0].rows) exact_step = left[0].rows + (top - Part(k.Y[mi]));
  }
  auto keep = [&](int64_t from, int64_t to, int64_t row_of_from) {
    const int64_t lo = std::max(from, from + (top - row_of_from));
    const int64_t hi = std::min(to, from + (bottom - row_of_from));
    for (int64_t s = lo; s < hi; ++s) {
      rows.push_back({row_of_from + (s - from), Part(SideX(left, s, exact_step)),
                      Part(SideX(right, s, exact_step))});
    }
  };
  keep(0, restart_at, Part(k.Y[t]));
  if (left_restarts) keep(restart_at, height, Part(k.Y[mi]));
  return rows;
}

Plane MakePlane(const ZiDiv::WideTriangleVertex c[3], const ZiDiv::IntRect& area_rect) {
  const Corners k(c);
  const int l = LeftmostCorner(k);
  const int m = (l + 1) % 3, r = (l + 2) % 3;
  const int64_t dx1 = (k.X[m] - k.X[l]) / kOne, dy1 = (k.Y[m] - k.Y[l]) / kOne;
  const int64_t dx2 = (k.X[r] - k.X[l]) / kOne, dy2 = (k.Y[r] - k.Y[l]) / kOne;
  const int64_t du1 = (k.U[m] - k.U[l]) / kOne, dv1 = (k.V[m] - k.V[l]) / kOne;
  const int64_t du2 = (k.U[r] - k.U[l]) / kOne, dv2 = (k.V[r] - k.V[l]) / kOne;
  const __int128 area = static_cast<__int128>(dx2) * dy1 - static_cast<__int128>(dx1) * dy2;
  const int64_t nu_x = du2 * dy1 - du1 * dy2, nu_y = du1 * dx2 - du2 * dx1;
  const int64_t nv_x = dv2 * dy1 - dv1 * dy2, nv_y = dv1 * dx2 - dv2 * dx1;
  const int64_t x_corner = k.X[l] / kOne, y_corner = k.Y[l] / kOne;
  if (Near(c)) {
    const double a = static_cast<double>(area);
    // Truncated toward zero; outside the signed 32-bit range the most negative value.
    auto g = [a](int64_t n) -> int64_t {
      const double q = std::trunc(static_cast<double>(n) * 262144.0 / a);
      return q >= -2147483648.0 && q <= 2147483647.0 ? static_cast<int64_t>(q) : INT32_MIN;
    };
    const Plane stepped{x_corner, y_corner, k.U[l], k.V[l], g(nu_x), g(nu_y), g(nv_x), g(nv_y)};
    // The steps are kept unless they could move a texel's edge by 1/16 of a pixel: the error
    // of u (v) is below one unit a pixel from the corner, D pixels at the farthest.
    const int64_t d = std::max(std::llabs(area_rect.left - x_corner), std::llabs(area_rect.right - 1 - x_corner)) +
                      std::max(std::llabs(area_rect.top - y_corner), std::llabs(area_rect.bottom - 1 - y_corner));
    const int64_t gu = std::max(std::llabs(stepped.du_dx), std::llabs(stepped.du_dy));
    const int64_t gv = std::max(std::llabs(stepped.dv_dx), std::llabs(stepped.dv_dy));
    if (!((gu != 0 && 16 * d >= gu) || (gv != 0 && 16 * d >= gv))) return stepped;
  }
  // Far: the texel of each pixel from the plane through the three corners, exactly.
  Plane p{};
  p.exact = true;
  for (int i = 0; i < 3; ++i) p.corners[i] = c[i];
  return p;
}

std::array<ZiDiv::WideTriangleVertex, 3> Widen(const ZiDiv::TriangleVertex c[3]) {
  std::array<ZiDiv::WideTriangleVertex, 3> w{};
  for (int i = 0; i < 3; ++i) w[static_cast<size_t>(i)] = {c[i].x, c[i].y, c[i].u, c[i].v};
  return w;
}

std::vector<Row> Rows(const ZiDiv::TriangleVertex c[3], int64_t top, int64_t bottom) {
  return Rows(Widen(c).data(), top, bottom);
}

Plane MakePlane(const ZiDiv::TriangleVertex c[3], const ZiDiv::IntRect& area) {
  return MakePlane(Widen(c).data(), area);
}

// The texel coordinate of the plane through the corners at pixel (x, y), by Cramer's rule
// over the corners in their given order: floor of det(u) / det, as 14.18 (whole texels), or
// 0xFFFFFFFF when it lies outside 0..2^13.
uint32_t ExactTexel(const ZiDiv::WideTriangleVertex* c, int64_t x, int64_t y, bool want_u) {
  using W = __int128;
  const W ax = c[1].x - c[0].x, ay = c[1].y - c[0].y, bx = c[2].x - c[0].x, by = c[2].y - c[0].y;
  const W px = x - c[0].x, py = y - c[0].y;
  const W det = ax * by - ay * bx;
  // (x, y) = c0 + s * a + t * b; the coordinate is t0 + s * (t1 - t0) + t * (t2 - t0).
  const W s_num = px * by - py * bx, t_num = ax * py - ay * px;
  const W q0 = want_u ? c[0].u : c[0].v, q1 = want_u ? c[1].u : c[1].v, q2 = want_u ? c[2].u : c[2].v;
  W num = q0 * det + s_num * (q1 - q0) + t_num * (q2 - q0), den = det;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  W t = num / den;
  if (num % den != 0 && num < 0) --t;
  return t >= 0 && t < 8192 ? static_cast<uint32_t>(t) << 18 : 0xFFFFFFFFu;
}

uint32_t Plane::U(int64_t x, int64_t y) const {
  if (exact) return ExactTexel(corners, x, y, true);
  return static_cast<uint32_t>((x - x_ref) * du_dx + (y - y_ref) * du_dy + u_ref);
}
uint32_t Plane::V(int64_t x, int64_t y) const {
  if (exact) return ExactTexel(corners, x, y, false);
  return static_cast<uint32_t>((x - x_ref) * dv_dx + (y - y_ref) * dv_dy + v_ref);
}

}  // namespace triangle_reference
