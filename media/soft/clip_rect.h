#pragma once
// Integer rectangles and the clip that every software kernel applies to them.
//
// The graphics front end owns rectangle clipping for all of graphics; until it exists the
// software renderer carries the one clip it needs here, with the front end's name, so that
// moving it changes only this header's place.
#include <cstdint>

namespace ZiDiv {

// Left and top inclusive, right and bottom exclusive.
struct IntRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Clips `rect` in place to `bounds`: raises right to left and bottom to top where they are
// smaller, then clamps bottom and top into the bounds' top..bottom and right and left into
// its left..right. A rectangle wholly outside comes back with zero width or height. Returns 0.
int ClipRectToRect(IntRect* rect, const IntRect* bounds);

}  // namespace ZiDiv
