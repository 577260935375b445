#pragma once
// The per-pixel arithmetic of the software blit kernels, shared by the point and the scaled
// kernel. Internal to media/soft.
//
// A kernel picks one configuration (destination format, kind of source, blend mode and the
// modifiers) per call; everything here is specialised on it, so the inner loops hold no
// tests but the per-pixel colour-key or alpha test.
//
// Channels: a 16-bit pixel is R5G6B5, a 32-bit pixel holds blue, green, red in bytes 0, 1, 2
// and a fourth byte that carries no colour. Every weighted mix is written as
//   (d * (2^k - u) + s * u) >> k
// which is floor((2^k * d + (s - d) * u) / 2^k) with a non-negative numerator below 2^32.
#include <cstdint>
#include <cstring>
#include <array>
#include <cstddef>
#include <utility>

#include "media/soft/blit_context.h"
#include "media/soft/draw_state.h"

namespace ZiDiv::blit_pixel {

inline uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
  const auto w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

template <int Fmt>
inline uint32_t LoadDst(const uint8_t* p) {
  if constexpr (Fmt == 0) return Load16(p);
  else return Load32(p);
}
template <int Fmt>
inline void StoreDst(uint8_t* p, uint32_t v) {
  if constexpr (Fmt == 0) Store16(p, v);
  else Store32(p, v);
}

struct Rgb {
  uint32_t r, g, b;
};

template <int Fmt>
inline Rgb Split(uint32_t c) {
  if constexpr (Fmt == 0) return {(c >> 11) & 31u, (c >> 5) & 63u, c & 31u};
  else return {(c >> 16) & 255u, (c >> 8) & 255u, c & 255u};
}

// Puts three channels back into a pixel; a 32-bit pixel keeps the fourth byte of `old`.
template <int Fmt>
inline uint32_t Join(Rgb v, uint32_t old) {
  if constexpr (Fmt == 0) return v.r << 11 | v.g << 5 | v.b;
  else return (old & 0xFF000000u) | v.r << 16 | v.g << 8 | v.b;
}

// Channel widths in bits, for the multiplying modes.
template <int Fmt>
struct Bits {
  static constexpr int kRed = Fmt == 0 ? 5 : 8;
  static constexpr int kGreen = Fmt == 0 ? 6 : 8;
  static constexpr int kBlue = Fmt == 0 ? 5 : 8;
};

template <bool White>
inline Rgb Brighten(Rgb s, const Context& c) {
  if constexpr (White) return s;
  else return {static_cast<uint32_t>(c.mul_red[s.r]), static_cast<uint32_t>(c.mul_green[s.g]),
               static_cast<uint32_t>(c.mul_blue[s.b])};
}

// (d * (2^K - u) + s * u) >> K for one channel.
template <int K>
inline uint32_t Mix(uint32_t d, uint32_t s, uint32_t u) {
  return (d * ((1u << K) - u) + s * u) >> K;
}

template <int K>
inline Rgb MixRgb(Rgb d, Rgb s, uint32_t u) {
  return {Mix<K>(d.r, s.r, u), Mix<K>(d.g, s.g, u), Mix<K>(d.b, s.b, u)};
}

// The source of a configuration: colour, alpha and the value the colour key is compared with.
template <class C>
struct Source {
  // The palette index, or the whole 16-bit or 32-bit pixel.
  static uint32_t Raw(const uint8_t* s) {
    if constexpr (C::kPalette) return s[0];
    else if constexpr (C::kFormat == 0) return Load16(s);
    else return Load32(s);
  }
  // The colour in the destination's format: the palette entry or the pixel (16-bit sources
  // with alpha keep their colour in bytes 0 and 1).
  static uint32_t Colour(const uint8_t* s, const Context& c) {
    if constexpr (C::kPalette) {
      if constexpr (C::kFormat == 0) return Load16(c.palette + 2 * s[0]);
      else return Load32(c.palette + 4 * s[0]);
    } else if constexpr (C::kFormat == 0) {
      return Load16(s);
    } else {
      return Load32(s);
    }
  }
  static uint32_t AlphaOf(const uint8_t* s) { return s[C::kFormat == 0 ? 2 : 3]; }
};

// One sampled source pixel: its colour, its alpha and its pattern weight.
struct Sample {
  uint32_t colour;
  uint32_t alpha;
  uint32_t weight;
};

// Blend modes 2 and 3 add or subtract the packed source term and the destination as whole
// pixels, with guard bits that turn each channel's carry or borrow into saturation; the low
// bits of green and red come out as the packed arithmetic leaves them.
template <int Fmt>
inline uint32_t PackedAdd(uint32_t q, uint32_t d) {
  if constexpr (Fmt == 0) {
    const uint32_t b = (q & 0xF7DFu) + (d & 0xF7DFu);
    const uint32_t c = b & 0x10820u;
    return ((c - (c >> 5)) | b | ((q | d) & 0x0820u)) & 0xFFFFu;
  } else {
    const uint32_t b = (q & 0x00FEFEFFu) + (d & 0x00FEFEFFu);
    const uint32_t c = b & 0x01010100u;
    return (c - (c >> 8)) | b | ((q | d) & 0x00010100u);
  }
}

template <int Fmt>
inline uint32_t PackedSub(uint32_t q, uint32_t d) {
  if constexpr (Fmt == 0) {
    const uint32_t b = (d | 0x10820u) - (q & 0xF7DFu);
    const uint32_t c = b & 0x10820u;
    return (c - (c >> 5)) & b & 0xFFFFu;
  } else {
    const uint32_t b = (d | 0x01010100u) - (q & 0xFEFEFEFFu);
    const uint32_t c = b & 0x01010100u;
    return (c - (c >> 8)) & b;
  }
}

// Moves d toward the target t by the parameter and the factors present, as blend modes 1,
// 10 and 11 do. Factors: F is the pattern weight or the alpha when one is present, both
// when both are.
template <int Fmt, bool HasT, bool HasA>
inline Rgb WeighToward(Rgb d, Rgb t, const Sample& s, const Context& c) {
  if constexpr (!HasT && !HasA) {
    if constexpr (Fmt == 0) {
      const int32_t* row = c.signed_param;
      return {static_cast<uint32_t>(static_cast<int32_t>(d.r) + row[static_cast<int32_t>(t.r - d.r)]),
              static_cast<uint32_t>(static_cast<int32_t>(d.g) + row[static_cast<int32_t>(t.g - d.g)]),
              static_cast<uint32_t>(static_cast<int32_t>(d.b) + row[static_cast<int32_t>(t.b - d.b)])};
    } else {
      return MixRgb<8>(d, t, c.param);
    }
  } else if constexpr (HasT && HasA) {
    return MixRgb<24>(d, t, s.weight * s.alpha * c.param);
  } else {
    return MixRgb<16>(d, t, (HasT ? s.weight : s.alpha) * c.param);
  }
}

// Writes the result of configuration C for one sample. AF: the alpha enters the weight.
template <class C, bool AF>
inline void Apply(uint8_t* dp, const Sample& s, const Context& c) {
  constexpr int F = C::kFormat;
  constexpr int M = C::kMode;
  constexpr bool P = C::kPattern;
  constexpr bool W = C::kWhite;

  if constexpr (M == 0) {
    if constexpr (!P && !AF && W) {
      StoreDst<F>(dp, s.colour);
    } else {
      const uint32_t old = LoadDst<F>(dp);
      const Rgb sv = Brighten<W>(Split<F>(s.colour), c);
      if constexpr (!P && !AF) {
        StoreDst<F>(dp, Join<F>(sv, old));
      } else if constexpr (P && AF) {
        StoreDst<F>(dp, Join<F>(MixRgb<16>(Split<F>(old), sv, s.weight * s.alpha), old));
      } else {
        StoreDst<F>(dp, Join<F>(MixRgb<8>(Split<F>(old), sv, P ? s.weight : s.alpha), old));
      }
    }
  } else if constexpr (M == 1 || M == 10) {
    const uint32_t old = LoadDst<F>(dp);
    const uint32_t colour = M == 10 ? s.colour ^ (F == 0 ? 0xFFFFu : 0x00FFFFFFu) : s.colour;
    const Rgb sv = Brighten<W>(Split<F>(colour), c);
    StoreDst<F>(dp, Join<F>(WeighToward<F, P, AF>(Split<F>(old), sv, s, c), old));
  } else if constexpr (M == 2 || M == 3) {
    const uint32_t old = LoadDst<F>(dp);
    const Rgb sv = Split<F>(s.colour);
    const int32_t* mp = c.mul_param;
    Rgb q;
    if constexpr (F == 0) {
      if constexpr (!P && AF) {
        // The brightness row reads the alpha product here, not the plain channel.
        Rgb sa{(sv.r * s.alpha) >> 8, (sv.g * s.alpha) >> 8, (sv.b * s.alpha) >> 8};
        sa = Brighten<W>(sa, c);
        q = {static_cast<uint32_t>(mp[sa.r]), static_cast<uint32_t>(mp[sa.g]),
             static_cast<uint32_t>(mp[sa.b])};
      } else {
        const Rgb sb = Brighten<W>(sv, c);
        uint32_t u = 1;
        int shift = 0;
        if constexpr (P && AF) {
          u = s.weight * s.alpha;
          shift = 16;
        } else if constexpr (P) {
          u = s.weight;
          shift = 8;
        }
        q = {static_cast<uint32_t>(mp[(sb.r * u) >> shift]),
             static_cast<uint32_t>(mp[(sb.g * u) >> shift]),
             static_cast<uint32_t>(mp[(sb.b * u) >> shift])};
      }
      const uint32_t qw = q.r << 11 | q.g << 5 | q.b;
      StoreDst<F>(dp, M == 2 ? PackedAdd<F>(qw, old) : PackedSub<F>(qw, old));
    } else {
      const Rgb sb = Brighten<W>(sv, c);
      if constexpr (!P && !AF) {
        q = {static_cast<uint32_t>(mp[sb.r]), static_cast<uint32_t>(mp[sb.g]),
             static_cast<uint32_t>(mp[sb.b])};
      } else if constexpr (P && AF) {
        const uint32_t u = s.alpha * s.weight * c.param;
        q = {(sb.r * u) >> 24, (sb.g * u) >> 24, (sb.b * u) >> 24};
      } else {
        const uint32_t u = (P ? s.weight : s.alpha) * c.param;
        q = {(sb.r * u) >> 16, (sb.g * u) >> 16, (sb.b * u) >> 16};
      }
      const uint32_t qw = q.r << 16 | q.g << 8 | q.b;
      StoreDst<F>(dp, M == 2 ? PackedAdd<F>(qw, old) : PackedSub<F>(qw, old));
    }
  } else if constexpr (M == 4) {
    const uint32_t old = LoadDst<F>(dp);
    const Rgb d = Split<F>(old);
    const Rgb sv = Brighten<W>(Split<F>(s.colour), c);
    using B = Bits<F>;
    uint32_t u = 1;
    int extra = 0;
    if constexpr (P && AF) {
      u = s.weight * s.alpha;
      extra = 16;
    } else if constexpr (P || AF) {
      u = P ? s.weight : s.alpha;
      extra = 8;
    }
    const Rgb r{(sv.r * u * d.r) >> (B::kRed + extra), (sv.g * u * d.g) >> (B::kGreen + extra),
                (sv.b * u * d.b) >> (B::kBlue + extra)};
    StoreDst<F>(dp, Join<F>(r, old));
  } else if constexpr (M == 11) {
    const uint32_t old = LoadDst<F>(dp);
    const Rgb d = Split<F>(old);
    const Rgb sv = Brighten<W>(Split<F>(s.colour), c);
    using B = Bits<F>;
    const Rgb m{(sv.r * d.r) >> B::kRed, (sv.g * d.g) >> B::kGreen, (sv.b * d.b) >> B::kBlue};
    Rgb r = WeighToward<F, P, AF>(d, m, s, c);
    if constexpr (F == 0 && AF && W && !P) {
      // This combination keeps five more bits of the green product.
      const uint32_t h = (sv.g * d.g) >> 1;
      const uint32_t u = s.alpha * c.param;
      r.g = (d.g * ((1u << 21) - 32u * u) + h * u) >> 21;
    }
    StoreDst<F>(dp, Join<F>(r, old));
  }
}

// Decides one source pixel and writes it to `count` destination pixels from `dp` on. With
// the transparent flag on, a key pixel (or alpha 0) is skipped and alpha 255 drops the alpha
// factor; without it an alpha source always weighs by its alpha.
template <class C>
inline void DrawSample(uint8_t* dp, int count, const uint8_t* sp, const uint8_t* pp,
                       const Context& c) {
  using S = Source<C>;
  Sample s{};
  if constexpr (C::kPattern) s.weight = PatternThresholdTable[*pp];
  if constexpr (C::kAlpha) {
    s.alpha = S::AlphaOf(sp);
    if constexpr (C::kTrans) {
      if (s.alpha == 0) return;
      s.colour = S::Colour(sp, c);
      if (s.alpha == 255) {
        for (int i = 0; i < count; ++i) Apply<C, false>(dp + i * C::kDstBytes, s, c);
        return;
      }
    } else {
      s.colour = S::Colour(sp, c);
    }
    for (int i = 0; i < count; ++i) Apply<C, true>(dp + i * C::kDstBytes, s, c);
  } else {
    if constexpr (C::kTrans) {
      if (S::Raw(sp) == c.key) return;
    }
    s.colour = S::Colour(sp, c);
    for (int i = 0; i < count; ++i) Apply<C, false>(dp + i * C::kDstBytes, s, c);
  }
}

// The blend modes that have loops, in table order.
inline constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};
inline constexpr int kModeCount = 7;

