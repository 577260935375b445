#include "media/soft/mem_img_triangle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "media/core/memory_arith.h"
#include "media/soft/blit_pixel.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw_shared.h"
#include "media/soft/triangle_rows.h"
#include "media/soft/triangle_work.h"

namespace ZiDiv::mem_img_triangle_detail {

using triangle::ColumnRun;
using triangle::Edge;
using triangle::IntPart;
using triangle::ShapeCoverage;
using triangle::Work;

// Texel coordinates convert to 14.18 exactly from -8,192 to 8,191, and the texture plane's
// 32-bit stepping stays exact while they lie less than 8,192 apart; sources of up to 8,192
// texels each way.
constexpr int32_t kTexelLow = -8192;
constexpr int32_t kTexelHigh = 8191;
constexpr int32_t kMaxTexelSpread = 8191;
constexpr int32_t kMaxSource = 8192;
// Corners are held in 64 bits, 14.18 inside; products of their differences in 128 bits. Past
// 2^42 pixels from the origin a corner draws nothing.
constexpr int64_t kCornerLimit = int64_t{1} << 42;
// A triangle whose corners all lie within 2^14 pixels of the origin walks its edges from its
// top corner and takes its texture plane from its leftmost corner, stepping truncated slopes
// and gradients (unless those steps drift, StepsDrift below). Any farther, those steps would
// carry their truncation across the distance to the draw area (a pixel per 2^18 rows stepped,
// a texel per 2^18 columns): the edges start on the draw area's first row, placed there
// exactly from the corners, and each pixel takes the texel the plane through the corners
// gives it exactly.
constexpr int64_t kNearLimit = int64_t{1} << 14;

using Wide = __int128;

bool TexelsInRange(const WideTriangleVertex* c, int32_t WideTriangleVertex::*field) {
  int32_t lo = c[0].*field, hi = lo;
  for (int i = 0; i < 3; ++i) {
    const int32_t v = c[i].*field;
    if (v < kTexelLow || v > kTexelHigh) return false;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return int64_t{hi} - lo <= kMaxTexelSpread;
}

// Whether every corner lies within `limit` pixels of the origin, in x and in y.
bool CornersWithin(const WideTriangleVertex* c, int64_t limit) {
  for (int i = 0; i < 3; ++i) {
    if (c[i].x < -limit || c[i].x > limit || c[i].y < -limit || c[i].y > limit) return false;
  }
  return true;
}

// Whether the texture plane stepped from its corner could move the edge between two texels by
// 1/16 of a pixel or more inside the draw area: each truncated gradient is off by less than one
// 14.18 unit a pixel, so u (v) is off by less than D units, D the farthest the area's pixels lie
// from the corner in x plus in y, and an edge of u moves by that over u's largest gradient. A
// picture drawn at its size moves no edge by 1/16 of a pixel before D reaches 16,384 pixels;
// one zoomed up 500 times does 33 pixels from its corner.
bool StepsDrift(const Work& w) {
  const int64_t dx = std::max(std::abs(int64_t{w.area.left} - w.x_ref),
                              std::abs(int64_t{w.area.right} - 1 - w.x_ref));
  const int64_t dy = std::max(std::abs(int64_t{w.area.top} - w.y_ref),
                              std::abs(int64_t{w.area.bottom} - 1 - w.y_ref));
  const int64_t d = dx + dy;
  auto moves = [d](uint32_t along_x, uint32_t along_y) {
    const int64_t g = std::max(std::abs(int64_t{static_cast<int32_t>(along_x)}),
                               std::abs(int64_t{static_cast<int32_t>(along_y)}));
    return g != 0 && d * 16 >= g;
  };
  return moves(w.du_dx, w.du_dy) || moves(w.dv_dx, w.dv_dy);
}

// The blend mode a call runs after the parameter tests (mode 1 at full strength is the plain
// store), as its position in the tables; -1 draws nothing.
int ModeIndex(int mode, int param) {
  if ((mode == 1 || mode == 2 || mode == 3) && param == 0) return -1;
  if (mode == 1 && param == 255) mode = 0;
  return blit_pixel::ModeIndex(mode);
}

// An edge from corner a down to corner b.
Edge MakeEdge(int64_t xa, int64_t ya, int64_t xb, int64_t yb) {
  const int64_t rows = IntPart(yb - ya);
  return Edge{xa, ya, (xb - xa) / rows, rows};
}

// An edge with its far end, so that it can be moved down exactly.
struct EdgeLine {
  Edge edge;
  int64_t xb;
};

EdgeLine MakeLine(int64_t xa, int64_t ya, int64_t xb, int64_t yb) {
  return EdgeLine{MakeEdge(xa, ya, xb, yb), xb};
}

// The edge `k` rows further down (0 <= k < its rows), starting on walk row `row`: its x there
// is the point of the line between its ends, truncated toward its upper end as its slope is,
// not k truncated slopes added up.
Edge Advanced(const EdgeLine& line, int64_t k, int64_t row) {
  const Edge& e = line.edge;
  const int64_t x = e.x + static_cast<int64_t>(Wide{line.xb - e.x} * k / e.rows);
  return Edge{x, row * 262144 + 131072, e.slope, e.rows - k};
}

// The flat colour scaled by the brightness, channel by channel in its own width; a 32-bit
// colour keeps its fourth byte.
uint32_t ScaledColour(uint32_t colour, int format, const blit_pixel::Context& c) {
  if (IsWhiteBrightness(MemImgDrawBrightness)) return format == 0 ? colour & 0xFFFFu : colour;
  if (format == 0) {
    const uint32_t v = colour & 0xFFFFu;
    return static_cast<uint32_t>(c.mul_red[v >> 11]) << 11 |
           static_cast<uint32_t>(c.mul_green[(v >> 5) & 63]) << 5 |
           static_cast<uint32_t>(c.mul_blue[v & 31]);
  }
  return (colour & 0xFF000000u) | static_cast<uint32_t>(c.mul_red[(colour >> 16) & 255]) << 16 |
         static_cast<uint32_t>(c.mul_green[(colour >> 8) & 255]) << 8 |
         static_cast<uint32_t>(c.mul_blue[colour & 255]);
}

// Moves the walk of `w` down to row `t` (the draw area's first row), when it begins above it,
// with every edge placed there exactly. The walk's rows are those of its top corner's row on,
// and after the left side's change of edge those of the middle corner's row on. False when
// the triangle ends above row t.
bool StartAtRow(Work* w, const EdgeLine left[2], const EdgeLine right[2], int64_t t) {
  const int64_t y0 = IntPart(w->left[w->left_slot].y);
  if (y0 >= t) return true;
  int64_t steps = t - y0;  // walk steps to row t
  int64_t left_row_steps = steps;  // of them, those the left side's current edge takes
  if (w->left_slot == 0 && steps >= left[0].edge.rows) {
    // Past the middle corner the left side restarts on that corner's row.
    left_row_steps = t - IntPart(left[1].edge.y);
    steps = left[0].edge.rows + left_row_steps;
  }
  auto advance = [t](Edge slot[2], const EdgeLine lines[2], int* slot_index, int64_t k) {
    if (*slot_index == 0) {
      if (k < lines[0].edge.rows) {
        slot[0] = Advanced(lines[0], k, t);
        return true;
      }
      k -= lines[0].edge.rows;
      *slot_index = 1;
    }
    if (k >= lines[1].edge.rows) return false;
    slot[1] = Advanced(lines[1], k, t);
    return true;
  };
  if (w->left_slot == 0 && left_row_steps != steps) {
    // The left side is on its lower edge from its first row there.
    w->left_slot = 1;
    if (left_row_steps >= left[1].edge.rows) return false;
    w->left[1] = Advanced(left[1], left_row_steps, t);
  } else if (!advance(w->left, left, &w->left_slot, steps)) {
    return false;
  }
  return advance(w->right, right, &w->right_slot, steps);
}

// The set-up of one call: false when the call draws nothing, else its work and the row loop
// that draws it.
bool SetUpTriangle(MEMIMG* dst, const MEMIMG* src, const WideTriangleVertex* corners,
                   int transparent, const MEMIMG* pattern, uint32_t colour, Work* out,
                   triangle::RowLoop* loop) {
  using mem_img_draw_detail::BlendParam;
  if (corners == nullptr) return false;
  if (src != nullptr) {
    if (!mem_img_draw_detail::CanDraw(dst, src, pattern)) return false;
    if (src->width > kMaxSource || src->height > kMaxSource) return false;
    if (!TexelsInRange(corners, &WideTriangleVertex::u) ||
        !TexelsInRange(corners, &WideTriangleVertex::v))
      return false;
    if (src->base->use_color_key == 0) transparent = 0;
  } else {
    if (!IsMemImgValid(dst)) return false;
    const MemImgBase* db = dst->base;
    if ((db->format != 0 && db->format != 1) || db->use_palette || db->use_alpha) return false;
    pattern = nullptr;
    transparent = 0;
  }
  if (!CornersWithin(corners, kCornerLimit)) return false;
  const bool near = CornersWithin(corners, kNearLimit);
  const int format = dst->base->format;
  const int mode_index = ModeIndex(MemImgBlendMode, BlendParam());
  if (mode_index < 0) return false;

  Work w{};
  w.area = MemImgDrawArea;
  mem_img_draw_detail::ClipToTarget(&w.area, dst);
  if (w.area.right == w.area.left || w.area.bottom == w.area.top) return false;

  // Corners at pixel centres.
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = corners[i].x * 262144 + 131072;
    Y[i] = corners[i].y * 262144 + 131072;
  }
  // The x order L, M, R and the y order T, Mi, B, sorted together in one exchange pass;
  // of two corners with the same x the earlier stays first.
  int xo[3] = {0, 1, 2}, yo[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (X[xo[i]] > X[xo[j]]) std::swap(xo[i], xo[j]);
      if (Y[yo[i]] > Y[yo[j]]) std::swap(yo[i], yo[j]);
    }
  }
  const int L = xo[0], M = xo[1], R = xo[2];
  const int64_t dx1 = IntPart(X[M] - X[L]), dy1 = IntPart(Y[M] - Y[L]);
  const int64_t dx2 = IntPart(X[R] - X[L]), dy2 = IntPart(Y[R] - Y[L]);
  const Wide area = Wide{dx2} * dy1 - Wide{dx1} * dy2;
  if (area == 0) return false;

