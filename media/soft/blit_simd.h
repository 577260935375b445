#pragma once
// Many-pixels-at-a-time rows for the point blit's most used 32-bit cases: direct sources
// with white brightness and no pattern graph, in the plain copy with alpha or colour key and
// in the alpha blend. A row function handles the largest multiple of the vector's pixel
// count and returns how many pixels it did; the scalar loop finishes the row. Every result
// equals the scalar formula to the bit. Internal to media/soft.
//
// The rows are written once over a vector type V (four pixels with SSE2, eight with AVX2);
// the AVX2 instantiations live in their own file, built for AVX2 and chosen at run time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "media/soft/blit_context.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZiDiv::blit_simd {

// The configurations that have a row function: 32-bit direct sources without a pattern
// graph in blend modes 0 to 3, numbered mode * 8 + alpha * 4 + transparent * 2 + white.
inline constexpr int kRowNone = -1;
inline constexpr int kRowKindCount = 32;

constexpr int RowIndex(int mode, bool alpha, bool trans, bool white) {
  return mode * 8 + (alpha ? 4 : 0) + (trans ? 2 : 0) + (white ? 1 : 0);
}

template <class C>
constexpr int RowKindOf() {
  if constexpr (C::kFormat != 1 || C::kPalette || C::kPattern || C::kMode > 3) {
    return kRowNone;
  } else if constexpr (C::kMode == 0 && !C::kAlpha && !C::kTrans && C::kWhite) {
    return kRowNone;  // a plain row copy
  } else {
    return RowIndex(C::kMode, C::kAlpha, C::kTrans, C::kWhite);
  }
}

using RowFn = int (*)(uint8_t* dst, const uint8_t* src, int count,
                      const blit_pixel::Context& ctx);

// Draws the pixels `from` to `count` of one row that the vector part left, as the scalar
// kernel draws them.
using TailFn = void (*)(uint8_t* dst, const uint8_t* src, int from, int count,
                        const blit_pixel::Context& ctx);

// A rectangle of `rows` rows of `count` pixels, row after row: each row's vector part, then
// `tail` (when given) for the pixels past it, so every pixel is written in the order the
// row-at-a-time loop writes it. The vector constants are set up once for the whole
// rectangle, which is what makes small blits (tiles) cheap. Returns the vector pixels of a
// row.
using BlockFn = int (*)(uint8_t* dst, ptrdiff_t dst_pitch, const uint8_t* src,
                        ptrdiff_t src_pitch, int count, int rows,
                        const blit_pixel::Context& ctx, TailFn tail);

// The AVX2 rows and blocks, or null when the processor lacks AVX2 or the build has none.
RowFn GetAvx2Row(int kind);
BlockFn GetAvx2Block(int kind);

// trunc(x / 255) per 16-bit lane, exact for x up to 65,025.
template <class V>
inline typename V::Vec Div255(typename V::Vec x) {
  return V::template Srl16<8>(V::Add16(V::Add16(x, V::Set16(1)), V::template Srl16<8>(x)));
}

// (d * (256 - u) + s * u) >> 8 per 16-bit channel lane, u in 0..256.
template <class V>
inline typename V::Vec Mix8(typename V::Vec d, typename V::Vec s, typename V::Vec u) {
  const auto inv = V::Sub16(V::Set16(256), u);
  return V::template Srl16<8>(V::Add16(V::Mullo16(d, inv), V::Mullo16(s, u)));
}

// floor((65536 * d + (s - d) * u) / 65536) per lane, u in 0..65535: the high halves of
// s * u and d * u, less one where the low half of the difference borrows.
template <class V>
inline typename V::Vec Mix16(typename V::Vec d, typename V::Vec s, typename V::Vec u) {
  const auto ph = V::Mulhi16(s, u), pl = V::Mullo16(s, u);
  const auto qh = V::Mulhi16(d, u), ql = V::Mullo16(d, u);
  const auto flip = V::Set16(static_cast<short>(0x8000));
  const auto borrow = V::CmpGt16(V::Xor(ql, flip), V::Xor(pl, flip));
  return V::Add16(V::Add16(d, V::Sub16(ph, qh)), borrow);
}

// Each pixel's 16-bit value spread over its four channel lanes, matching the byte-to-word
// unpack of the pixels (low and high halves of every 128-bit lane), from the values held
// in the first four words of every 128-bit lane.
template <class V>
inline void Spread(typename V::Vec w16, typename V::Vec* lo, typename V::Vec* hi) {
  const auto pairs = V::UnpackLo16(w16, w16);
  *lo = V::UnpackLo32(pairs, pairs);
  *hi = V::UnpackHi32(pairs, pairs);
}

// Pixels split into 16-bit channel lanes.
template <class V>
struct Lanes {
  typename V::Vec lo, hi;
};

