#pragma once
// The software renderer's quad blit: a whole source image mapped onto four destination
// points as two textured triangles.
#include <cstdint>

namespace ZiDiv {

struct MEMIMG;

// Draws `src` onto `dst` with its top-left, top-right, bottom-left and bottom-right texel
// corners on points (x, y) 0 to 3 (`points` holds x0, y0, ..., x3, y3): the triangles of
// points 0, 1, 2 and 1, 2, 3 drawn as one MemImgTriangleShape (each pixel once). A quad
// whose box, widened by 2 pixels up and left and 4 down and right, misses the draw area
// draws nothing.
void MemImgDrawQuad(MEMIMG* dst, const MEMIMG* src, const int32_t* points, int transparent,
                    const MEMIMG* pattern);

}  // namespace ZiDiv