  EdgeLine left[2] = {}, right[2] = {};
  const int T = yo[0], Mi = yo[1], B = yo[2];
  if (Y[T] == Y[Mi]) {
    // Flat top: both sides one edge, from the top corners down to the bottom one.
    const bool t_left = X[T] <= X[Mi];
    const int lt = t_left ? T : Mi, rt = t_left ? Mi : T;
    left[1] = MakeLine(X[lt], Y[lt], X[B], Y[B]);
    right[1] = MakeLine(X[rt], Y[rt], X[B], Y[B]);
    w.left_slot = w.right_slot = 1;
  } else if (Y[Mi] == Y[B]) {
    // Flat bottom: both sides one edge, from the top corner to the bottom ones.
    const bool mi_left = X[Mi] <= X[B];
    const int le = mi_left ? Mi : B, re = mi_left ? B : Mi;
    left[1] = MakeLine(X[T], Y[T], X[le], Y[le]);
    right[1] = MakeLine(X[T], Y[T], X[re], Y[re]);
    w.left_slot = w.right_slot = 1;
  } else {
    const double long_step =
        static_cast<double>(X[B] - X[T]) / static_cast<double>(IntPart(Y[B] - Y[T]));
    const double short_step =
        static_cast<double>(X[Mi] - X[T]) / static_cast<double>(IntPart(Y[Mi] - Y[T]));
    if (long_step > short_step) {
      // The middle corner is on the left.
      right[1] = MakeLine(X[T], Y[T], X[B], Y[B]);
      left[0] = MakeLine(X[T], Y[T], X[Mi], Y[Mi]);
      left[1] = MakeLine(X[Mi], Y[Mi], X[B], Y[B]);
      w.left_slot = 0;
      w.right_slot = 1;
    } else {
      // The middle corner is on the right; its lower edge starts one unit right of it.
      left[1] = MakeLine(X[T], Y[T], X[B], Y[B]);
      right[0] = MakeLine(X[T], Y[T], X[Mi], Y[Mi]);
      right[1] = MakeLine(X[Mi] + 1, Y[Mi], X[B], Y[B]);
      w.left_slot = 1;
      w.right_slot = 0;
    }
  }
  for (int i = 0; i < 2; ++i) {
    w.left[i] = left[i].edge;
    w.right[i] = right[i].edge;
  }
  if (!near && !StartAtRow(&w, left, right, w.area.top)) return false;

