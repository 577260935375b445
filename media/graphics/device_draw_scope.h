#pragma once
// What brackets every 2D draw that goes to the device: the 2D transform, the masked draw over
// the rectangle the draw affects while a mask is in use, and, on a device that cannot subtract,
// blend mode 3 built from the inversion of mode 3's own equation over that rectangle and the
// addition of mode 5.
#include "media/soft/clip_rect.h"

namespace ZiDiv {

// The two halves of the subtraction: the rectangle inverted (1 - dst) and mode 5 set at the
// caller's parameter; after the draw the rectangle inverted again (dst - src·a) and mode 3 set
// back. The brightness stays as the caller left it.
int InvertRectBeforeSubtractDraw(const IntRect* rect);
int InvertRectAfterSubtractDraw(const IntRect* rect);

// The bracket of one draw over the rectangle it affects (left, top, right, bottom), clamped into
// the draw area unless `clamp` is false: the masked draw and the inversions of the subtraction
// cover that rectangle alone.
class DeviceDrawScope {
 public:
  explicit DeviceDrawScope(const IntRect& affected, bool clamp = true);
  ~DeviceDrawScope();
  DeviceDrawScope(const DeviceDrawScope&) = delete;
  DeviceDrawScope& operator=(const DeviceDrawScope&) = delete;

 private:
  IntRect rect_;
  bool mask_;
  bool subtract_;
};

}  // namespace ZiDiv