// The table position of a mode, or -1 for a mode that draws nothing.
inline int ModeIndex(int mode) {
  for (int i = 0; i < kModeCount; ++i) {
    if (kModes[i] == mode) return i;
  }
  return -1;
}

// One entry per configuration: format (2) x mode (7) x palette, alpha, pattern, white
// brightness and transparent flag (32). Position = ((format * 7 + mode index) << 5) | bits.
inline int ConfigIndex(int format, int mode_index, bool pal, bool alpha, bool pattern,
                       bool white, bool trans) {
  return (format * kModeCount + mode_index) << 5 | (pal ? 16 : 0) | (alpha ? 8 : 0) |
         (pattern ? 4 : 0) | (white ? 2 : 0) | (trans ? 1 : 0);
}

template <size_t I>
using ConfigAt = Config<static_cast<int>(I >> 5) / kModeCount,
                        kModes[static_cast<int>(I >> 5) % kModeCount], (I & 16) != 0,
                        (I & 8) != 0 && (I & 16) == 0, (I & 4) != 0, (I & 2) != 0,
                        (I & 1) != 0>;

inline constexpr size_t kConfigCount = 2 * kModeCount * 32;

// The table of a kernel: Kernel<C>::Run for every configuration C. A palette source never
// has alpha; those positions hold the entry without alpha and are never chosen.
template <template <class> class Kernel, class Work, size_t... I>
constexpr std::array<void (*)(const Work&), sizeof...(I)> MakeKernelTable(
    std::index_sequence<I...>) {
  return {&Kernel<ConfigAt<I>>::Run...};
}

template <template <class> class Kernel, class Work>
const std::array<void (*)(const Work&), kConfigCount>& KernelTable() {
  static constexpr auto table =
      MakeKernelTable<Kernel, Work>(std::make_index_sequence<kConfigCount>{});
  return table;
}

}  // namespace ZiDiv::blit_pixel
