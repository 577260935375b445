#include "media/soft/mem_img_triangle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
// texels each way. Corners are held in 64 bits: any within 2^29 pixels of the origin (far
// past every screen) keep their edges and their plane exactly.
constexpr int32_t kTexelLow = -8192;
constexpr int32_t kTexelHigh = 8191;
constexpr int32_t kMaxTexelSpread = 8191;
constexpr int32_t kMaxSource = 8192;
constexpr int32_t kCornerLimit = 1 << 29;

bool WithinRange(const TriangleVertex* c, int32_t TriangleVertex::*field, int32_t low,
                 int32_t high, int64_t spread) {
  int32_t lo = c[0].*field, hi = lo;
  for (int i = 0; i < 3; ++i) {
    const int32_t v = c[i].*field;
    if (v < low || v > high) return false;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return int64_t{hi} - lo <= spread;
}

bool TexelsInRange(const TriangleVertex* c, int32_t TriangleVertex::*field) {
  return WithinRange(c, field, kTexelLow, kTexelHigh, kMaxTexelSpread);
}

bool CornersInRange(const TriangleVertex* c, int32_t TriangleVertex::*field) {
  return WithinRange(c, field, -kCornerLimit, kCornerLimit, int64_t{2} * kCornerLimit);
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

// The set-up of one call: false when the call draws nothing, else its work and the row loop
// that draws it.
bool SetUpTriangle(MEMIMG* dst, const MEMIMG* src, const TriangleVertex* corners, int transparent,
                   const MEMIMG* pattern, uint32_t colour, Work* out, triangle::RowLoop* loop) {
  using mem_img_draw_detail::BlendParam;
  if (corners == nullptr) return false;
  if (src != nullptr) {
    if (!mem_img_draw_detail::CanDraw(dst, src, pattern)) return false;
    if (src->width > kMaxSource || src->height > kMaxSource) return false;
    if (!TexelsInRange(corners, &TriangleVertex::u) || !TexelsInRange(corners, &TriangleVertex::v))
      return false;
    if (src->base->use_color_key == 0) transparent = 0;
  } else {
    if (!IsMemImgValid(dst)) return false;
    const MemImgBase* db = dst->base;
    if ((db->format != 0 && db->format != 1) || db->use_palette || db->use_alpha) return false;
    pattern = nullptr;
    transparent = 0;
  }
  if (!CornersInRange(corners, &TriangleVertex::x) || !CornersInRange(corners, &TriangleVertex::y))
    return false;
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
    X[i] = int64_t{corners[i].x} * 262144 + 131072;
    Y[i] = int64_t{corners[i].y} * 262144 + 131072;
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
  const int64_t area = dx2 * dy1 - dx1 * dy2;
  if (area == 0) return false;

  const int T = yo[0], Mi = yo[1], B = yo[2];
  if (Y[T] == Y[Mi]) {
    // Flat top: both sides one edge, from the top corners down to the bottom one.
    const bool t_left = X[T] <= X[Mi];
    const int lt = t_left ? T : Mi, rt = t_left ? Mi : T;
    w.left[1] = MakeEdge(X[lt], Y[lt], X[B], Y[B]);
    w.right[1] = MakeEdge(X[rt], Y[rt], X[B], Y[B]);
    w.left_slot = w.right_slot = 1;
  } else if (Y[Mi] == Y[B]) {
    // Flat bottom: both sides one edge, from the top corner to the bottom ones.
    const bool mi_left = X[Mi] <= X[B];
    const int le = mi_left ? Mi : B, re = mi_left ? B : Mi;
    w.left[1] = MakeEdge(X[T], Y[T], X[le], Y[le]);
    w.right[1] = MakeEdge(X[T], Y[T], X[re], Y[re]);
    w.left_slot = w.right_slot = 1;
  } else {
    const double long_step =
        static_cast<double>(X[B] - X[T]) / static_cast<double>(IntPart(Y[B] - Y[T]));
    const double short_step =
        static_cast<double>(X[Mi] - X[T]) / static_cast<double>(IntPart(Y[Mi] - Y[T]));
    if (long_step > short_step) {
      // The middle corner is on the left.
      w.right[1] = MakeEdge(X[T], Y[T], X[B], Y[B]);
      w.left[0] = MakeEdge(X[T], Y[T], X[Mi], Y[Mi]);
      w.left[1] = MakeEdge(X[Mi], Y[Mi], X[B], Y[B]);
      w.left_slot = 0;
      w.right_slot = 1;
    } else {
      // The middle corner is on the right; its lower edge starts one unit right of it.
      w.left[1] = MakeEdge(X[T], Y[T], X[B], Y[B]);
      w.right[0] = MakeEdge(X[T], Y[T], X[Mi], Y[Mi]);
      w.right[1] = MakeEdge(X[Mi] + 1, Y[Mi], X[B], Y[B]);
      w.left_slot = 1;
      w.right_slot = 0;
    }
  }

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
  const double a = static_cast<double>(area);
  auto gradient = [a](int64_t numerator) {
    return static_cast<uint32_t>(TruncateDoubleToInt(static_cast<double>(numerator) * 262144.0 / a));
  };
  w.du_dx = gradient(du2 * dy1 - du1 * dy2);
  w.du_dy = gradient(du1 * dx2 - du2 * dx1);
  w.dv_dx = gradient(dv2 * dy1 - dv1 * dy2);
  w.dv_dy = gradient(dv1 * dx2 - dv2 * dx1);
  w.x_ref = static_cast<int32_t>(IntPart(X[L]));
  w.y_ref = static_cast<int32_t>(IntPart(Y[L]));
  w.u_ref = static_cast<uint32_t>(U[L]);
  w.v_ref = static_cast<uint32_t>(V[L]);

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

}  // namespace ZiDiv::mem_img_triangle_detail

namespace ZiDiv {

void MemImgDrawTriangle(MEMIMG* dst, const MEMIMG* src, const TriangleVertex* corners,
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
