#include "media/soft/mem_img_rotated.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "media/core/memory_arith.h"
#include "media/soft/blit_pixel.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw_shared.h"
#include "media/soft/mem_img_quad.h"
#include "media/soft/triangle_work.h"

namespace ZiDiv::mem_img_rotated_detail {

constexpr int32_t kFixedLimit = 8191;
constexpr int32_t kMaxRotatedSource = 8192;

// Single precision to a signed 32-bit integer, truncating toward zero and saturating.
int32_t SatTrunc(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t Hold(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// 14.18 to whole pixels, toward zero.
int64_t Pixels(int64_t v) { return v / 262144; }

// A scale as num / (den · 2^18) with den > 0, exactly: 1 / (scale · 2^18) = num / den.
struct Ratio {
  int64_t num;
  int64_t den;
};

Ratio RatioOf(float scale) {
  // Past 2^30 a scale moves u and v by less than a texel over any box (its offsets from the
  // centre stay below 2^32 in 14.18): every pixel takes the texel on its side of the centre,
  // the same for any larger scale, so the scale is held there.
  constexpr float kHeld = 1073741824.0f;
  if (scale > kHeld) scale = kHeld;
  if (scale < -kHeld) scale = -kHeld;
  int e = 0;
  const float m = std::frexp(scale, &e);  // scale = m · 2^e, 0.5 <= |m| < 1
  int64_t mantissa = static_cast<int64_t>(std::ldexp(m, 24));  // scale = mantissa / 2^(24 - e)
  const int shift = 24 - e;  // -7 to 23: the scale is 1 to 2^30 where this is used
  int64_t num = 1;
  if (mantissa < 0) {
    mantissa = -mantissa;
    num = -1;
  }
  // 1 / (scale · 2^18) = 2^shift / (mantissa · 2^18)
  if (shift >= 18) return Ratio{num << (shift - 18), mantissa};
  return Ratio{num, mantissa << (18 - shift)};
}

// Whether the steps of the scan, each truncated to 14.18, could move the edge between two
// texels by 1/16 of a pixel or more inside the box: they are off by less than one unit a
// pixel, so u and v by less than D units (D the box's columns plus rows), while the mapping
// moves u by 2^18 / scale units a pixel. A picture at its size needs a box of 16,384 pixels
// for that; one zoomed up 100 times, 164.
bool StepsDrift(float scale_x, float scale_y, const IntRect& box) {
  const double d = static_cast<double>(box.right - box.left) + (box.bottom - box.top);
  const double sx = std::fabs(scale_x), sy = std::fabs(scale_y);
  // Below a scale of 1 the box (at most 8,192 pixels each way) never drifts so far.
  if (sx < 1.0 || sy < 1.0) return false;
  return d * sx >= 16384.0 || d * sy >= 16384.0;
}

}  // namespace ZiDiv::mem_img_rotated_detail

namespace ZiDiv {

void MemImgDrawRotated(MEMIMG* dst, const MEMIMG* src, int32_t cx, int32_t cy, float angle,
                       float scale_x, float scale_y, int transparent, int turn_x, int turn_y,
                       const MEMIMG* pattern) {
  using namespace mem_img_rotated_detail;
  using namespace mem_img_draw_detail;
  if (!CanDraw(dst, src, pattern)) return;
  if (!std::isfinite(angle) || !std::isfinite(scale_x) || !std::isfinite(scale_y) ||
      scale_x == 0.0f || scale_y == 0.0f) {
    return;
  }
  if (cx < -kFixedLimit || cx > kFixedLimit || cy < -kFixedLimit || cy > kFixedLimit) return;
  if (src->width > kMaxRotatedSource || src->height > kMaxRotatedSource) return;
  const MemImgBase* sb = src->base;
  const int trans = transparent != 0 && sb->use_color_key != 0 ? 1 : 0;

  // The corners, in single precision as the recipe has them.
  float sin_neg, cos_neg, sin_pos, cos_pos;
  SinCosFloat(-angle, &sin_neg, &cos_neg);
  const int32_t Sn = SatTrunc(sin_neg * 262144.0f);
  const int32_t Cn = SatTrunc(cos_neg * 262144.0f);
  SinCosFloat(angle, &sin_pos, &cos_pos);
  const auto S = static_cast<float>(SatTrunc(sin_pos * 262144.0f));
  const auto C = static_cast<float>(SatTrunc(cos_pos * 262144.0f));
  const float hw = static_cast<float>(src->width) * scale_x * 0.5f;
  const float hh = static_cast<float>(src->height) * scale_y * 0.5f;
  const int64_t A = SatTrunc(C * hw - S * hh);
  const int64_t B = SatTrunc(C * hh + S * hw);
  const int64_t A2 = SatTrunc(C * hw + S * hh);
  const int64_t B2 = SatTrunc(C * hh - S * hw);
  const int64_t X = int64_t{cx} * 262144, Y = int64_t{cy} * 262144;
  // Top-left, bottom-left, bottom-right, top-right.
  const int64_t kx[4] = {X - A, X - A2, X + A, X + A2};
  const int64_t ky[4] = {Y - B, Y + B2, Y + B, Y - B2};

  if (turn_x != 0 || turn_y != 0) {
    int32_t px[4], py[4];
    for (int i = 0; i < 4; ++i) {
      px[i] = Hold(Pixels(kx[i]));
      py[i] = Hold(Pixels(ky[i]));
    }
    // The quad takes the points of the source's top-left, top-right, bottom-left and
    // bottom-right corners; the mirrors pass the turned corners in another order.
    const int tl = 0, bl = 1, br = 2, tr = 3;
    int order[4];
    if (turn_x != 0 && turn_y == 0) {
      order[0] = tr, order[1] = tl, order[2] = br, order[3] = bl;
    } else if (turn_x == 0) {
      order[0] = bl, order[1] = br, order[2] = tl, order[3] = tr;
    } else {
      order[0] = br, order[1] = bl, order[2] = tr, order[3] = tl;
    }
    int32_t points[8];
    for (int i = 0; i < 4; ++i) {
      points[2 * i] = px[order[i]];
      points[2 * i + 1] = py[order[i]];
    }
    MemImgDrawQuad(dst, src, points, trans, pattern);
    return;
  }

  const int mode_index =
      blit_pixel::ModeIndex(EffectiveMode(MemImgBlendMode, BlendParam(), true));
  if (mode_index < 0) return;
  const int32_t du = SatTrunc(C / scale_x);
  const int32_t dv = SatTrunc(static_cast<float>(Sn) / scale_y);

  int64_t min_x = kx[0], max_x = kx[0], min_y = ky[0], max_y = ky[0];
  for (int i = 1; i < 4; ++i) {
    min_x = std::min(min_x, kx[i]);
    max_x = std::max(max_x, kx[i]);
    min_y = std::min(min_y, ky[i]);
    max_y = std::max(max_y, ky[i]);
  }
  IntRect box{Hold(Pixels(min_x) - 2), Hold(Pixels(min_y) - 2), Hold(Pixels(max_x) + 4),
              Hold(Pixels(max_y) + 4)};
  ClipToTarget(&box, dst);
  if (box.right == box.left || box.bottom == box.top) return;
  // The row walk keeps columns and rows in 14.18.
  if (box.right - 1 > kFixedLimit || box.bottom - 1 > kFixedLimit) return;
  const int32_t rows = box.bottom - box.top;

  const int64_t dx = box.left - cx, dy = box.top - cy, dyb = box.bottom - cy;
  const uint32_t u_centre = static_cast<uint32_t>(src->width / 2) << 18;
  const uint32_t v_centre = static_cast<uint32_t>(src->height / 2) << 18;
  auto along = [](int64_t product, float scale) {
    return static_cast<uint32_t>(SatTrunc(static_cast<float>(product) / scale));
  };
  const uint32_t u_top = along(dx * Cn - dy * Sn, scale_x) + u_centre;
  const uint32_t v_top = along(dy * Cn + dx * Sn, scale_y) + v_centre;
  const uint32_t u_end = along(dx * Cn - dyb * Sn, scale_x) + u_centre;
  const uint32_t v_end = along(dyb * Cn + dx * Sn, scale_y) + v_centre;
  const auto ru = static_cast<int32_t>(static_cast<int32_t>(u_end - u_top) / rows);
  const auto rv = static_cast<int32_t>(static_cast<int32_t>(v_end - v_top) / rows);

  // The box as a shape of the triangle's row walk: two upright edges, every row from the
  // left column to the right one, sampled from the plane at the box's first pixel.
  triangle::Work w{};
  w.area = box;
  w.left[1] = triangle::Edge{box.left * 262144, box.top * 262144, 0, rows};
  w.right[1] = triangle::Edge{(box.right - 1) * 262144, box.top * 262144, 0, rows};
  w.left_slot = 1;
  w.right_slot = 1;
  w.x_ref = box.left;
  w.y_ref = box.top;
  w.u_ref = u_top;
  w.v_ref = v_top;
  w.du_dx = static_cast<uint32_t>(du);
  w.dv_dx = static_cast<uint32_t>(dv);
  w.du_dy = static_cast<uint32_t>(ru);
  w.dv_dy = static_cast<uint32_t>(rv);
  w.dst = dst->pixels;
  w.dst_pitch = dst->base->pitch;
  w.src = src->pixels;
  w.src_pitch = sb->pitch;
  w.src_width = static_cast<uint32_t>(src->width) << 18;
  w.src_height = static_cast<uint32_t>(src->height) << 18;
  if (pattern != nullptr) {
    w.pat = pattern->pixels;
    w.pat_pitch = pattern->base->pitch;
  }
  w.ctx = MakeContext(src);
  if (StepsDrift(scale_x, scale_y, box)) {
    // Zoomed up so far that the steps, truncated to 14.18, would move the edge between two
    // texels by 1/16 of a pixel or more across the box: each pixel takes the texel of the
    // mapping exactly, u = ((x - cx) Cn - (y - cy) Sn) / (scale x 2^18) + width div 2 and
    // v = ((y - cy) Cn + (x - cx) Sn) / (scale y 2^18) + height div 2.
    const Ratio ru_ratio = RatioOf(scale_x), rv_ratio = RatioOf(scale_y);
    using Wide = __int128;
    const Wide du_den = ru_ratio.den, dv_den = rv_ratio.den;
    const Wide fu = Wide{ru_ratio.num} * dv_den, fv = Wide{rv_ratio.num} * du_den;
    w.den = du_den * dv_den;
    w.u_x = Wide{Cn} * fu;
    w.u_y = -Wide{Sn} * fu;
    w.v_x = Wide{Sn} * fv;
    w.v_y = Wide{Cn} * fv;
    w.u_at = (Wide{dx} * Cn - Wide{dy} * Sn) * fu + Wide{src->width / 2} * w.den;
    w.v_at = (Wide{dy} * Cn + Wide{dx} * Sn) * fv + Wide{src->height / 2} * w.den;
  }
  const bool palette = sb->use_palette != 0;
  const bool alpha = !palette && sb->use_alpha != 0;
  // The weighted multiply-and-blend of a 16-bit alpha source keeps no extra green bits here:
  // its loop with brightness (white brightness reads rows 255 of the tables, which change
  // nothing) is the one that computes it that way.
  const bool white = IsWhiteBrightness(MemImgDrawBrightness) &&
                     !(dst->base->format == 0 && blit_pixel::kModes[mode_index] == 11 &&
                       alpha && pattern == nullptr);
  const size_t position = static_cast<size_t>(blit_pixel::ConfigIndex(
      0, mode_index, palette, alpha, pattern != nullptr, white, trans != 0));
  (dst->base->format == 0 ? triangle::TexturedRowLoop16 : triangle::TexturedRowLoop32)(position)(w);
}

}  // namespace ZiDiv
