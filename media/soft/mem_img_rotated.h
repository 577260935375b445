#pragma once
// The software renderer's rotated blit: a source image turned about a destination point and
// scaled, optionally mirrored. Unmirrored draws are scanned over the turned image's box,
// each pixel mapped back to the source in 14.18 fixed point and sampled at its own position;
// mirrored draws hand the four turned corners to the quad blit.
#include <cstdint>

namespace ZiDiv {

struct MEMIMG;

// Draws `src` onto `dst` with its centre on (cx, cy), turned clockwise by `angle` radians
// and scaled by (scale_x, scale_y); turn_x / turn_y mirror it. `transparent` takes effect
// when the source uses its colour key; `pattern`, a format-2 image at least as large as the
// source, weighs each texel. Nothing is drawn for a scale of 0, an angle or scale that is not
// finite, a centre outside -8,191..8,191, a source wider or taller than 8,192 texels, or a
// turned box reaching past 8,191 in the destination.
void MemImgDrawRotated(MEMIMG* dst, const MEMIMG* src, int32_t cx, int32_t cy, float angle,
                       float scale_x, float scale_y, int transparent, int turn_x, int turn_y,
                       const MEMIMG* pattern);

}  // namespace ZiDiv
