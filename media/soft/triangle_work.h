#pragma once
// What one triangle call hands its row loop, and the tables of row loops. Internal to
// media/soft.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/soft/blit_context.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv::triangle {

// 14.18 fixed point: the integer part is the quotient by 2^18, truncated toward zero also
// for negative values. Corners and edges are held in 64 bits, so that a triangle reaching far
// past the image (a picture zoomed up on four points) keeps its edges; inside the 32-bit
// range every value is the same as 32-bit arithmetic gives.
inline int64_t IntPart(int64_t v) { return v / 262144; }

// One edge of a side: its upper end (14.18), its x step per row and its rows.
struct Edge {
  int64_t x;
  int64_t y;
  int64_t slope;
  int64_t rows;
};

// First and last column (both drawn) of a run of pixels in one row.
struct ColumnRun {
  int32_t first;
  int32_t last;
};

// The pixels the triangles of one shape have drawn so far, row by row: each destination row's
// runs are sorted, and apart by at least one undrawn column.
struct ShapeCoverage {
  std::vector<std::vector<ColumnRun>> rows;  // by destination row
  std::vector<int32_t> touched;              // the rows that hold runs
};

struct Work {
  uint8_t* dst;
  ptrdiff_t dst_pitch;
  IntRect area;             // the draw area clipped to the destination, not empty
  Edge left[2];             // a side of one edge uses slot 1, of two edges slot 0 then 1
  Edge right[2];
  int left_slot;
  int right_slot;
  // The texture plane: u at (x, y) = (x - x_ref) * du_dx + (y - y_ref) * du_dy + u_ref,
  // modulo 2^32, and v alike.
  int32_t x_ref;
  int32_t y_ref;
  uint32_t u_ref;
  uint32_t v_ref;
  uint32_t du_dx;
  uint32_t du_dy;
  uint32_t dv_dx;
  uint32_t dv_dy;
  // A far triangle's plane, exact (den > 0; 0 for a near triangle): the texel column at (x, y)
  // is floor((u_at + (x - x_ref) * u_x + (y - y_ref) * u_y) / den), the row alike with v.
  __int128 den;
  __int128 u_at;
  __int128 v_at;
  __int128 u_x;
  __int128 u_y;
  __int128 v_x;
  __int128 v_y;
  const uint8_t* src;
  ptrdiff_t src_pitch;
  uint32_t src_width;       // the source's size times 2^18
  uint32_t src_height;
  const uint8_t* pat;
  ptrdiff_t pat_pitch;
  uint32_t colour;          // flat triangles: the colour after the brightness
  blit_pixel::Context ctx;
  // A triangle of a shape: the pixels drawn before by the shape, which this one leaves alone;
  // null for a triangle on its own.
  const ShapeCoverage* shape;
};

using RowLoop = void (*)(const Work&);

// Positions within one format's table: (mode index << 5) | palette 16 | alpha 8 |
// pattern 4 | white 2 | transparent 1, as in blit_pixel::ConfigIndex.
inline constexpr size_t kTexturedPerFormat = 7 * 32;

RowLoop TexturedRowLoop16(size_t position);
RowLoop TexturedRowLoop32(size_t position);
// Flat triangles: format 0 or 1 and the mode index (blit_pixel::kModes).
RowLoop FlatRowLoop(int format, int mode_index);

}  // namespace ZiDiv::triangle
