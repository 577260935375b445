/*
 * Maps a whole image onto four points by cutting the quad along the diagonal from point 1 to point
 * 2 and drawing both halves through one triangle shape, once a box test has ruled out quads that
 * miss the draw area.
 */
#include "media/soft/mem_img_quad.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "media/soft/clip_rect.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_triangle.h"

namespace ZiDiv {

void MemImgDrawQuad(MEMIMG* dst, const MEMIMG* src, const int32_t* points, int transparent,
                    const MEMIMG* pattern) {
  // The source is checked here because its size is read below; dst and pattern are left to Draw.
  if (points == nullptr || !IsMemImgValid(src)) return;
  // Held in 64 bits so that widening a coordinate near INT32_MAX by 4 cannot overflow before hold
  // saturates it.
  int64_t min_x = points[0], max_x = points[0], min_y = points[1], max_y = points[1];
  for (int i = 1; i < 4; ++i) {
    min_x = std::min<int64_t>(min_x, points[2 * i]);
    max_x = std::max<int64_t>(max_x, points[2 * i]);
    min_y = std::min<int64_t>(min_y, points[2 * i + 1]);
    max_y = std::max<int64_t>(max_y, points[2 * i + 1]);
  }
  // The widened box, held to the 32-bit range, only decides whether anything is drawn.
  auto hold = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  IntRect box{hold(min_x - 2), hold(min_y - 2), hold(max_x + 4), hold(max_y + 4)};
  ClipRectToRect(&box, &MemImgDrawArea);
  if (box.right == box.left || box.bottom == box.top) return;
  const int32_t w = src->width, h = src->height;
  const TriangleVertex v[4] = {{points[0], points[1], 0, 0},
                               {points[2], points[3], w, 0},
                               {points[4], points[5], 0, h},
                               {points[6], points[7], w, h}};
  // The shape keeps the first half's coverage, so pixels on the shared diagonal are not blended
  // twice.
  MemImgTriangleShape quad;
  quad.Draw(dst, src, v, transparent, pattern, 0);
  quad.Draw(dst, src, v + 1, transparent, pattern, 0);
}

}  // namespace ZiDiv