template <class V>
inline Lanes<V> Unpack(typename V::Vec v) {
  return {V::UnpackLo8(v, V::Zero()), V::UnpackHi8(v, V::Zero())};
}

// Colour lanes packed back into pixels whose fourth byte is the destination's.
template <class V>
inline typename V::Vec PackKeep(Lanes<V> r, typename V::Vec d) {
  return V::Select(V::Set32(0x00FFFFFF), V::PackUs16(r.lo, r.hi), d);
}

template <class V, bool Wide>
inline typename V::Vec MixPixels(typename V::Vec d, Lanes<V> s, Lanes<V> u) {
  const Lanes<V> dl = Unpack<V>(d);
  if constexpr (Wide) return PackKeep<V>({Mix16<V>(dl.lo, s.lo, u.lo), Mix16<V>(dl.hi, s.hi, u.hi)}, d);
  else return PackKeep<V>({Mix8<V>(dl.lo, s.lo, u.lo), Mix8<V>(dl.hi, s.hi, u.hi)}, d);
}

template <class V>
inline Lanes<V> SpreadLanes(typename V::Vec w16) {
  Lanes<V> l;
  Spread<V>(w16, &l.lo, &l.hi);
  return l;
}

// The packed add and subtract of blend modes 2 and 3 on whole 32-bit pixels.
template <class V, bool Add>
inline typename V::Vec PackedMix(typename V::Vec q, typename V::Vec d) {
  if constexpr (Add) {
    const auto m = V::Set32(0x00FEFEFF);
    const auto b = V::Add32(V::And(q, m), V::And(d, m));
    const auto c = V::And(b, V::Set32(0x01010100));
    return V::Or(V::Or(V::Sub32(c, V::template Srl32<8>(c)), b),
                 V::And(V::Or(q, d), V::Set32(0x00010100)));
  } else {
    const auto b = V::Sub32(V::Or(d, V::Set32(0x01010100)), V::And(q, V::Set32(static_cast<int>(0xFEFEFEFFu))));
    const auto c = V::And(b, V::Set32(0x01010100));
    return V::And(V::Sub32(c, V::template Srl32<8>(c)), b);
  }
}

// The vector part of one row: `done` pixels, a multiple of the vector's pixel count, with
// the constants the caller set up once.
template <class V, int Mode, bool Alpha, bool Trans, bool White>
inline void RowBody(uint8_t* dp, const uint8_t* sp, int done, [[maybe_unused]] typename V::Vec key,
                    [[maybe_unused]] typename V::Vec zero, [[maybe_unused]] typename V::Vec param,
                    [[maybe_unused]] typename V::Vec bright) {
  using Vec = typename V::Vec;
  constexpr int kStep = V::kPixels;
  for (int i = 0; i < done; i += kStep) {
    uint8_t* d_at = dp + 4 * i;
    const Vec s = V::Load(sp + 4 * i);
    Vec a{}, a16{}, opaque{};
    if constexpr (Alpha) {
      a = V::template Srl32<24>(s);
      a16 = V::Packs32(a, a);
      opaque = V::CmpEq32(a, V::Set32(255));
      if constexpr (Trans) {
        // Alpha 0 leaves the pixel; a block of them is skipped whole.
        if (V::Movemask8(V::CmpEq32(a, zero)) == V::kFullMask) continue;
        if constexpr (Mode == 0 && White) {
          if (V::Movemask8(opaque) == V::kFullMask) {
            V::Store(d_at, s);
            continue;
          }
        }
      }
    }
    if constexpr (Mode == 0 && !Alpha && White && !Trans) {
      V::Store(d_at, s);
      continue;
    } else if constexpr (Mode == 0 && !Alpha && White) {
      // Colour-key copy: key pixels keep the destination.
      const Vec is_key = V::CmpEq32(s, key);
      const auto m = V::Movemask8(is_key);
      if (m == 0) V::Store(d_at, s);
      else if (m != V::kFullMask) V::Store(d_at, V::Select(is_key, V::Load(d_at), s));
      continue;
    }
    Lanes<V> sl = Unpack<V>(s);
    if constexpr (!White) {
      sl = {Div255<V>(V::Mullo16(sl.lo, bright)), Div255<V>(V::Mullo16(sl.hi, bright))};
    }
    const Vec d = V::Load(d_at);
    Vec r;
    if constexpr (Mode == 0) {
      // The source colour itself: the whole pixel with white brightness, else the scaled
      // channels over the destination's fourth byte.
      const Vec full = White ? s : PackKeep<V>(sl, d);
      if constexpr (!Alpha) {
        r = full;
      } else {
        // Alpha 0 mixes with weight 0, which leaves the pixel exactly.
        r = MixPixels<V, false>(d, sl, SpreadLanes<V>(a16));
        if constexpr (Trans) r = V::Select(opaque, full, r);
      }
    } else if constexpr (Mode == 1) {
      if constexpr (!Alpha) {
        r = MixPixels<V, false>(d, sl, Lanes<V>{param, param});
      } else {
        // Weight a * p over 65,536; with the transparent flag alpha 255 weighs p alone,
        // which is p * 256 over 65,536.
        Vec u = V::Mullo16(a16, param);
        if constexpr (Trans) u = V::Select(V::Packs32(opaque, opaque), V::template Sll16<8>(param), u);
        r = MixPixels<V, true>(d, sl, SpreadLanes<V>(u));
      }
    } else {
      // The source term: trunc(s * p / 255) without the alpha factor, floor(s * a * p /
      // 65,536) with it.
      Lanes<V> q;
      if constexpr (!Alpha || Trans) {
        q = {Div255<V>(V::Mullo16(sl.lo, param)), Div255<V>(V::Mullo16(sl.hi, param))};
      }
      if constexpr (Alpha) {
        const Lanes<V> u = SpreadLanes<V>(V::Mullo16(a16, param));
        const Lanes<V> qa{V::Mulhi16(sl.lo, u.lo), V::Mulhi16(sl.hi, u.hi)};
        if constexpr (Trans) {
          const Lanes<V> full = SpreadLanes<V>(V::Packs32(opaque, opaque));
          q = {V::Select(full.lo, q.lo, qa.lo), V::Select(full.hi, q.hi, qa.hi)};
        } else {
          q = qa;
        }
      }
      const Vec qw = V::And(V::PackUs16(q.lo, q.hi), V::Set32(0x00FFFFFF));
      r = PackedMix<V, Mode == 2>(qw, d);
      if constexpr (Alpha && Trans) r = V::Select(V::CmpEq32(a, zero), d, r);
    }
    if constexpr (!Alpha && Trans) r = V::Select(V::CmpEq32(s, key), d, r);
    V::Store(d_at, r);
  }
}