  w.dst = dst->pixels;
  w.dst_pitch = dst->base->pitch;
  w.ctx = mem_img_draw_detail::MakeContext(src);

  if (src == nullptr) {
    w.colour = ScaledColour(colour, format, w.ctx);
    *loop = triangle::FlatRowLoop(format, mode_index);
    *out = w;
    return true;
  }

  // The texture plane from corner L, texel coordinates without offset: four gradients in
  // 14.18 texels per pixel.
  int32_t U[3], V[3];
  for (int i = 0; i < 3; ++i) {
    U[i] = corners[i].u * 262144;
    V[i] = corners[i].v * 262144;
  }
  const int64_t du1 = IntPart(U[M] - U[L]), dv1 = IntPart(V[M] - V[L]);
  const int64_t du2 = IntPart(U[R] - U[L]), dv2 = IntPart(V[R] - V[L]);
  // Texels times pixels: the plane's gradients times its area.
  const int64_t nu_x = du2 * dy1 - du1 * dy2, nu_y = du1 * dx2 - du2 * dx1;
  const int64_t nv_x = dv2 * dy1 - dv1 * dy2, nv_y = dv1 * dx2 - dv2 * dx1;
  if (near) {
    const double a = static_cast<double>(area);
    auto gradient = [a](int64_t numerator) {
      return static_cast<uint32_t>(
          TruncateDoubleToInt(static_cast<double>(numerator) * 262144.0 / a));
    };
    w.du_dx = gradient(nu_x);
    w.du_dy = gradient(nu_y);
    w.dv_dx = gradient(nv_x);
    w.dv_dy = gradient(nv_y);
    w.x_ref = static_cast<int32_t>(IntPart(X[L]));
    w.y_ref = static_cast<int32_t>(IntPart(Y[L]));
    w.u_ref = static_cast<uint32_t>(U[L]);
    w.v_ref = static_cast<uint32_t>(V[L]);
  }
  if (!near || StepsDrift(w)) {
    // Far, or zoomed up so far that the stepped plane would move a texel's edge: each pixel
    // takes the texel of the plane through the corners, exactly, its numerators counted from
    // the draw area's top-left pixel over the area's magnitude.
    const Wide sign = area < 0 ? -1 : 1;
    const int64_t xl = corners[L].x, yl = corners[L].y;
    w.den = area * sign;
    w.x_ref = w.area.left;
    w.y_ref = w.area.top;
    w.u_x = nu_x * static_cast<int64_t>(sign);
    w.u_y = nu_y * static_cast<int64_t>(sign);
    w.v_x = nv_x * static_cast<int64_t>(sign);
    w.v_y = nv_y * static_cast<int64_t>(sign);
    const Wide ox = Wide{w.area.left} - xl, oy = Wide{w.area.top} - yl;
    w.u_at = Wide{corners[L].u} * w.den + ox * w.u_x + oy * w.u_y;
    w.v_at = Wide{corners[L].v} * w.den + ox * w.v_x + oy * w.v_y;
  }

