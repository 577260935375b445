#pragma once
// The checks and the draw state that every drawing kernel of the software renderer shares.
// Internal to media/soft.
#include <cstdint>

#include "media/soft/blit_context.h"
#include "media/soft/clip_rect.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"

namespace ZiDiv::mem_img_draw_detail {

// Valid images, a source the kernels draw (format 0 or 1), a destination in the source's
// format without palette or alpha, and a pattern graph, when given, of format 2 that covers
// the source.
inline bool CanDraw(const MEMIMG* dst, const MEMIMG* src, const MEMIMG* pattern) {
  if (!IsMemImgValid(dst) || !IsMemImgValid(src)) return false;
  const MemImgBase* d = dst->base;
  const MemImgBase* s = src->base;
  if (s->format != d->format || d->use_palette || d->use_alpha) return false;
  if (s->format != 0 && s->format != 1) return false;
  if (pattern != nullptr) {
    if (!IsMemImgValid(pattern) || pattern->base->format != 2) return false;
    if (pattern->width < src->width || pattern->height < src->height) return false;
  }
  return true;
}

// The blend mode the loops run after the parameter tests (mode 1 at 255 is the plain copy;
// modes 1 and 2 at 0, and 3 at 0 for a source without palette, draw nothing); -1 draws
// nothing.
int EffectiveMode(int mode, int param, bool palette);

// The blend parameter, held to 0..255 so that it always names a table row.
inline int BlendParam() {
  return MemImgBlendParam < 0 ? 0 : MemImgBlendParam > 255 ? 255 : MemImgBlendParam;
}

// What a kernel draws with: the source's palette and key (none without a source), the
// parameter's and the brightness's table rows. Inline: every draw makes one.
inline blit_pixel::Context MakeContext(const MEMIMG* src) {
  const MemImgBase* s = src != nullptr ? src->base : nullptr;
  const auto param = static_cast<uint32_t>(BlendParam());
  const uint32_t bright = MemImgDrawBrightness;
  return blit_pixel::Context{s != nullptr ? static_cast<const uint8_t*>(s->palette) : nullptr,
                             s != nullptr ? s->color_key : 0u,
                             param,
                             MemImgMulTable[param],
                             MemImgSignedMulTable[param] + kSignedMulZero,
                             MemImgMulTable[(bright >> 16) & 0xFF],
                             MemImgMulTable[(bright >> 8) & 0xFF],
                             MemImgMulTable[bright & 0xFF],
                             bright & 0xFFFFFFu};
}

// Clips `r` to the draw area and, so that a draw area larger than the destination can never
// write outside it, to the destination itself; an empty result has right == left or
// bottom == top. The same as clipping with ClipRectToRect to each in turn, wherever the
// result is not empty.
inline void ClipToTarget(IntRect* r, const MEMIMG* dst) {
  const IntRect& a = MemImgDrawArea;
  const auto larger = [](int p, int q) { return p > q ? p : q; };
  const auto smaller = [](int p, int q) { return p < q ? p : q; };
  const int left = larger(larger(r->left, a.left), 0);
  const int top = larger(larger(r->top, a.top), 0);
  const int right = smaller(smaller(r->right, a.right), dst->width);
  const int bottom = smaller(smaller(r->bottom, a.bottom), dst->height);
  *r = IntRect{left, top, larger(right, left), larger(bottom, top)};
}

}  // namespace ZiDiv::mem_img_draw_detail
