/*
 * Works out by plain arithmetic what flat-coloured drawing should leave behind: the value of one
 * pixel after a blend, and the ordered pixels of a clipped line. The two calculations are
 * independent and keep no state. A blend splits the packed colours into channels, dims the drawing
 * colour, applies the mode and packs the result; a line is first clipped, then stepped.
 */
#include "tests/media/soft/shape_reference.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace shape_reference {
namespace {

// Signed and wide, so that differences between channels may go negative.
struct Channels {
  int64_t v[3];  // red, green, blue
};

Channels Split(int format, uint32_t c) {
  if (format == 0) return {{(c >> 11) & 31, (c >> 5) & 63, c & 31}};
  return {{(c >> 16) & 255, (c >> 8) & 255, c & 255}};
}

// Channels must already be in range, as nothing is masked here. The top byte comes from `top` in
// 32 bits and is ignored in 16.
uint32_t Join(int format, const Channels& ch, uint32_t top) {
  if (format == 0) return static_cast<uint32_t>(ch.v[0] << 11 | ch.v[1] << 5 | ch.v[2]);
  return (top & 0xFF000000u) | static_cast<uint32_t>(ch.v[0] << 16 | ch.v[1] << 8 | ch.v[2]);
}

// The number of levels, not the highest value: multiplies divide by it, so 255 times 255 gives
// 254.
int64_t Width(int format, int i) { return format == 0 ? (i == 1 ? 64 : 32) : 256; }

// Mode 1's formula toward `t`: 32-bit floor(((t - d) p + 256 d) / 256), 16-bit d plus
// p (t - d) / 255 rounded toward zero.
Channels Toward(int format, const Channels& d, const Channels& t, int64_t p) {
  Channels r{};
  for (int i = 0; i < 3; ++i) {
    const int64_t diff = t.v[i] - d.v[i];
    // The roundings differ on the way down: from 10 toward 9 with p 1, 16-bit stays at 10 while
    // 32-bit gives 2559 >> 8, which is 9.
    r.v[i] = format == 0 ? d.v[i] + p * diff / 255 : ((diff * p + 256 * d.v[i]) >> 8);
  }
  return r;
}

}  // namespace

uint32_t FlatPixel(int format, int mode, int param, uint32_t brightness, uint32_t colour,
                   uint32_t d) {
  const int64_t p = std::clamp(param, 0, 255);
  if (format == 0) {
    colour &= 0xFFFF;
    d &= 0xFFFF;
  }
  Channels c = Split(format, colour);
  // Full brightness skips the scaling, because 255 * 255 / 256 would already darken white to 254.
  if ((brightness & 0xFFFFFF) != 0xFFFFFF) {
    const int64_t b[3] = {(brightness >> 16) & 255, (brightness >> 8) & 255, brightness & 255};
    for (int i = 0; i < 3; ++i) c.v[i] = c.v[i] * b[i] / 256;
  }
  colour = Join(format, c, colour);
  const Channels dv = Split(format, d);
  switch (mode) {
    case 0: return colour;
    case 1:
      // A plain copy, top byte included. The formula would stop short in 32 bits: from 0 toward
      // 255 it gives 254.
      if (p == 255) return colour;
      if (p == 0) return d;
      return Join(format, Toward(format, dv, c, p), d);
    case 2:
    case 3: {
      if (p == 0) return d;
      // Each channel is cut to a whole number before it is shifted into place, so no fraction
      // spills into the channel below.
      const uint32_t s = format == 0
          ? static_cast<uint32_t>(c.v[0] * p / 255 * 2048 + c.v[1] * p / 255 * 32 + c.v[2] * p / 255)
          : static_cast<uint32_t>(c.v[0] * p / 255 * 65536 + c.v[1] * p / 255 * 256 + c.v[2] * p / 255);
      if (format == 0) {
        if (mode == 2) {
          // The lowest red and green bits are masked off to catch carries, and each carry fills
          // the channel below it. Blue 20 plus 20 gives 0x28, whose carry 0x20 adds 0x1F: the
          // result 0x3F has blue full and green's lowest bit set.
          const uint32_t sum = (d & 0xF7DF) + (s & 0xF7DF);
          const uint32_t carry = sum & 0x10820;
          return (sum | ((d | s) & 0x0820) | (carry - carry / 32)) & 0xFFFF;
        }
        // Guard bits above each channel absorb borrows, and a channel that borrowed is cleared.
        // Blue 20 minus 10 gives 0x080A, with a guard bit left in red; blue 10 minus 20 gives
        // 0x0800.
        const uint32_t t = (d | 0x10820) - (s & 0xF7DF);
        const uint32_t m = t & 0x10820;
        return (t & (m - m / 32)) & 0xFFFF;
      }
      if (mode == 2) {
        const uint32_t sum = (d & 0x00FEFEFF) + (s & 0x00FEFEFF);
        const uint32_t carry = sum & 0x01010100;
        return sum | ((d | s) & 0x00010100) | (carry - carry / 256);
      }
      const uint32_t t = (d | 0x01010100) - (s & 0xFEFEFEFF);
      const uint32_t m = t & 0x01010100;
      return t & (m - m / 256);
    }
    case 4: {
      Channels r{};
      for (int i = 0; i < 3; ++i) r.v[i] = dv.v[i] * c.v[i] / Width(format, i);
      return Join(format, r, d);
    }
    case 10: {
      Channels inv{};
      for (int i = 0; i < 3; ++i) inv.v[i] = Width(format, i) - 1 - c.v[i];
      return Join(format, Toward(format, dv, inv, p), d);
    }
    case 11: {
      Channels m{};
      for (int i = 0; i < 3; ++i) m.v[i] = dv.v[i] * c.v[i] / Width(format, i);
      return Join(format, Toward(format, dv, m, p), d);
    }
    default: return d;
  }
}