  const MemImgBase* sb = src->base;
  w.src = src->pixels;
  w.src_pitch = sb->pitch;
  w.src_width = static_cast<uint32_t>(std::max(src->width, 0)) << 18;
  w.src_height = static_cast<uint32_t>(std::max(src->height, 0)) << 18;
  if (pattern != nullptr) {
    w.pat = pattern->pixels;
    w.pat_pitch = pattern->base->pitch;
  }
  const bool palette = sb->use_palette != 0;
  const size_t position = static_cast<size_t>(
      blit_pixel::ConfigIndex(0, mode_index, palette, !palette && sb->use_alpha != 0,
                              pattern != nullptr, IsWhiteBrightness(MemImgDrawBrightness),
                              transparent != 0));
  *loop = (format == 0 ? triangle::TexturedRowLoop16 : triangle::TexturedRowLoop32)(position);
  *out = w;
  return true;
}

// Adds `first`..`last` to the runs of row y, merging it with the runs it touches.
void AddRun(ShapeCoverage* shape, int32_t y, int32_t first, int32_t last) {
  std::vector<ColumnRun>& runs = shape->rows[static_cast<size_t>(y)];
  if (runs.empty()) shape->touched.push_back(y);
  auto at = std::lower_bound(runs.begin(), runs.end(), first, [](const ColumnRun& r, int32_t f) {
    return int64_t{r.last} + 1 < f;
  });
  auto end = at;
  while (end != runs.end() && int64_t{end->first} <= int64_t{last} + 1) {
    first = std::min(first, end->first);
    last = std::max(last, end->last);
    ++end;
  }
  at = runs.erase(at, end);
  runs.insert(at, ColumnRun{first, last});
}

