/*
 * Clips by clamping each edge on its own, so no separate overlap test is needed.
 */
#include "media/soft/clip_rect.h"

namespace ZiDiv::clip_rect_detail {

inline int32_t Clamp(int32_t v, int32_t low, int32_t high) {
  if (v < low) return low;
  if (v > high) return high;
  return v;
}

}  // namespace ZiDiv::clip_rect_detail

namespace ZiDiv {

int ClipRectToRect(IntRect* rect, const IntRect* bounds) {
  using clip_rect_detail::Clamp;
  if (rect->right < rect->left) rect->right = rect->left;
  if (rect->bottom < rect->top) rect->bottom = rect->top;
  // A bounds rectangle that is itself inverted clips everything to nothing.
  const int32_t bottom_limit = bounds->bottom < bounds->top ? bounds->top : bounds->bottom;
  const int32_t right_limit = bounds->right < bounds->left ? bounds->left : bounds->right;
  // Both edges go through the same clamp, so the order set above survives: rows 50 to 60 against
  // bounds 0 to 40 become 40 to 40, an empty height.
  rect->bottom = Clamp(rect->bottom, bounds->top, bottom_limit);
  rect->top = Clamp(rect->top, bounds->top, bottom_limit);
  rect->right = Clamp(rect->right, bounds->left, right_limit);
  rect->left = Clamp(rect->left, bounds->left, right_limit);
  return 0;
}

}  // namespace ZiDiv