namespace {

// Saturates to the 32-bit range, since a steep slope can carry a clipped coordinate far beyond it.
int64_t Trunc(double v) {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

// The area is half-open and must hold at least one pixel, or the clamps below have crossed bounds.
// The second end point is not drawn, so equal end points give an empty list.
std::vector<Point> LinePixels(int32_t x1i, int32_t y1i, int32_t x2i, int32_t y2i,
                              const ZiDiv::IntRect& a) {
  std::vector<Point> out;
  const int64_t L = a.left, T = a.top, R = a.right, B = a.bottom;
  int64_t x1 = x1i, y1 = y1i, x2 = x2i, y2 = y2i;
  if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T ||
      std::max(x1, x2) < L) {
    return out;
  }
  // The end points moved onto the area's edges along the unclipped line.
  const double kx = y1 == y2 ? 0.0 : double(x2 - x1) / double(y2 - y1);
  // Slopes and offsets are taken before any end point moves, so each clip stays on the original
  // line.
  const double ky = x1 == x2 ? 0.0 : double(y2 - y1) / double(x2 - x1);
  const double bx = double(x1) - double(y1) * kx;
  const double by = double(y1) - double(x1) * ky;
  if (x1 < L) { x1 = L; y1 = Trunc(double(L) * ky + by); }
  else if (x1 >= R) { x1 = R - 1; y1 = Trunc(double(R - 1) * ky + by); }
  // The end is exclusive, so it stops one step outside the area. With columns 0 to 9, a level line
  // from -5 to 20 becomes 0 to 10 and draws ten pixels.
  if (x2 < L) { x2 = L - 1; y2 = Trunc(double(L - 1) * ky + by); }
  else if (x2 >= R) { x2 = R; y2 = Trunc(double(R) * ky + by); }
  if (y1 < T) { y1 = T; x1 = Trunc(double(T) * kx + bx); }
  else if (y1 >= B) { y1 = B - 1; x1 = Trunc(double(B - 1) * kx + bx); }
  if (y2 < T) { y2 = T - 1; x2 = Trunc(double(T - 1) * kx + bx); }
  else if (y2 >= B) { y2 = B; x2 = Trunc(double(B) * kx + bx); }
  // A line passing a corner can still leave a coordinate outside after clipping; this pulls it
  // back.
  x1 = std::clamp(x1, L, R - 1);
  y1 = std::clamp(y1, T, B - 1);
  x2 = std::clamp(x2, L - 1, R);
  y2 = std::clamp(y2, T - 1, B);
  const int64_t dx = std::llabs(x2 - x1), dy = std::llabs(y2 - y1);
  const int64_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
  const int64_t n = std::max(dx, dy);
  // Pixel i of n: the major coordinate moves i steps, the minor one
  // floor((floor(n / 2) + i * minor) / n) steps.
  for (int64_t i = 0; i < n; ++i) {
    // With 5 major and 2 minor steps, the minor offsets are 0, 0, 1, 1, 2.
    const int64_t minor = (n / 2 + i * std::min(dx, dy)) / n;
    const int64_t x = dx >= dy ? x1 + sx * i : x1 + sx * minor;
    const int64_t y = dx >= dy ? y1 + sy * minor : y1 + sy * i;
    // Both coordinates move one way only, so a line that has left the area cannot come back.
    if (x < L || x >= R || y < T || y >= B) break;
    out.push_back({static_cast<int>(x), static_cast<int>(y)});
  }
  return out;
}

}  // namespace shape_reference
