#pragma once
// The software renderer's flat-colour shapes: filled boxes, lines, circles and ellipses in
// one colour on a MEMIMG, in the blend mode, parameter and brightness of the software draw
// state, clipped to MemImgDrawArea (and to the destination).
//
// The colour is a pixel value of the destination's format (16-bit: the low 16 bits count).
// A brightness other than white scales each channel once per call by floor(c * b / 256);
// the 32-bit fourth byte is kept, and blend mode 0 stores it.
#include <cstdint>

#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct MEMIMG;

// One line of a line list. `param` is kept for callers; the list draws every line with the
// blend parameter of the draw state.
struct MemImgLineRecord {
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
  uint32_t colour;
  int32_t param;
};

// Fills `rect` (null: the whole image; corners in either order; right and bottom excluded).
// Images with a palette or an alpha plane are left untouched.
void MemImgFillBox(MEMIMG* dst, const IntRect* rect, uint32_t colour);

// Draws from (x1, y1) up to, not including, (x2, y2): max(|dx|, |dy|) pixels. Palette
// images are refused.
void MemImgDrawLine(MEMIMG* dst, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    uint32_t colour);
void MemImgDrawLineList(MEMIMG* dst, const MemImgLineRecord* lines, int32_t count);

// A circle of radius r >= 0 about (cx, cy), filled (fill != 0, every pixel blended once) or
// as an outline (points where the walk meets itself are blended more than once). A non-zero
// x_adjust / y_adjust makes it 2r wide / tall. Palette images and negative radii are refused.
void MemImgDrawCircle(MEMIMG* dst, int32_t cx, int32_t cy, int32_t r, uint32_t colour,
                      int32_t fill, int32_t x_adjust, int32_t y_adjust);

// An axis-aligned ellipse of radii |rx|, |ry| (0 draws nothing, above 32,767 is refused),
// filled or as an outline, with the adjustments of the circle. Palette images are refused.
void MemImgDrawEllipse(MEMIMG* dst, int32_t x, int32_t y, int32_t rx, int32_t ry,
                       uint32_t colour, int32_t fill, int32_t x_adjust, int32_t y_adjust);

}  // namespace ZiDiv
