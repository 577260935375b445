/*
 * Works out in 64-bit integers what one source pixel makes of a destination pixel, in 16-bit 5-6-5
 * or 32-bit colour. BlendPixel reads the source colour directly or through the palette, picks the
 * weights (alpha, pattern threshold) and applies the draw mode's formula to channels taken apart
 * by Split and put back by Join; a skipped pixel returns the destination as it was. Where and how
 * each formula divides decides the last bit of the result. ScaledSourceIndex separately maps a
 * drawn position to a source index.
 */
#include "tests/media/soft/reference_model.h"

#include <algorithm>

namespace reference_model {

namespace reference_model_detail {

// Rounds toward minus infinity, where C++ division goes toward zero: -7 / 2 is -3 with a
// remainder, so q drops to -4.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct Channels {
  int64_t v[3];  // red, green, blue
};

int Width(int format, int channel) {
  if (format == 1) return 8;
  return channel == 1 ? 6 : 5;
}

int64_t MaxOf(int format, int channel) { return (int64_t{1} << Width(format, channel)) - 1; }

Channels Split(int format, uint32_t c) {
  if (format == 0) return {{(c >> 11) & 31, (c >> 5) & 63, c & 31}};
  return {{(c >> 16) & 255, (c >> 8) & 255, c & 255}};
}

uint32_t Join(int format, const Channels& c, uint32_t fourth) {
  if (format == 0) {
    return static_cast<uint32_t>(c.v[0] << 11 | c.v[1] << 5 | c.v[2]);
  }
  return (fourth << 24) | static_cast<uint32_t>(c.v[0] << 16 | c.v[1] << 8 | c.v[2]);
}

uint32_t Read(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

}  // namespace reference_model_detail

uint32_t BlendPixel(const DrawState& st, const SourcePixel& s, uint32_t d) {
  using namespace reference_model_detail;
  const int f = s.format;
  const int64_t p = st.param;

  int mode = st.mode;
  // Mode 1 at 255 has to become mode 0: its unweighted 32-bit move divides by 256 and would take 0
  // toward 255 only to 254.
  if (mode == 1 && p == 255) mode = 0;
  if (mode == 1 && p == 0) return d;
  if (mode == 2 && p == 0) return d;
  // In the remaining cases mode 3 at 0 still runs, and its formula is not neutral: a 32-bit red of
  // 100 comes out as 101.
  if (mode == 3 && p == 0 && !st.rotated && (!s.palette || st.triangle)) return d;
  if (mode != 0 && mode != 1 && mode != 2 && mode != 3 && mode != 4 && mode != 10 &&
      mode != 11) {
    return d;
  }

  // The source colour and whether its alpha enters the weight.
  uint32_t colour;
  int64_t a = 0;
  bool with_alpha = false;
  if (s.palette) {
    const uint32_t index = s.bytes[0];
    if (s.transparent && index == s.key) return d;
    colour = Read(s.entries + index * (f == 0 ? 2 : 4), f == 0 ? 2 : 4);
  } else if (!s.alpha) {
    colour = Read(s.bytes, f == 0 ? 2 : 4);
    if (s.transparent && colour == s.key) return d;
  } else {
    colour = Read(s.bytes, f == 0 ? 2 : 4);
    a = s.bytes[f == 0 ? 2 : 3];
    // Alpha 0 skips the pixel, except in mode 4 of triangles and rotated draws, where the zero
    // weight makes the colour black. Alpha 255 counts as no weight here; with `transparent` off it
    // still weighs 255 / 256.
    if (s.transparent) {
      if (a == 0 && !((st.triangle || st.rotated) && mode == 4)) return d;
      with_alpha = a != 255;
    } else {
      with_alpha = true;
    }
  }
  const bool has_t = s.has_pattern;
  const int64_t t = has_t ? st.threshold[s.pattern] : 0;
  const bool white = (st.brightness & 0xFFFFFF) == 0xFFFFFF;
  const int64_t bright[3] = {(st.brightness >> 16) & 255, (st.brightness >> 8) & 255,
                             st.brightness & 255};
  auto brighten = [&](int64_t v, int ch) { return white ? v : v * bright[ch] / 255; };

  const Channels dc = Split(f, d);
  const uint32_t d_fourth = f == 1 ? d >> 24 : 0;
  Channels sc = Split(f, colour);
  Channels r{};

  // Weighted move of d toward the target by p and the factors present.
  auto toward = [&](int64_t dv, int64_t target) -> int64_t {
    // Downward moves round differently: from 10 toward 0 with p = 1, 32-bit floors 2550 / 256 to
    // 9, while 16-bit truncates -10 / 255 to 0 and stays at 10.
    if (!has_t && !with_alpha) {
      if (f == 1) return FloorDiv(256 * dv + (target - dv) * p, 256);
      return dv + (p * (target - dv)) / 255;  // C++ division truncates toward zero
    }
    if (has_t && with_alpha) {
      return FloorDiv(16777216 * dv + (target - dv) * t * a * p, 16777216);
    }
    const int64_t factor = has_t ? t : a;
    return FloorDiv(65536 * dv + (target - dv) * factor * p, 65536);
  };

  switch (mode) {
    case 0: {
      if (!has_t && !with_alpha) {
        // At full brightness the whole source word is taken, so a 32-bit result gets the source's
        // top byte instead of the destination's.
        if (white) {
          return f == 0 ? (colour & 0xFFFF) : colour;
        }
        for (int ch = 0; ch < 3; ++ch) r.v[ch] = brighten(sc.v[ch], ch);
        return Join(f, r, d_fourth);
      }
      for (int ch = 0; ch < 3; ++ch) {
        const int64_t sv = brighten(sc.v[ch], ch);
        const int64_t dv = dc.v[ch];
        if (has_t && with_alpha) {
          r.v[ch] = FloorDiv(dv * 65536 + (sv - dv) * t * a, 65536);
        } else {
          const int64_t u = has_t ? t : a;
          r.v[ch] = FloorDiv(dv * 256 + (sv - dv) * u, 256);
        }
      }
      return Join(f, r, d_fourth);
    }
    case 1:
    case 10: {
      for (int ch = 0; ch < 3; ++ch) {
        int64_t sv = sc.v[ch];
        if (mode == 10) sv = MaxOf(f, ch) - sv;
        r.v[ch] = toward(dc.v[ch], brighten(sv, ch));
      }
      return Join(f, r, d_fourth);
    }
    case 2:
    case 3: {
      int64_t q[3];
      for (int ch = 0; ch < 3; ++ch) {
        const int64_t sv = sc.v[ch];
        // 16-bit truncates between the factors: 31 with a = 128 and p = 200 at full brightness
        // gives 15, then 11, where one division would give 12.
        if (f == 0) {
          int64_t inner;
          if (!has_t && !with_alpha) inner = brighten(sv, ch);
          else if (has_t && !with_alpha) inner = brighten(sv, ch) * t / 256;
          else if (!has_t) inner = brighten(sv * a / 256, ch);
          else inner = brighten(sv, ch) * a * t / 65536;
          q[ch] = inner * p / 255;
        } else {
          const int64_t sb = brighten(sv, ch);
          if (!has_t && !with_alpha) q[ch] = sb * p / 255;
          else if (has_t && !with_alpha) q[ch] = sb * t * p / 65536;
          else if (!has_t) q[ch] = sb * a * p / 65536;
          else q[ch] = sb * a * t * p / 16777216;
        }
      }
      const int64_t rmax = f == 0 ? 31 : 255;
      const int64_t gmax = f == 0 ? 63 : 255;
      const int64_t qr = q[0], qg = q[1], qb = q[2];
      const int64_t dr = dc.v[0], dg = dc.v[1], db = dc.v[2];
      uint32_t fourth = 0;
      if (mode == 2) {
        const bool blue_carry = qb + db > (f == 0 ? 31 : 255);
        r.v[2] = std::min<int64_t>(qb + db, f == 0 ? 31 : 255);
        // Green and red add as halves; their low bit is set by an odd input or a carry from the
        // channel below, so 3 + 3 gives 2 * 2 + 1 = 5.
        const int64_t gsum = qg / 2 + dg / 2;
        const bool green_carry = gsum > gmax / 2;
        const int64_t glow = ((qg | dg) & 1) | (blue_carry ? 1 : 0);
        if (green_carry) r.v[1] = f == 0 ? 62 + glow : 255;
        else r.v[1] = 2 * gsum + glow;
        const int64_t rsum = qr / 2 + dr / 2;
        const bool red_carry = rsum > rmax / 2;
        if (red_carry) r.v[0] = rmax;
        else r.v[0] = 2 * rsum + (((qr | dr) & 1) | (green_carry ? 1 : 0));
        fourth = red_carry ? 1 : 0;
      } else {
        r.v[2] = std::max<int64_t>(db - qb, 0);
        // Halves again: 32-bit green 100 - 30 gives 2 * (50 - 15) + 1 = 71 when blue did not go
        // below 0, else 70.
        const bool green_ok = dg / 2 >= qg / 2;
        if (f == 0) {
          r.v[1] = green_ok ? 2 * (dg / 2 - qg / 2) : 0;
        } else {
          r.v[1] = green_ok ? 2 * (dg / 2 - qg / 2) + (db >= qb ? 1 : 0) : 0;
        }
        r.v[0] = dr / 2 < qr / 2 ? 0 : 2 * (dr / 2 - qr / 2) + (green_ok ? 1 : 0);
      }
      return Join(f, r, fourth);
    }
    case 4: {
      for (int ch = 0; ch < 3; ++ch) {
        const int64_t sv = brighten(sc.v[ch], ch);
        const int n = Width(f, ch);
        int64_t wgt = 1;
        int k = 0;
        if (has_t) {
          wgt *= t;
          ++k;
        }
        if (with_alpha) {
          wgt *= a;
          ++k;
        }
        r.v[ch] = FloorDiv(sv * wgt * dc.v[ch], int64_t{1} << (n + 8 * k));
      }
      return Join(f, r, d_fourth);
    }
    default: {  // 11
      for (int ch = 0; ch < 3; ++ch) {
        const int64_t sv = brighten(sc.v[ch], ch);
        const int n = Width(f, ch);
        const int64_t m = FloorDiv(sv * dc.v[ch], int64_t{1} << n);
        r.v[ch] = toward(dc.v[ch], m);
      }
      // Here green keeps the product's fraction, in 32nds, instead of flooring it first. With
      // source 32, destination 3 and a = p = 200 the loop's result is 1, this one 2.
      if (f == 0 && !s.palette && with_alpha && white && !has_t && !st.rotated) {
        const int64_t dv = dc.v[1];
        const int64_t h = FloorDiv(sc.v[1] * dv, 2);
        r.v[1] = FloorDiv(2097152 * dv + (h - 32 * dv) * a * p, 2097152);
      }
      return Join(f, r, d_fourth);
    }
  }
}

int64_t ScaledSourceIndex(int64_t j, int64_t w, int64_t n, bool mirrored) {
  // Drawn pixels per source pixel in 16.16 fixed point; it must not come out 0. For w = 16 and n =
  // 8 it is 131072, so j = 5 gives index 2, or 5 when mirrored.
  const int64_t step = w * 65536 / n;
  const int64_t i = j * 65536 / step;
  return mirrored ? n - 1 - i : i;
}

}  // namespace reference_model
