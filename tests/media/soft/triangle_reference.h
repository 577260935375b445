#pragma once
// A plain model of the triangle kernel's geometry for the tests: the rows and column ranges
// a triangle visits, from the closed form of its edges (an edge's x at a row is its start
// plus the rows stepped times its truncated slope, in 64 bits), and the texel coordinates of
// a pixel from the texture plane, evaluated per pixel. A triangle with a corner more than
// 2^14 pixels from the origin has its edges placed exactly on the draw area's first row (the
// `top` given), and each of its pixels takes the texel of the plane through its corners,
// exactly; so does a nearer one zoomed up so far that its stepped plane would drift.
#include <cstdint>
#include <vector>

#include "media/soft/clip_rect.h"
#include "media/soft/mem_img_triangle.h"

namespace triangle_reference {

// One visited row: the row and the integer parts of its left and right edge, not clipped.
struct Row {
  int64_t y;
  int64_t x0;
  int64_t x1;
};

struct Plane {
  int64_t x_ref, y_ref, u_ref, v_ref, du_dx, du_dy, dv_dx, dv_dy;
  // A far triangle: u and v are the whole texels of the plane through `corners`, exactly.
  bool exact = false;
  ZiDiv::WideTriangleVertex corners[3] = {};
  // u and v at a pixel, modulo 2^32 (exact: whole texels, 0xFFFFFFFF outside any source).
  uint32_t U(int64_t x, int64_t y) const;
  uint32_t V(int64_t x, int64_t y) const;
};

// The rows in the order the kernel visits them (a row can come twice), those from `top` to
// `bottom` (exclusive) only; empty for a triangle of no area.
std::vector<Row> Rows(const ZiDiv::TriangleVertex c[3], int64_t top = INT64_MIN / 2,
                      int64_t bottom = INT64_MAX / 2);
std::vector<Row> Rows(const ZiDiv::WideTriangleVertex c[3], int64_t top = INT64_MIN / 2,
                      int64_t bottom = INT64_MAX / 2);
// The plane of a triangle drawn into a draw area (clipped to the destination, not empty).
Plane MakePlane(const ZiDiv::TriangleVertex c[3], const ZiDiv::IntRect& area);
Plane MakePlane(const ZiDiv::WideTriangleVertex c[3], const ZiDiv::IntRect& area);

}  // namespace triangle_reference
