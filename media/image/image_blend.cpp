// The graph blend on the processor: 34 blend kinds and the channel mix.
#include <cmath>
#include <cstring>

#include "media/core/memory_arith.h"
#include "media/image/image_filter.h"

namespace ZiDiv {

namespace image_blend_detail {

// The row number is widened to ptrdiff_t before the multiplication, so the offset of a far row in
// a large image does not overflow an int.
inline const uint8_t* BlendRow(const BASEIMAGE* image, int y) {
  return static_cast<const uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch;
}
inline uint8_t* BlendRow(BASEIMAGE* image, int y) {
  return static_cast<uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch;
}

// Holds the upper end alone; a formula that can fall below zero has to check that itself.
inline int Min255(int v) { return v > 255 ? 255 : v; }

// Calls f(source pixel, blend pixel, output pixel) for every pixel of dest.
template <typename F>
inline void ForEachBlendPixel(const BASEIMAGE* source, const BASEIMAGE* blend, BASEIMAGE* dest,
                              F f) {
  // The loop bounds come from dest, so source and blend must be at least as large, and all three
  // must hold 4 bytes per pixel.
  for (int y = 0; y < dest->height; ++y) {
    const uint8_t* s = BlendRow(source, y);
    const uint8_t* b = BlendRow(blend, y);
    uint8_t* o = BlendRow(dest, y);
    for (int x = 0; x < dest->width; ++x, s += 4, b += 4, o += 4) f(s, b, o);
  }
}

template <int kKind>
inline int KindResult(int s, int b) {
  // Inputs and results are 0..255, which BlendColorKind needs when it uses a result as a table
  // index. The shifts by 8 divide by 256, not 255, so 255 with 255 in kind 2 gives 254.
  switch (kKind) {
    case 0: return b;
    case 2: return (s * b) >> 8;
    case 3: return s >= b ? s - b : 0;
    case 4: return Min255(s + b);
    case 5: return 255 - (((255 - s) * (255 - b)) >> 8);
    case 6:
      return s < 128 ? Min255((s * b) >> 7) : Min255(2 * (s + b) - 255 - ((s * b + 127) >> 7));
    // The test for 255 keeps the divisor above zero. For example, s 64 and b 128 give 16384 / 127
    // = 129.
    case 7: return b == 255 ? 255 : Min255((s * 256) / (255 - b));
    case 8: {
      // The 1 added to b keeps the divisor above zero. s 200 with b 127 gives 255 - 110 = 145; a
      // dark b can take the value below zero, hence the check.
      const int v = 255 - ((256 * (255 - s)) / (b + 1));
      return v < 0 ? 0 : v;
    }
    case 9: return s < b ? s : b;
    case 10: return s > b ? s : b;
    case 11: {
      // The exponent falls from 2 at b 0 through about 1 at middle grey to 0.5 at b 255, so a dark
      // blend darkens and a light one brightens.
      const float e = b >= 128 ? 0.5f / (static_cast<float>(b) / 255.0f)
                               : 2.0f * (1.0f - static_cast<float>(b) / 255.0f);
      const int v = SaturateFloatToInt(255.0f * PowFloat(static_cast<float>(s) / 255.0f, e));
      return v < 0 ? 0 : Min255(v);
    }
    case 12:
      // The formula of kind 6, but the blend value picks the half instead of the source value.
      return b < 128 ? Min255((s * b) >> 7) : Min255(2 * (s + b) - 255 - ((s * b + 127) >> 7));
    case 13: return Min255(s + b - ((s * b + 127) >> 7));
    default: return s;
  }
}

// Kinds 0 and 2 to 13, plain (kPma 0) or on un-premultiplied colours.
template <int kKind, int kPma>
void BlendColorKind(const BASEIMAGE* source, const BASEIMAGE* blend, BASEIMAGE* dest, int w) {
  const auto& t = GetBaseImageTables();
  ForEachBlendPixel(source, blend, dest, [&](const uint8_t* s, const uint8_t* b, uint8_t* o) {
    // At most 256 * 255 = 65280, just short of 65536. A full blend from 0 towards 255 therefore
    // stops at 254, while one from 255 towards 0 reaches 0 because the shift floors.
    const int k = w * b[3];
    for (int c = 0; c < 3; ++c) {
      int sv = s[c], bv = b[c];
      if (kPma) {
        sv = t.divide[sv][s[3]];
        bv = t.divide[bv][b[3]];
      }
      const int r = KindResult<kKind>(sv, bv);
      // s - ceil(k (s - r) / 65536): the arithmetic shift floors k (r - s) / 65536.
      const int v = sv + ((k * (r - sv)) >> 16);
      // The result is multiplied by the source's alpha, since that is the alpha the output keeps;
      // the blend's alpha counts through k.
      o[c] = kPma ? t.multiply[v][s[3]] : static_cast<uint8_t>(v);
    }
    o[3] = s[3];
  });
}

// Kinds 14 (Normal_AlphaCh), 15 (Add_AlphaCh) and 16 (Multiple_AOnly) and their PMA forms.
template <int kKind, int kPma>
void BlendAlphaKind(const BASEIMAGE* source, const BASEIMAGE* blend, BASEIMAGE* dest, int w) {
  const auto& t = GetBaseImageTables();
  ForEachBlendPixel(source, blend, dest, [&](const uint8_t* s, const uint8_t* b, uint8_t* o) {
    const int g = s[3];
    int sc[3], bc[3];
    for (int c = 0; c < 3; ++c) {
      sc[c] = kPma ? t.divide[s[c]][g] : s[c];
      bc[c] = kPma ? t.divide[b[c]][b[3]] : b[c];
    }
    int alpha;
    int out[3];
    if (kKind == 16) {
      const int a = g, cb = b[3];
      // Moves alpha from a towards a * cb / 256 by the ratio, rounding the step up. With a 200, cb
      // 128 and w 128 the step is 100 * 128 * 255 / 65536, rounded up to 50, so alpha becomes 150.
      const int v = w * 255 * (a - ((a * cb) >> 8));
      alpha = a - ((v + 65535) >> 16);
      for (int c = 0; c < 3; ++c) out[c] = sc[c];
    } else {
      const int f = (w * b[3]) >> 8;
      if (kKind == 14) {
        // F is 256 times the resulting alpha: f 128 over g 128 gives 49152, an alpha of 192. The
        // colour is the mean of both colours weighted by their shares of F, so it cannot pass 255.
        const int F = 256 * f + (256 - f) * g;
        // Zero happens when both coverages are zero; the pixel is cleared and the division by F
        // avoided.
        if (F == 0) {
          std::memset(o, 0, 4);
          return;
        }
        for (int c = 0; c < 3; ++c)
          out[c] = static_cast<int>(
              (static_cast<unsigned>(sc[c] * g * (256 - f)) + static_cast<unsigned>(bc[c] * f * 256)) /
              static_cast<unsigned>(F));
        alpha = F >> 8;
      } else {
        // The same alpha as kind 14, but the source colour is not reduced by the blend's cover.
        // Two colours of 200 at f and g 128 give 51200 / 192 = 266, held to 255.
        const int A = f + ((g * (256 - f)) >> 8);
        if (A == 0) {
          std::memset(o, 0, 4);
          return;
        }
        for (int c = 0; c < 3; ++c) out[c] = Min255((bc[c] * f + sc[c] * g) / A);
        alpha = A;
      }
    }
    // Here the colours are multiplied by the new alpha, not the source's, because these kinds
    // change it.
    for (int c = 0; c < 3; ++c)
      o[c] = kPma ? t.multiply[out[c]][alpha] : static_cast<uint8_t>(out[c]);
    o[3] = static_cast<uint8_t>(alpha);
  });
}

using BlendFunction = void (*)(const BASEIMAGE*, const BASEIMAGE*, BASEIMAGE*, int);

// Indexed by the blend kind; kinds 1 and 18 (the channel mix) are null.
const BlendFunction kBlendKinds[34] = {
    BlendColorKind<0, 0>,  nullptr,               BlendColorKind<2, 0>,  BlendColorKind<3, 0>,
    BlendColorKind<4, 0>,  BlendColorKind<5, 0>,  BlendColorKind<6, 0>,  BlendColorKind<7, 0>,
    BlendColorKind<8, 0>,  BlendColorKind<9, 0>,  BlendColorKind<10, 0>, BlendColorKind<11, 0>,
    BlendColorKind<12, 0>, BlendColorKind<13, 0>, BlendAlphaKind<14, 0>, BlendAlphaKind<15, 0>,
    BlendAlphaKind<16, 0>, BlendColorKind<0, 1>,  nullptr,               BlendColorKind<2, 1>,
    BlendColorKind<3, 1>,  BlendColorKind<4, 1>,  BlendColorKind<5, 1>,  BlendColorKind<6, 1>,
    BlendColorKind<7, 1>,  BlendColorKind<8, 1>,  BlendColorKind<9, 1>,  BlendColorKind<10, 1>,
    BlendColorKind<11, 1>, BlendColorKind<12, 1>, BlendColorKind<13, 1>, BlendAlphaKind<14, 1>,
    BlendAlphaKind<15, 1>, BlendAlphaKind<16, 1>,
};

}  // namespace image_blend_detail

int GraphBlendKindResult(int kind, int s, int b) {
  using namespace image_blend_detail;
  // Turns a run-time kind into the template's constant. The value is the bare formula, before
  // ratio and alpha; kinds without a colour formula of their own here return s.
  switch (kind) {
    case 0: return KindResult<0>(s, b);
    case 2: return KindResult<2>(s, b);
    case 3: return KindResult<3>(s, b);
    case 4: return KindResult<4>(s, b);
    case 5: return KindResult<5>(s, b);
    case 6: return KindResult<6>(s, b);
    case 7: return KindResult<7>(s, b);
    case 8: return KindResult<8>(s, b);
    case 9: return KindResult<9>(s, b);
    case 10: return KindResult<10>(s, b);
    case 11: return KindResult<11>(s, b);
    case 12: return KindResult<12>(s, b);
    case 13: return KindResult<13>(s, b);
    default: return s;
  }
}

void GraphBlendImages(const BASEIMAGE* source, const BASEIMAGE* blend, BASEIMAGE* dest, int kind,
                      float ratio) {
  using namespace image_blend_detail;
  // An unknown kind or the channel mix leaves dest untouched.
  if (kind < 0 || kind > 33 || kBlendKinds[kind] == nullptr) return;
  // A ratio of 0.5 becomes 128; NaN becomes 0.
  int w = SaturateFloatToInt(ratio * 256.0f);
  w = w < 0 ? 0 : w > 256 ? 256 : w;
  kBlendKinds[kind](source, blend, dest, w);
}

void ChannelMixImages(const BASEIMAGE* source, const BASEIMAGE* blend, BASEIMAGE* dest,
                      const int selectors[4]) {
  using namespace image_blend_detail;
  // Byte offsets of red, green, blue, alpha in a pixel; output channels in selector order.
  static const int kByte[4] = {2, 1, 0, 3};
  // Channels are written one at a time while later selectors may still read any input channel, so
  // dest must not share pixels with source or blend.
  ForEachBlendPixel(source, blend, dest, [&](const uint8_t* s, const uint8_t* b, uint8_t* o) {
    for (int c = 0; c < 4; ++c) {
    const int sel = selectors[c];
    // Selectors 0 to 3 take red, green, blue or alpha of the source, 4 to 7 those of the blend,
    // and other values give 0. A first selector of 7 puts the blend's alpha into red.
    o[kByte[c]] = sel >= 0 && sel <= 3 ? s[kByte[sel]] : sel >= 4 && sel <= 7 ? b[kByte[sel - 4]] : 0;
    }
  });
}

}  // namespace ZiDiv
