#pragma once
// A YUV pixel as the screen shows it, from the formula: the 14-bit video-range conversion (the
// movie code's table and the device's plane filter), as red, green, blue.
#include <cstdint>

namespace yuv_pixels {

inline uint8_t Clamp(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void ToRgb(int y, int u, int v, uint8_t rgb[3]) {
  const int64_t ys = int64_t{y - 16} * 19070;
  rgb[0] = Clamp((ys + int64_t{v - 128} * 26148) >> 14);
  rgb[1] = Clamp((ys - int64_t{u - 128} * 6406 - int64_t{v - 128} * 13320) >> 14);
  rgb[2] = Clamp((ys + int64_t{u - 128} * 33062) >> 14);
}

}  // namespace yuv_pixels
