#include "media/graphics/far_quad.h"

#include <cmath>

namespace ZiDiv {

namespace far_quad_detail {

// A point while it is cut: its place in extended precision (a corner may lie 2^42 pixels out).
struct Point {
  long double x, y;
};

// Keeps the part of the polygon where `inside` holds; `at` gives the point where an edge
// crosses the border, found from the two ends.
template <typename P, typename Inside, typename Cross>
std::vector<P> CutBy(const std::vector<P>& in, Inside inside, Cross at) {
  std::vector<P> out;
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const P& a = in[i];
    const P& b = in[(i + 1) % n];
    const bool ia = inside(a), ib = inside(b);
    if (ia) out.push_back(a);
    if (ia != ib) out.push_back(at(a, b));
  }
  return out;
}

// The triangle cut to the rectangle [left, right] x [top, bottom].
std::vector<Point> CutToRect(std::vector<Point> p, long double left, long double top,
                             long double right, long double bottom) {
  const auto on_x = [](long double x) {
    return [x](const Point& a, const Point& b) {
      return Point{x, a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y)};
    };
  };
  const auto on_y = [](long double y) {
    return [y](const Point& a, const Point& b) {
      return Point{a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x), y};
    };
  };
  p = CutBy(p, [&](const Point& q) { return q.x >= left; }, on_x(left));
  p = CutBy(p, [&](const Point& q) { return q.x <= right; }, on_x(right));
  p = CutBy(p, [&](const Point& q) { return q.y >= top; }, on_y(top));
  p = CutBy(p, [&](const Point& q) { return q.y <= bottom; }, on_y(bottom));
  return p;
}

}  // namespace far_quad_detail

bool IsFarQuad(const float corners[8]) {
  bool far = false;
  for (int i = 0; i < 8; ++i) {
    if (!std::isfinite(corners[i])) return false;
    far = far || std::fabs(corners[i]) > kFarQuadReach;
  }
  return far;
}

std::vector<std::vector<FarQuadPoint>> CutFarQuad(const int64_t corners[8], int w, int h,
                                                  const IntRect& guard) {
  using far_quad_detail::Point;
  std::vector<std::vector<FarQuadPoint>> pieces;
  // The software renderer's two triangles: top-left, top-right, bottom-left, then top-right,
  // bottom-left, bottom-right.
  static const int kTriangles[2][3] = {{0, 1, 2}, {1, 2, 3}};
  const int64_t tu[4] = {0, w, 0, w}, tv[4] = {0, 0, h, h};
  for (const auto& t : kTriangles) {
    const int64_t x0 = corners[t[0] * 2], y0 = corners[t[0] * 2 + 1];
    const int64_t dx1 = corners[t[1] * 2] - x0, dy1 = corners[t[1] * 2 + 1] - y0;
    const int64_t dx2 = corners[t[2] * 2] - x0, dy2 = corners[t[2] * 2 + 1] - y0;
    // Twice the area, exactly: the corners are within 2^43 of each other.
    const __int128 area = static_cast<__int128>(dx1) * dy2 - static_cast<__int128>(dx2) * dy1;
    if (area == 0) continue;
    std::vector<Point> p{{static_cast<long double>(x0), static_cast<long double>(y0)},
                         {static_cast<long double>(corners[t[1] * 2]), static_cast<long double>(corners[t[1] * 2 + 1])},
                         {static_cast<long double>(corners[t[2] * 2]), static_cast<long double>(corners[t[2] * 2 + 1])}};
    p = far_quad_detail::CutToRect(p, guard.left, guard.top, guard.right, guard.bottom);
    if (p.size() < 3) continue;
    // The plane through the three corners: a point's weights of the second and third corner.
    const long double a = static_cast<long double>(area);
    const long double du1 = static_cast<long double>(tu[t[1]] - tu[t[0]]), du2 = static_cast<long double>(tu[t[2]] - tu[t[0]]);
    const long double dv1 = static_cast<long double>(tv[t[1]] - tv[t[0]]), dv2 = static_cast<long double>(tv[t[2]] - tv[t[0]]);
    std::vector<FarQuadPoint> piece;
    for (const Point& q : p) {
      // The point's offset from the first corner: exact for a point near the draw area.
      const long double qx = q.x - static_cast<long double>(x0), qy = q.y - static_cast<long double>(y0);
      const long double s = (qx * static_cast<long double>(dy2) - qy * static_cast<long double>(dx2)) / a;
      const long double r = (qy * static_cast<long double>(dx1) - qx * static_cast<long double>(dy1)) / a;
      piece.push_back({static_cast<double>(q.x), static_cast<double>(q.y),
                       static_cast<double>(static_cast<long double>(tu[t[0]]) + s * du1 + r * du2),
                       static_cast<double>(static_cast<long double>(tv[t[0]]) + s * dv1 + r * dv2)});
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<FarQuadPoint> CutToTexels(const std::vector<FarQuadPoint>& piece, double u0, double u1,
                                      double v0, double v1) {
  using far_quad_detail::CutBy;
  // The texture position is affine in the place: every coordinate follows the cut alike.
  const auto along = [](double (*key)(const FarQuadPoint&), double k) {
    return [key, k](const FarQuadPoint& a, const FarQuadPoint& b) {
      const double f = (k - key(a)) / (key(b) - key(a));
      return FarQuadPoint{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.u + f * (b.u - a.u),
                          a.v + f * (b.v - a.v)};
    };
  };
  const auto u = [](const FarQuadPoint& p) { return p.u; };
  const auto v = [](const FarQuadPoint& p) { return p.v; };
  std::vector<FarQuadPoint> p = piece;
  p = CutBy(p, [&](const FarQuadPoint& q) { return q.u >= u0; }, along(u, u0));
  p = CutBy(p, [&](const FarQuadPoint& q) { return q.u <= u1; }, along(u, u1));
  p = CutBy(p, [&](const FarQuadPoint& q) { return q.v >= v0; }, along(v, v0));
  p = CutBy(p, [&](const FarQuadPoint& q) { return q.v <= v1; }, along(v, v1));
  return p;
}

}  // namespace ZiDiv
