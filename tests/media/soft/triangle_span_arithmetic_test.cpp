// The pixel arithmetic of the triangle kernel's spans, checked pixel by pixel against a model
// worked out channel by channel in exact integer arithmetic: every blend mode, both formats,
// every source kind (palette, direct colour, direct colour with alpha) and the flat colour,
// with and without pattern image, brightness and transparent flag, over random and swept
// channel values, on upright, turned and zoomed mappings (each takes its own row code).
//
// The model keeps to the per-channel rules: the saturating add and subtract are written as
// what each channel becomes (the carried and borrowed lowest bits included), not as the
// packed mask arithmetic; divisions are floors or truncations as each rule says.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_triangle.h"
#include "tests/media/soft/blit_test_support.h"

namespace triangle_span_arithmetic_test {

using blit_test_support::Image;
using ZiDiv::IntRect;
using ZiDiv::TriangleVertex;

// ---------------------------------------------------------------------------------------
// The model.

enum Kind { kPalette = 0, kDirect = 1, kDirectAlpha = 2 };

struct Setting {
  int format;  // 0: R5G6B5, 1: 32-bit
  int kind;    // Kind; the flat colour ignores it
  int mode;    // blend mode
  int param;   // 0..255
  bool pattern;
  uint32_t brightness;  // 0x??RRGGBB
  bool transparent;
};

// Channel i (0 blue, 1 green, 2 red) of a pixel, and its width in bits.
int Width(int format, int i) { return format == 1 ? 8 : (i == 1 ? 6 : 5); }
int Channel(int format, uint32_t px, int i) {
  if (format == 1) return static_cast<int>((px >> (8 * i)) & 0xFF);
  if (i == 0) return static_cast<int>(px & 0x1F);
  if (i == 1) return static_cast<int>((px >> 5) & 0x3F);
  return static_cast<int>((px >> 11) & 0x1F);
}
// The three channels packed; a 32-bit pixel takes `fourth` as its fourth byte.
uint32_t Pack(int format, const int c[3], uint32_t fourth) {
  if (format == 1) {
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
           static_cast<uint32_t>(c[2]) << 16 | fourth << 24;
  }
  return static_cast<uint32_t>(c[2]) << 11 | static_cast<uint32_t>(c[1]) << 5 |
         static_cast<uint32_t>(c[0]);
}
int BrightnessByte(uint32_t br, int i) { return static_cast<int>((br >> (8 * i)) & 0xFF); }
bool White(uint32_t br) { return (br & 0xFFFFFF) == 0xFFFFFF; }
// k * b / 255, truncated.
int64_t Scale(int64_t k, int64_t b) { return k * b / 255; }
// Largest integer not above n / 2^k.
int64_t FloorShift(int64_t n, int k) {
  const int64_t q = int64_t{1} << k;
  return n >= 0 ? n / q : -((-n + q - 1) / q);
}
// d + p * (s - d) / 255 with the quotient truncated toward zero.
int64_t TableBlend(int64_t d, int64_t s, int64_t p) { return d + (p * (s - d)) / 255; }
// d + floor((s - d) * X / 2^k).
int64_t ShiftBlend(int64_t d, int64_t s, int64_t x, int k) {
  return d + FloorShift((s - d) * x, k);
}

// Saturating add of the scaled texel s onto d, channel by channel; *fourth gets the carry
// out of red (32-bit).
void SaturatingAdd(int format, const int s[3], const int d[3], int out[3], uint32_t* fourth) {
  const int top = format == 1 ? 255 : 31;
  out[0] = std::min(top, s[0] + d[0]);
  const int kb = s[0] + d[0] > top ? 1 : 0;
  const int gtop = format == 1 ? 255 : 63;
  const int hg = (s[1] >> 1) + (d[1] >> 1);
  const int kg = hg > (gtop >> 1) ? 1 : 0;
  if (format == 1) {
    out[1] = kg ? 255 : (2 * hg) | (s[1] & 1) | (d[1] & 1) | kb;
  } else {
    out[1] = (kg ? 62 : 2 * hg) | (s[1] & 1) | (d[1] & 1) | kb;
  }
  const int hr = (s[2] >> 1) + (d[2] >> 1);
  const int kr = hr > (top >> 1) ? 1 : 0;
  out[2] = kr ? top : (2 * hr) | (s[2] & 1) | (d[2] & 1) | kg;
  *fourth = static_cast<uint32_t>(kr);
}

// Saturating subtract of s from d, channel by channel (32-bit: fourth byte 0).
void SaturatingSubtract(int format, const int s[3], const int d[3], int out[3]) {
  const bool b_ok = d[0] >= s[0];
  out[0] = b_ok ? d[0] - s[0] : 0;
  const bool g_ok = (d[1] >> 1) >= (s[1] >> 1);
  out[1] = g_ok ? 2 * ((d[1] >> 1) - (s[1] >> 1)) : 0;
  if (format == 1 && g_ok && b_ok) out[1] |= 1;
  const bool r_ok = (d[2] >> 1) >= (s[2] >> 1);
  out[2] = r_ok ? 2 * ((d[2] >> 1) - (s[2] >> 1)) : 0;
  if (r_ok && g_ok) out[2] |= 1;
}

bool ModeDrawn(int mode) {
  return mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 10 || mode == 11;
}

// Whether the call draws anything at all.
bool CallDraws(int mode, int param) {
  if (!ModeDrawn(mode)) return false;
  if ((mode == 1 || mode == 2 || mode == 3) && param == 0) return false;
  return true;
}

// A texel as the kernel reads it: `raw` is the palette index, the 16-bit word, the 4-byte
// 16-bit texel with alpha in byte 2, or the 32-bit texel.
struct Texel {
  uint32_t raw;
  int weight;  // pattern weight, when a pattern image is given
};

// The destination pixel after one textured pixel, or nothing when it is skipped.
std::optional<uint32_t> TexturedPixel(const Setting& st, const Texel& t, uint32_t d_px,
                                      const std::vector<uint32_t>& palette, uint32_t key) {
  const int f = st.format;
  int mode = st.mode;
  if (mode == 1 && st.param == 255) mode = 0;
  const bool has_alpha = st.kind == kDirectAlpha;
  uint32_t colour;  // the colour's pixel value (palette entry, word, or 32-bit texel)
  int a = 0;
  if (st.kind == kPalette) {
    colour = palette[t.raw & 0xFF];
  } else if (f == 0) {
    colour = t.raw & 0xFFFF;
    if (has_alpha) a = static_cast<int>((t.raw >> 16) & 0xFF);
  } else {
    colour = t.raw;
    if (has_alpha) a = static_cast<int>(t.raw >> 24);
  }
  // The transparency tests.
  if (!has_alpha && st.transparent) {
    const uint32_t comparand =
        st.kind == kPalette ? (t.raw & 0xFF) : (f == 0 ? t.raw & 0xFFFF : t.raw);
    if (comparand == key) return std::nullopt;
  }
  bool alpha_weighted = has_alpha;
  if (has_alpha && st.transparent) {
    if (a == 255) alpha_weighted = false;
    if (a == 0 && mode != 4 && mode != 11) return std::nullopt;
  }
  const bool white = White(st.brightness);
  const int64_t p = st.param;
  const int64_t w = t.weight;
  const uint32_t fourth = d_px >> 24;
  int c[3], d[3], out[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = Channel(f, colour, i);
    d[i] = Channel(f, d_px, i);
  }
  auto br = [&](int i, int64_t v) {
    return white ? v : Scale(v, BrightnessByte(st.brightness, i));
  };
  switch (mode) {
    case 0: {
      if (!st.pattern && !alpha_weighted) {
        if (white) return f == 1 ? colour : colour & 0xFFFF;
        for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(br(i, c[i]));
        return Pack(f, out, fourth);
      }
      for (int i = 0; i < 3; ++i) {
        const int64_t s = br(i, c[i]);
        int64_t r;
        if (st.pattern && alpha_weighted)
          r = (s * w * a + d[i] * (65536 - w * a)) >> 16;
        else if (st.pattern)
          r = (s * w + d[i] * (256 - w)) >> 8;
        else
          r = (s * a + d[i] * (256 - a)) >> 8;
        out[i] = static_cast<int>(r);
      }
      return Pack(f, out, fourth);
    }
    case 1:
    case 10: {
      for (int i = 0; i < 3; ++i) {
        const int max = (1 << Width(f, i)) - 1;
        const int64_t s = br(i, mode == 10 ? max - c[i] : c[i]);
        int64_t r;
        if (st.pattern && alpha_weighted)
          r = ShiftBlend(d[i], s, w * a * p, 24);
        else if (st.pattern)
          r = ShiftBlend(d[i], s, w * p, 16);
        else if (alpha_weighted)
          r = ShiftBlend(d[i], s, a * p, 16);
        else if (f == 0)
          r = TableBlend(d[i], s, p);
        else
          r = ShiftBlend(d[i], s, p, 8);
        out[i] = static_cast<int>(r);
      }
      return Pack(f, out, fourth);
    }
    case 2:
    case 3: {
      int s[3];
      for (int i = 0; i < 3; ++i) {
        const int64_t ci = c[i];
        int64_t v;
        if (f == 0) {
          // The parameter enters last, through its row; alpha before brightness without a
          // pattern, brightness first with one.
          if (!alpha_weighted && !st.pattern)
            v = br(i, ci);
          else if (!alpha_weighted)
            v = (br(i, ci) * w) >> 8;
          else if (!st.pattern)
            v = br(i, (ci * a) >> 8);
          else
            v = (br(i, ci) * w * a) >> 16;
          v = Scale(v, p);
        } else {
          if (!alpha_weighted && !st.pattern)
            v = Scale(br(i, ci), p);
          else if (!alpha_weighted)
            v = (br(i, ci) * w * p) >> 16;
          else if (!st.pattern)
            v = (br(i, ci) * a * p) >> 16;
          else
            v = (br(i, ci) * a * w * p) >> 24;
        }
        s[i] = static_cast<int>(v);
      }
      if (mode == 2) {
        uint32_t carry = 0;
        SaturatingAdd(f, s, d, out, &carry);
        return Pack(f, out, carry);
      }
      SaturatingSubtract(f, s, d, out);
      return Pack(f, out, 0);
    }
    case 4: {
      for (int i = 0; i < 3; ++i) {
        int64_t prod = br(i, c[i]) * d[i];
        int shift = Width(f, i);
        if (st.pattern) {
          prod *= w;
          shift += 8;
        }
        if (alpha_weighted) {
          prod *= a;
          shift += 8;
        }
        out[i] = static_cast<int>(prod >> shift);
      }
      return Pack(f, out, fourth);
    }
    case 11: {
      for (int i = 0; i < 3; ++i) {
        const int n = Width(f, i);
        const int64_t s = br(i, c[i]);
        const int64_t m = (s * d[i]) >> n;
        int64_t r;
        if (st.pattern && alpha_weighted)
          r = d[i] + FloorShift((m - d[i]) * w * a * p, 24);
        else if (st.pattern)
          r = d[i] + FloorShift((m - d[i]) * w * p, 16);
        else if (alpha_weighted && f == 0 && i == 1 && white)
          r = d[i] + FloorShift(((c[i] * d[i]) / 2 - 32 * d[i]) * a * p, 21);
        else if (alpha_weighted)
          r = d[i] + FloorShift((m - d[i]) * a * p, 16);
        else if (f == 0)
          r = TableBlend(d[i], m, p);
        else
          r = d[i] + FloorShift((m - d[i]) * p, 8);
        out[i] = static_cast<int>(r);
      }
      return Pack(f, out, fourth);
    }
  }
  return std::nullopt;
}

// The destination pixel after a flat pixel of colour `colour`.
std::optional<uint32_t> FlatPixel(const Setting& st, uint32_t colour, uint32_t d_px) {
  const int f = st.format;
  int mode = st.mode;
  if (mode == 1 && st.param == 255) mode = 0;
  const int64_t p = st.param;
  int c[3], d[3], out[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = static_cast<int>(Scale(Channel(f, colour, i), BrightnessByte(st.brightness, i)));
    d[i] = Channel(f, d_px, i);
  }
  const uint32_t scaled = Pack(f, c, colour >> 24);
  const uint32_t fourth = d_px >> 24;
  switch (mode) {
    case 0:
      return scaled;
    case 1:
    case 10:
    case 11:
      for (int i = 0; i < 3; ++i) {
        const int n = Width(f, i);
        int64_t s = c[i];
        if (mode == 10) s = ((1 << n) - 1) - c[i];
        if (mode == 11) s = (int64_t{c[i]} * d[i]) >> n;
        out[i] = static_cast<int>(f == 0 ? TableBlend(d[i], s, p) : ShiftBlend(d[i], s, p, 8));
      }
      return Pack(f, out, fourth);
    case 2:
    case 3: {
      int s[3];
      for (int i = 0; i < 3; ++i) s[i] = static_cast<int>(Scale(c[i], p));
      if (mode == 2) {
        uint32_t carry = 0;
        SaturatingAdd(f, s, d, out, &carry);
        return Pack(f, out, carry);
      }
      SaturatingSubtract(f, s, d, out);
      return Pack(f, out, 0);
    }
    case 4:
      for (int i = 0; i < 3; ++i) out[i] = (c[i] * d[i]) >> Width(f, i);
      return Pack(f, out, fourth);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// The model's own worked examples (each from the rules' stated cases), so that the model is
// checked before the kernel is checked against it.

TEST(TriangleSpanModel, GivesTheWorkedExamples) {
  const std::vector<uint32_t> none;
  // Saturating add, 16-bit: 0x001F onto 0x0001 gives 0x003F; 0x0040 onto 0x07C0 gives
  // 0x0FC0.
  auto add16 = [](uint32_t s, uint32_t d) {
    int sc[3], dc[3], o[3];
    for (int i = 0; i < 3; ++i) {
      sc[i] = Channel(0, s, i);
      dc[i] = Channel(0, d, i);
    }
    uint32_t k = 0;
    SaturatingAdd(0, sc, dc, o, &k);
    return Pack(0, o, 0);
  };
  EXPECT_EQ(add16(0x001F, 0x0001), 0x003Fu);
  EXPECT_EQ(add16(0x0040, 0x07C0), 0x0FC0u);
  EXPECT_EQ(add16(0xFFFF, 0x1234), 0xFFFFu);
  // Saturating subtract of 0: 0x1234 -> 0x1A14, 0 -> 0x0800, 0xFFFF -> 0xFFDF; 32-bit
  // 128,128,128,128 -> 128,129,129,0.
  auto sub = [](int f, uint32_t s, uint32_t d) {
    int sc[3], dc[3], o[3];
    for (int i = 0; i < 3; ++i) {
      sc[i] = Channel(f, s, i);
      dc[i] = Channel(f, d, i);
    }
    SaturatingSubtract(f, sc, dc, o);
    return Pack(f, o, 0);
  };
  EXPECT_EQ(sub(0, 0, 0x1234), 0x1A14u);
  EXPECT_EQ(sub(0, 0, 0x0000), 0x0800u);
  EXPECT_EQ(sub(0, 0, 0xFFFF), 0xFFDFu);
  EXPECT_EQ(sub(1, 0, 0x80808080), 0x00818180u);
  EXPECT_EQ(sub(1, 0x00000020, 0x00000010), 0x00010000u);
  EXPECT_EQ(sub(0, 0x4000, 0x8000), 0x4800u);
  // Mode 11, 16-bit palette: red 20 under texel red 10 at parameter 200 gives 10.
  Setting st{0, kPalette, 11, 200, false, 0xFFFFFF, false};
  EXPECT_EQ(TexturedPixel(st, {0, 0}, 20u << 11, {10u << 11}, 1).value() >> 11, 10u);
  // Fine green: texel green 1, destination green 53, alpha 128, parameter 255 -> 27.
  st = {0, kDirectAlpha, 11, 255, false, 0xFFFFFF, false};
  EXPECT_EQ((TexturedPixel(st, {(128u << 16) | (1u << 5), 0}, 53u << 5, none, 1).value() >> 5) & 63,
            27u);
  // Mode 1 with alpha, p = 200, d = 31, s = 0: 7 with the flag, 6 without (16-bit).
  st = {0, kDirectAlpha, 1, 200, false, 0xFFFFFF, true};
  EXPECT_EQ(TexturedPixel(st, {255u << 16, 0}, 31, none, 1).value(), 7u);
  st.transparent = false;
  EXPECT_EQ(TexturedPixel(st, {255u << 16, 0}, 31, none, 1).value(), 6u);
  // 32-bit mode 1, pattern and alpha, w 255, a 128, p 200: 0 toward 255 gives 99.
  st = {1, kDirectAlpha, 1, 200, true, 0xFFFFFF, false};
  EXPECT_EQ(TexturedPixel(st, {0x800000FFu, 255}, 0, none, 1).value() & 0xFF, 99u);
  EXPECT_EQ(TexturedPixel(st, {0x80000000u, 255}, 0xFF, none, 1).value() & 0xFF, 155u);
  // Flat mode 10, p 255, 32-bit: black over black gives 254.
  st = {1, 0, 10, 255, false, 0xFFFFFF, false};
  EXPECT_EQ(FlatPixel(st, 0, 0).value(), 0x00FEFEFEu);
  // Flat brightness 0x808080 turns 0xFFFF into 0x7BEF.
  st = {0, 0, 0, 255, false, 0x808080, false};
  EXPECT_EQ(FlatPixel(st, 0xFFFF, 0).value(), 0x7BEFu);
  // Multiply with alpha 255, flag clear, white over white: 0xEFBD.
  st = {0, kDirectAlpha, 4, 0, false, 0xFFFFFF, false};
  EXPECT_EQ(TexturedPixel(st, {0x00FFFFFFu, 0}, 0xFFFF, none, 1).value(), 0xEFBDu);
}

// ---------------------------------------------------------------------------------------
// The harness.

// A mapping of destination pixels to texels: texel (u, v) of pixel (x, y) is
// ((ux * x + uy * y) / q + u0, (vx * x + vy * y) / q + v0), the quotients floored, exact in
// the kernel's fixed point (for q = 2 the corners stand on even columns and rows).
struct Mapping {
  const char* name;
  int ux, uy, u0, vx, vy, v0, q;
  int U(int x, int y) const { return (ux * x + uy * y) / q + u0; }
  int V(int x, int y) const { return (vx * x + vy * y) / q + v0; }
};
constexpr Mapping kMappings[] = {
    {"upright", 1, 0, 0, 0, 1, 0, 1},   {"zoomed", 2, 0, 1, 0, 1, 0, 1},
    {"turned", 0, 1, 0, 1, 0, 0, 1},    {"sheared", 1, 1, 0, -1, 1, 40, 1},
    {"magnified", 1, 0, 0, 0, 1, 0, 2},
};

class TriangleSpanArithmetic : public ::testing::Test {
 protected:
  void SetUp() override {
    blit_test_support::ResetKernelState();
    // Pattern weights from 0 to 255, not all the same.
    ZiDiv::BuildPatternThresholdTable(100, 200);
  }
};

std::string Describe(const Setting& st, const char* what) {
  std::ostringstream o;
  o << what << " format " << st.format << " kind " << st.kind << " mode " << st.mode << " param "
    << st.param << " pattern " << st.pattern << " brightness 0x" << std::hex << st.brightness
    << std::dec << " transparent " << st.transparent;
  return o.str();
}

// Draws the two triangles of a dw x dh rectangle (each on its own, so that the second
// redraws the diagonal, or with `as_shape` as one shape, which draws each pixel once, as a
// picture drawn on four points is) with the setting onto a destination of random pixels, and
// compares
// every pixel with the model. The source holds random texels, a share of them equal to the
// colour key or to it with another fourth byte, alpha 0 and 255 often. Returns the number
// of differing pixels (the first few are reported).
// `keying` 1 gives a colour key that no texel can equal (a palette index above 255, a 16-bit
// key above 0xFFFF, a 32-bit key with another fourth byte), 2 a source that does not use its
// colour key, so that the transparent flag is ignored.
int CheckTextured(Setting st, const Mapping& map, std::mt19937& rng, int dw, int dh, int keying = 0,
                  bool as_shape = false, const std::vector<uint32_t>* sweep_src = nullptr,
                  const std::vector<uint32_t>* sweep_dst = nullptr) {
  // Room for the mapping's texels at the rectangle's corners, and one column and row more.
  int sw = 1, sh = 1;
  for (const int x : {0, dw - 1}) {
    for (const int y : {0, dh - 1}) {
      sw = std::max(sw, map.U(x, y) + 2);
      sh = std::max(sh, map.V(x, y) + 2);
    }
  }
  const bool pal = st.kind == kPalette;
  const bool alpha = st.kind == kDirectAlpha;
  const uint32_t key = pal ? 7u : (st.format == 0 ? 0x1234u : 0x00FF00FFu);
  Image src(sw, sh, st.format, pal ? 1 : 0, alpha ? 1 : 0, key);
  if (keying == 1)
    src.base()->color_key =
        pal ? key | 0x100 : (st.format == 0 ? key | 0x10000 : key ^ 0xFF000000u);
  const Setting drawn = st;
  if (keying == 2) {
    src.base()->use_color_key = 0;
    st.transparent = false;
  }
  Image dst(dw, dh, st.format);
  Image pat(sw, sh, 2);
  std::vector<uint32_t> palette(256);
  for (auto& e : palette) {
    e = rng();
    if (st.format == 0) e &= 0xFFFF;
    if (rng() % 8 == 0) e = st.format == 0 ? 0xFFFF : 0xFFFFFFFF;
  }
  if (pal) {
    for (int i = 0; i < 256; ++i) src.SetPalette(i, palette[static_cast<size_t>(i)]);
  }
  const int src_bytes = src.size();
  std::vector<uint32_t> texels(static_cast<size_t>(sw * sh));
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) {
      uint32_t t = sweep_src != nullptr ? 0 : rng();
      const uint32_t pick = sweep_src != nullptr ? 16 : rng() % 16;
      if (pal) {
        t &= 0xFF;
        if (pick == 0) t = key;
      } else {
        if (st.format == 0 && !alpha) t &= 0xFFFF;
        if (pick == 0) t = key;
        if (pick == 1 && !alpha) t = st.format == 0 ? key ^ 0x10000u : key ^ 0xFF000000u;
        if (pick == 2) t = st.format == 0 ? (alpha ? 0x00FFFFFFu : 0xFFFF) : 0xFFFFFFFFu;
        if (alpha) {
          const int ab = st.format == 0 ? 16 : 24;
          const uint32_t a = pick == 3   ? 0u
                             : pick == 4 ? 255u
                                         : (pick == 5 ? 1u : (t >> ab) & 0xFF);
          t = (t & ~(0xFFu << ab)) | a << ab;
        }
      }
      if (sweep_src != nullptr)
        t = (*sweep_src)[static_cast<size_t>(y * sw + x) % sweep_src->size()];
      texels[static_cast<size_t>(y * sw + x)] = t;
      std::memcpy(src.At(x, y), &t, static_cast<size_t>(src_bytes));
      *pat.At(x, y) = static_cast<uint8_t>(rng());
    }
  }
  std::vector<uint32_t> before(static_cast<size_t>(dw * dh));
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      uint32_t v = rng();
      if (st.format == 0) v &= 0xFFFF;
      if (sweep_dst != nullptr)
        v = (*sweep_dst)[static_cast<size_t>(y * dw + x) % sweep_dst->size()];
      before[static_cast<size_t>(y * dw + x)] = v;
      dst.Set(x, y, v);
    }
  }
  // Which pixels each triangle covers: a flat fill of the same corners.
  auto corner = [&](int x, int y) { return TriangleVertex{x, y, map.U(x, y), map.V(x, y)}; };
  const std::array<std::array<TriangleVertex, 3>, 2> tris = {{
      {corner(0, 0), corner(dw - 1, 0), corner(0, dh - 1)},
      {corner(dw - 1, 0), corner(0, dh - 1), corner(dw - 1, dh - 1)},
  }};
  // The whole image, or a draw area inside it (the same for the coverage fill).
  const int inset = sweep_src != nullptr ? 0 : static_cast<int>(rng() % 4);
  const IntRect area{inset, inset / 2, dw - inset / 3, dh - inset % 2};
  ZiDiv::SetMemImgDrawArea(&area);
  std::vector<uint32_t> expect = before;
  const std::vector<uint8_t>& thresholds = [] {
    static std::vector<uint8_t> t(256);
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = ZiDiv::PatternThresholdTable[i];
    return t;
  }();
  ZiDiv::MemImgTriangleShape shape;
  std::vector<bool> done(static_cast<size_t>(dw * dh));
  for (const auto& tri : tris) {
    Image cover(dw, dh, 1);
    cover.Fill(0);
    ZiDiv::SetMemImgBlendMode(0, 255);
    ZiDiv::SetMemImgDrawBrightness(0xFFFFFF);
    ZiDiv::MemImgDrawTriangle(cover.get(), nullptr, tri.data(), 0, nullptr, 1);
    ZiDiv::SetMemImgBlendMode(st.mode, st.param);
    ZiDiv::SetMemImgDrawBrightness(st.brightness);
    if (as_shape) {
      shape.Draw(dst.get(), src.get(), tri.data(), drawn.transparent ? 1 : 0,
                 st.pattern ? pat.get() : nullptr, 0);
    } else {
      ZiDiv::MemImgDrawTriangle(dst.get(), src.get(), tri.data(), drawn.transparent ? 1 : 0,
                                st.pattern ? pat.get() : nullptr, 0);
    }
    if (!CallDraws(st.mode, st.param)) continue;
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        if (cover.Get(x, y) == 0) continue;
        if (as_shape && done[static_cast<size_t>(y * dw + x)]) continue;
        done[static_cast<size_t>(y * dw + x)] = true;
        const int u = map.U(x, y), v = map.V(x, y);
        if (u < 0 || v < 0 || u >= sw || v >= sh) continue;
        const uint32_t t = texels[static_cast<size_t>(v * sw + u)];
        const int wgt = thresholds[*pat.At(u, v)];
        uint32_t& e = expect[static_cast<size_t>(y * dw + x)];
        if (const auto r = TexturedPixel(st, {t, wgt}, e, palette, src.base()->color_key)) e = *r;
      }
    }
  }
  int bad = 0;
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      const uint32_t got = dst.Get(x, y), want = expect[static_cast<size_t>(y * dw + x)];
      if (got != want && ++bad <= 3) {
        ADD_FAILURE() << Describe(st, map.name) << " keying " << keying << " shape " << as_shape
                      << " at " << x << "," << y << ": got 0x" << std::hex << got << " want 0x"
                      << want << " (was 0x" << before[static_cast<size_t>(y * dw + x)] << ")";
      }
    }
  }
  return bad;
}