// The vector constants of a call.
template <class V>
struct RowConstants {
  typename V::Vec key, zero, param, bright;
};

template <class V>
inline RowConstants<V> MakeRowConstants(const blit_pixel::Context& c) {
  const uint32_t b = c.brightness;
  return {V::Set32(static_cast<int>(c.key)), V::Zero(), V::Set16(static_cast<short>(c.param)),
          V::SetLanes(static_cast<short>(b & 0xFF), static_cast<short>((b >> 8) & 0xFF),
                      static_cast<short>((b >> 16) & 0xFF), 0)};
}

// Rows whose pixels past the vector part go to `tail`. Kept out of line, so that the calls
// out cost the loop without a tail nothing.
template <class V, int Mode, bool Alpha, bool Trans, bool White>
__attribute__((noinline)) void RowsWithTail(uint8_t* dst, ptrdiff_t dst_pitch, const uint8_t* src,
                                            ptrdiff_t src_pitch, int n, int done, int rows,
                                            const blit_pixel::Context& c, TailFn tail) {
  for (int y = 0; y < rows; ++y, dst += dst_pitch, src += src_pitch) {
    const RowConstants<V> k = MakeRowConstants<V>(c);
    RowBody<V, Mode, Alpha, Trans, White>(dst, src, done, k.key, k.zero, k.param, k.bright);
    tail(dst, src, done, n, c);
  }
}

// Rows of a 32-bit direct source without pattern graph, by the results of the scalar
// kernel: Mode 0 to 3, source alpha, transparent flag, white brightness. The BlockFn
// contract; a single row is one row without a tail.
template <class V, int Mode, bool Alpha, bool Trans, bool White>
int Rows(uint8_t* dst, ptrdiff_t dst_pitch, const uint8_t* src, ptrdiff_t src_pitch, int n,
         int rows, const blit_pixel::Context& c, TailFn tail) {
  constexpr int kStep = V::kPixels;
  const int done = n / kStep * kStep;
  if (tail != nullptr && done < n) {
    RowsWithTail<V, Mode, Alpha, Trans, White>(dst, dst_pitch, src, src_pitch, n, done, rows, c,
                                               tail);
    return done;
  }
  const RowConstants<V> k = MakeRowConstants<V>(c);
  for (int y = 0; y < rows; ++y, dst += dst_pitch, src += src_pitch) {
    RowBody<V, Mode, Alpha, Trans, White>(dst, src, done, k.key, k.zero, k.param, k.bright);
  }
  return done;
}

// One row; returns the pixels done, a multiple of the vector's pixel count.
template <class V, int Mode, bool Alpha, bool Trans, bool White>
int Row(uint8_t* dp, const uint8_t* sp, int n, const blit_pixel::Context& c) {
  return Rows<V, Mode, Alpha, Trans, White>(dp, 0, sp, 0, n, 1, c, nullptr);
}