// Adds the pixels that the triangle of `work` draws to the shape: its spans, or of a textured
// triangle the pixels whose texels lie inside the source.
void AddToShape(const Work& work, bool textured, ShapeCoverage* shape) {
  Work w = work;
  w.shape = nullptr;
  triangle::WalkRows(w, [&](uint8_t*, int32_t x, int32_t n, int32_t y) {
    if (!textured) {
      AddRun(shape, y, x, x + n - 1);
      return;
    }
    triangle::TexelRuns(w, x, n, y, [&](int32_t first, int32_t last) { AddRun(shape, y, first, last); });
  });
}

// Coverage records are kept for the next shape of the thread, so that a frame's quads do not
// allocate their rows again.
thread_local std::vector<std::unique_ptr<ShapeCoverage>> g_spare_coverage;

struct WideCorners {
  WideTriangleVertex c[3];
  explicit WideCorners(const TriangleVertex* corners) {
    for (int i = 0; i < 3; ++i) c[i] = {corners[i].x, corners[i].y, corners[i].u, corners[i].v};
  }
};

}  // namespace ZiDiv::mem_img_triangle_detail

namespace ZiDiv {

void MemImgDrawTriangle(MEMIMG* dst, const MEMIMG* src, const TriangleVertex* corners,
                        int transparent, const MEMIMG* pattern, uint32_t colour) {
  if (corners == nullptr) return;
  const mem_img_triangle_detail::WideCorners wide(corners);
  MemImgDrawTriangle(dst, src, wide.c, transparent, pattern, colour);
}

void MemImgDrawTriangle(MEMIMG* dst, const MEMIMG* src, const WideTriangleVertex* corners,
                        int transparent, const MEMIMG* pattern, uint32_t colour) {
  mem_img_triangle_detail::Work w;
  triangle::RowLoop loop = nullptr;
  if (mem_img_triangle_detail::SetUpTriangle(dst, src, corners, transparent, pattern, colour, &w, &loop))
    loop(w);
}

MemImgTriangleShape::~MemImgTriangleShape() {
  if (coverage_ == nullptr) return;
  for (int32_t y : coverage_->touched) coverage_->rows[static_cast<size_t>(y)].clear();
  coverage_->touched.clear();
  mem_img_triangle_detail::g_spare_coverage.emplace_back(coverage_);
}

void MemImgTriangleShape::Draw(MEMIMG* dst, const MEMIMG* src, const TriangleVertex* corners,
                               int transparent, const MEMIMG* pattern, uint32_t colour) {
  if (corners == nullptr) return;
  const mem_img_triangle_detail::WideCorners wide(corners);
  Draw(dst, src, wide.c, transparent, pattern, colour);
}

void MemImgTriangleShape::Draw(MEMIMG* dst, const MEMIMG* src, const WideTriangleVertex* corners,
                               int transparent, const MEMIMG* pattern, uint32_t colour) {
  using namespace mem_img_triangle_detail;
  Work w;
  triangle::RowLoop loop = nullptr;
  if (!SetUpTriangle(dst, src, corners, transparent, pattern, colour, &w, &loop)) return;
  if (coverage_ == nullptr) {
    if (g_spare_coverage.empty()) {
      coverage_ = new ShapeCoverage;
    } else {
      coverage_ = g_spare_coverage.back().release();
      g_spare_coverage.pop_back();
    }
  }
  // The walk visits rows inside the draw area, which lies inside the destination.
  if (coverage_->rows.size() < static_cast<size_t>(dst->height))
    coverage_->rows.resize(static_cast<size_t>(dst->height));
  w.shape = coverage_;
  loop(w);
  AddToShape(w, src != nullptr, coverage_);
}

}  // namespace ZiDiv