const uint32_t kBrightness[] = {0xFFFFFF, 0xAB808040, 0xFF80FF, 0x000000, 0x12FFFFFF};
const int kParams[] = {0, 1, 2, 127, 128, 200, 254, 255};
const int kModes[] = {0, 1, 2, 3, 4, 10, 11, 5, 12, -1};

TEST_F(TriangleSpanArithmetic, EveryTexturedVariantMatchesTheChannelRules) {
  std::mt19937 rng(118);
  int bad = 0;
  size_t turn = 0;
  for (const int format : {0, 1}) {
    for (const int kind : {kPalette, kDirect, kDirectAlpha}) {
      for (const int mode : kModes) {
        for (const bool pattern : {false, true}) {
          for (const uint32_t br : kBrightness) {
            for (const bool trans : {false, true}) {
              for (const int param : kParams) {
                const Setting st{format, kind, mode, param, pattern, br, trans};
                // Each mapping in turn, so that every row code meets every setting's
                // neighbours.
                const Mapping& m = kMappings[(turn++) % std::size(kMappings)];
                bad += CheckTextured(st, m, rng, 23, 17, static_cast<int>(rng() % 4) % 3,
                                     turn % 2 == 0);
                if (bad > 30) FAIL() << "too many differences";
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

// Every pair of channel values: the texel's channels run along the columns, the
// destination's along the rows (all three channels alike), for each mode at a few settings.
TEST_F(TriangleSpanArithmetic, EveryPairOfChannelValuesMatchesTheChannelRules) {
  std::mt19937 rng(7);
  int bad = 0;
  int combo = 0;
  for (const int format : {0, 1}) {
    const int levels = format == 0 ? 64 : 256;
    // A destination of `levels` rows (plus one, odd) and a source whose column x (of the
    // upright mapping) carries level x in every channel.
    const int dw = levels + 1, dh = levels + 1;
    const int sw = dw + 1;
    auto grey = [format](int l, uint32_t top) {
      if (format == 1) return static_cast<uint32_t>(l) * 0x010101u | top << 24;
      return static_cast<uint32_t>((l >> 1) << 11 | l << 5 | (l >> 1)) | top << 16;
    };
    for (const int kind : {kDirect, kDirectAlpha}) {
      for (const uint32_t alpha : {0u, 128u, 255u}) {
        if (kind == kDirect && alpha != 255) continue;
        std::vector<uint32_t> src, dst;
        for (int i = 0; i < sw; ++i) {
          src.push_back(grey(i % levels, kind == kDirectAlpha ? alpha : (format == 1 ? 0x5A : 0)));
        }
        for (int y = 0; y < dh; ++y) {
          for (int x = 0; x < dw; ++x)
            dst.push_back(grey(y % levels, 0xC3) & (format == 0 ? 0xFFFF : ~0u));
        }
        for (const int mode : {0, 1, 2, 3, 4, 10, 11}) {
          // The parameters that reach a channel's formula: none in modes 0 and 4, the row of
          // the scaled texel in 2 and 3, the weight of the move in 1, 10 and 11.
          std::vector<int> params = {1, 200, 255};
          if (mode == 0 || mode == 4) params = {255};
          if (mode == 2 || mode == 3) params = {200, 255};
          for (const int param : params) {
            // Pattern image and transparent flag: both or neither (white brightness) for
            // one setting, one of the two (other brightness) for the next.
            const int first = (combo++) % 2;
            for (const int options : {first, 3 - first}) {
              const bool pattern = (options & 1) != 0, trans = (options & 2) != 0;
              const uint32_t br = options == 0 || options == 3 ? 0xFFFFFFu : 0x80C0FFu;
              const Setting st{format, kind, mode, param, pattern, br, trans};
              bad += CheckTextured(st, kMappings[0], rng, dw, dh, 0, false, &src, &dst);
              if (bad > 30) FAIL() << "too many differences";
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST_F(TriangleSpanArithmetic, EveryFlatVariantMatchesTheChannelRules) {
  std::mt19937 rng(3);
  int bad = 0;
  for (const int format : {0, 1, 2, 3}) {
    for (const int mode : kModes) {
      for (const uint32_t br : kBrightness) {
        for (const int param : kParams) {
          for (int round = 0; round < 4; ++round) {
            const Setting st{format, 0, mode, param, false, br, false};
            const int dw = 29, dh = 19;
            Image dst(dw, dh, format);
            Image pat(64, 64, 2);
            std::vector<uint32_t> before(static_cast<size_t>(dw * dh));
            const uint32_t mask = format == 1 ? ~0u : format == 2 ? 0xFF : 0xFFFF;
            for (int i = 0; i < dw * dh; ++i) {
              before[static_cast<size_t>(i)] = rng() & mask;
              dst.Set(i % dw, i / dw, before[static_cast<size_t>(i)]);
            }
            uint32_t colour = rng() & (format == 1 ? ~0u : 0xFFFF);
            if (round == 1) colour = format == 1 ? 0xFFFFFFFF : 0xFFFF;
            if (round == 2) colour = format == 1 ? 0x80808080 : 0;
            const std::array<TriangleVertex, 3> tri = {
                {{1, 1, -500, 900}, {dw - 2, 3, 7, 7}, {5, dh - 1, 1, 1}}};
            Image cover(dw, dh, 1);
            cover.Fill(0);
            const IntRect area{0, 0, dw, dh};
            ZiDiv::SetMemImgDrawArea(&area);
            ZiDiv::SetMemImgDrawBrightness(0xFFFFFF);
            ZiDiv::SetMemImgBlendMode(0, 255);
            ZiDiv::MemImgDrawTriangle(cover.get(), nullptr, tri.data(), 0, nullptr, 1);
            ZiDiv::SetMemImgDrawBrightness(br);
            ZiDiv::SetMemImgBlendMode(mode, param);
            // The pattern image and the transparent flag play no part.
            ZiDiv::MemImgDrawTriangle(dst.get(), nullptr, tri.data(), round & 1,
                                      round >= 2 ? pat.get() : nullptr, colour);
            for (int i = 0; i < dw * dh; ++i) {
              uint32_t want = before[static_cast<size_t>(i)];
              if (format <= 1 && CallDraws(mode, param) && cover.Get(i % dw, i / dw) != 0) {
                want = *FlatPixel(st, colour, want);
              }
              const uint32_t got = dst.Get(i % dw, i / dw);
              if (got != want && ++bad <= 10) {
                ADD_FAILURE() << Describe(st, "flat") << " colour 0x" << std::hex << colour
                              << " at " << std::dec << i % dw << "," << i / dw << ": got 0x"
                              << std::hex << got << " want 0x" << want << " (was 0x"
                              << before[static_cast<size_t>(i)] << ")";
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

// Every pair of a flat colour's channel value and a destination channel value: one call per
// colour level over a row holding every destination level (all three channels alike).
TEST_F(TriangleSpanArithmetic, EveryFlatColourOverEveryDestinationValueMatchesTheChannelRules) {
  int bad = 0;
  for (const int format : {0, 1}) {
    const int levels = format == 0 ? 64 : 256;
    const int dw = levels + 1, dh = 3;
    auto grey = [format](int l, uint32_t top) {
      if (format == 1) return static_cast<uint32_t>(l) * 0x010101u | top << 24;
      return static_cast<uint32_t>((l >> 1) << 11 | l << 5 | (l >> 1));
    };
    const std::array<TriangleVertex, 3> tri = {
        {{0, 0, 0, 0}, {dw - 1, 0, 0, 0}, {0, dh - 1, 0, 0}}};
    const IntRect area{0, 0, dw, dh};
    ZiDiv::SetMemImgDrawArea(&area);
    Image cover(dw, dh, 1);
    cover.Fill(0);
    ZiDiv::SetMemImgBlendMode(0, 255);
    ZiDiv::SetMemImgDrawBrightness(0xFFFFFF);
    ZiDiv::MemImgDrawTriangle(cover.get(), nullptr, tri.data(), 0, nullptr, 1);
    for (const int mode : {0, 1, 2, 3, 4, 10, 11}) {
      for (const int param : {1, 128, 200, 255}) {
        for (const uint32_t br : {0xFFFFFFu, 0x80C0FFu}) {
          const Setting st{format, 0, mode, param, false, br, false};
          ZiDiv::SetMemImgBlendMode(mode, param);
          ZiDiv::SetMemImgDrawBrightness(br);
          Image dst(dw, dh, format);
          for (int c = 0; c < levels; ++c) {
            const uint32_t colour = grey(c, 0x96);
            for (int x = 0; x < dw; ++x) {
              for (int y = 0; y < dh; ++y) dst.Set(x, y, grey(x % levels, 0x3C));
            }
            ZiDiv::MemImgDrawTriangle(dst.get(), nullptr, tri.data(), 0, nullptr, colour);
            for (int y = 0; y < dh; ++y) {
              for (int x = 0; x < dw; ++x) {
                const uint32_t was = grey(x % levels, 0x3C);
                const uint32_t want = cover.Get(x, y) != 0 ? *FlatPixel(st, colour, was) : was;
                const uint32_t got = dst.Get(x, y);
                if (got != want && ++bad <= 10) {
                  ADD_FAILURE() << Describe(st, "flat") << " colour 0x" << std::hex << colour
                                << " over 0x" << was << ": got 0x" << got << " want 0x" << want;
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

// Spans longer than the kernel's working blocks (hundreds of pixels) on every mapping, for
// the kinds that have vector rows (32-bit direct colour in modes 0 to 3) and one that has not.
TEST_F(TriangleSpanArithmetic, LongSpansMatchTheChannelRules) {
  std::mt19937 rng(5);
  int bad = 0;
  for (const int kind : {kDirect, kDirectAlpha}) {
    for (const int mode : {0, 1, 2, 3, 11}) {
      for (const bool trans : {false, true}) {
        for (const uint32_t br : {0xFFFFFFu, 0x80C0FFu}) {
          const Setting st{1, kind, mode, 200, false, br, trans};
          for (const Mapping& m : kMappings) {
            bad += CheckTextured(st, m, rng, 601, 5, 0, mode == 1);
            if (bad > 30) FAIL() << "too many differences";
          }
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace triangle_span_arithmetic_test