// The row of a kind number.
template <class V, int K>
int RowOfKind(uint8_t* dp, const uint8_t* sp, int n, const blit_pixel::Context& c) {
  return Row<V, K / 8, (K & 4) != 0, (K & 2) != 0, (K & 1) != 0>(dp, sp, n, c);
}

// The block of a kind number.
template <class V, int K>
int BlockOfKind(uint8_t* dp, ptrdiff_t dst_pitch, const uint8_t* sp, ptrdiff_t src_pitch, int n,
                int rows, const blit_pixel::Context& c, TailFn tail) {
  return Rows<V, K / 8, (K & 4) != 0, (K & 2) != 0, (K & 1) != 0>(dp, dst_pitch, sp, src_pitch,
                                                                   n, rows, c, tail);
}

#if defined(__SSE2__)

struct Sse2 {
  using Vec = __m128i;
  static constexpr int kPixels = 4;
  static constexpr int kFullMask = 0xFFFF;
  static Vec Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void Store(void* p, Vec v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  static Vec Zero() { return _mm_setzero_si128(); }
  static Vec Set16(short v) { return _mm_set1_epi16(v); }
  static Vec Set32(int v) { return _mm_set1_epi32(v); }
  static Vec SetLanes(short l0, short l1, short l2, short l3) {
    return _mm_setr_epi16(l0, l1, l2, l3, l0, l1, l2, l3);
  }
  template <int N>
  static Vec Srl16(Vec v) { return _mm_srli_epi16(v, N); }
  template <int N>
  static Vec Sll16(Vec v) { return _mm_slli_epi16(v, N); }
  template <int N>
  static Vec Srl32(Vec v) { return _mm_srli_epi32(v, N); }
  static Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  static Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec Sub32(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec Mullo16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
  static Vec Mulhi16(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
  static Vec CmpGt16(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
  static Vec CmpEq16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
  static Vec CmpEq32(Vec a, Vec b) { return _mm_cmpeq_epi32(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  static Vec Select(Vec mask, Vec yes, Vec no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  }
  static Vec Packs32(Vec a, Vec b) { return _mm_packs_epi32(a, b); }
  static Vec PackUs16(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
  static Vec UnpackLo8(Vec a, Vec b) { return _mm_unpacklo_epi8(a, b); }
  static Vec UnpackHi8(Vec a, Vec b) { return _mm_unpackhi_epi8(a, b); }
  static Vec UnpackLo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
  static Vec UnpackLo32(Vec a, Vec b) { return _mm_unpacklo_epi32(a, b); }
  static Vec UnpackHi32(Vec a, Vec b) { return _mm_unpackhi_epi32(a, b); }
  static int Movemask8(Vec v) { return _mm_movemask_epi8(v); }
};

template <size_t... I>
constexpr std::array<RowFn, sizeof...(I)> Sse2Rows(std::index_sequence<I...>) {
  return {&RowOfKind<Sse2, static_cast<int>(I)>...};
}

template <size_t... I>
constexpr std::array<BlockFn, sizeof...(I)> Sse2Blocks(std::index_sequence<I...>) {
  return {&BlockOfKind<Sse2, static_cast<int>(I)>...};
}

// The function of a kind from the AVX2 getter when the processor has it (unless the caller
// says otherwise, as the tests do), else from the SSE2 table.
template <class Fn>
inline Fn PickOfKind(const std::array<Fn, kRowKindCount>& sse2, Fn (*avx2)(int), int kind,
                     bool allow_avx2) {
  if (kind < 0 || kind >= kRowKindCount) return nullptr;
  if (allow_avx2) {
    if (Fn f = avx2(kind)) return f;
  }
  return sse2[static_cast<size_t>(kind)];
}

// The row function of a kind.
inline RowFn PickRow(int kind, bool allow_avx2 = true) {
  static constexpr auto sse2 = Sse2Rows(std::make_index_sequence<kRowKindCount>{});
  return PickOfKind(sse2, &GetAvx2Row, kind, allow_avx2);
}

// The block function of a kind, chosen as the row is.
inline BlockFn PickBlock(int kind, bool allow_avx2 = true) {
  static constexpr auto sse2 = Sse2Blocks(std::make_index_sequence<kRowKindCount>{});
  return PickOfKind(sse2, &GetAvx2Block, kind, allow_avx2);
}

#else

inline RowFn PickRow(int kind, bool allow_avx2 = true) {
  return allow_avx2 ? GetAvx2Row(kind) : nullptr;
}

inline BlockFn PickBlock(int kind, bool allow_avx2 = true) {
  return allow_avx2 ? GetAvx2Block(kind) : nullptr;
}

#endif

}  // namespace ZiDiv::blit_simd
