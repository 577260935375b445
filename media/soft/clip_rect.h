#pragma once
// Integer rectangles and the one rectangle clip of all of graphics.
//
// The graphics front end (media/graphics) clips draw areas and transfers with it and the
// software kernels clip with it too; it lives here, below both, so that there is one copy.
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
