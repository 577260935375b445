#pragma once
// The software blit kernels: a whole MEMIMG drawn onto another, at a point or scaled into a
// rectangle, in the blend mode, parameter and brightness of the software draw state.
//
// Both kernels clip to MemImgDrawArea (and to the destination), draw blend modes 0, 1, 2, 3,
// 4, 10 and 11 and nothing in any other mode, and take their transparent flag only when the
// source uses its colour key. A pattern graph is a format-2 image at least as large as the
// source, read at the source's coordinates.
#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct MEMIMG;

// Draws `src` with its top-left pixel at (x, y) of `dst`.
void MemImgDraw(MEMIMG* dst, const MEMIMG* src, int x, int y, int transparent,
                const MEMIMG* pattern);

// Draws `src` into the rectangle between the corners (rect->left, rect->top) and
// (rect->right, rect->bottom) of `dst`, the larger edges exclusive, with nearest-neighbour
// sampling on a 16.16 grid. Corners given right to left (or bottom to top) mirror the image
// along that axis.
void MemImgDrawScaled(MEMIMG* dst, const MEMIMG* src, const IntRect* rect, int transparent,
                      const MEMIMG* pattern);

}  // namespace ZiDiv
