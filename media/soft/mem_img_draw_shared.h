#pragma once
// The checks and the draw state that every drawing kernel of the software renderer shares.
// Internal to media/soft.
#include "media/soft/blit_context.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {
struct MEMIMG;
}

namespace ZiDiv::mem_img_draw_detail {

// Valid images, a source the kernels draw (format 0 or 1), a destination in the source's
// format without palette or alpha, and a pattern graph, when given, of format 2 that covers
// the source.
bool CanDraw(const MEMIMG* dst, const MEMIMG* src, const MEMIMG* pattern);

// The blend parameter, held to 0..255 so that it always names a table row.
int BlendParam();

// The blend mode the loops run after the parameter tests (mode 1 at 255 is the plain copy;
// modes 1 and 2 at 0, and 3 at 0 for a source without palette, draw nothing); -1 draws
// nothing.
int EffectiveMode(int mode, int param, bool palette);

// What a kernel draws with: the source's palette and key (none without a source), the
// parameter's and the brightness's table rows.
blit_pixel::Context MakeContext(const MEMIMG* src);

// Clips `r` to the draw area and to the destination; an empty result has right == left or
// bottom == top.
void ClipToTarget(IntRect* r, const MEMIMG* dst);

}  // namespace ZiDiv::mem_img_draw_detail
