#pragma once
// Many-pixels-at-a-time rows for the point blit's most used 32-bit cases: direct sources
// with white brightness and no pattern graph, in the plain copy with alpha or colour key and
// in the alpha blend. A row function handles the largest multiple of the vector's pixel
// count and returns how many pixels it did; the scalar loop finishes the row. Every result
// equals the scalar formula to the bit. Internal to media/soft.
//
// The rows are written once over a vector type V (four pixels with SSE2, eight with AVX2);
// the AVX2 instantiations live in their own file, built for AVX2 and chosen at run time.
#include <cstdint>

#include "media/soft/blit_context.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZiDiv::blit_simd {

// The configurations that have a row function, numbered for the run-time table.
enum RowKind {
  kRowNone = -1,
  kRowCopyKey = 0,      // mode 0, colour key
  kRowCopyAlpha,        // mode 0, alpha, transparent flag off
  kRowCopyAlphaTrans,   // mode 0, alpha, transparent flag on
  kRowBlend,            // mode 1, parameter alone
  kRowBlendKey,         // mode 1, parameter alone, colour key
  kRowBlendAlpha,       // mode 1, alpha, transparent flag off
  kRowBlendAlphaTrans,  // mode 1, alpha, transparent flag on
  kRowKindCount
};

template <class C>
constexpr RowKind RowKindOf() {
  if constexpr (C::kFormat != 1 || C::kPalette || C::kPattern || !C::kWhite) {
    return kRowNone;
  } else if constexpr (C::kMode == 0) {
    if constexpr (!C::kAlpha) return C::kTrans ? kRowCopyKey : kRowNone;
    else return C::kTrans ? kRowCopyAlphaTrans : kRowCopyAlpha;
  } else if constexpr (C::kMode == 1) {
    if constexpr (!C::kAlpha) return C::kTrans ? kRowBlendKey : kRowBlend;
    else return C::kTrans ? kRowBlendAlphaTrans : kRowBlendAlpha;
  } else {
    return kRowNone;
  }
}

using RowFn = int (*)(uint8_t* dst, const uint8_t* src, int count,
                      const blit_pixel::Context& ctx);

// The AVX2 rows, or null when the processor lacks AVX2 or the build has none.
RowFn GetAvx2Row(RowKind kind);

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

// Each pixel's weight spread over its four channel lanes, matching the byte-to-word unpack
// of the pixels (low and high halves of every 128-bit lane), from 16-bit weights held in
// the first four words of every 128-bit lane.
template <class V>
inline void Spread(typename V::Vec w16, typename V::Vec* lo, typename V::Vec* hi) {
  const auto pairs = V::UnpackLo16(w16, w16);
  *lo = V::UnpackLo32(pairs, pairs);
  *hi = V::UnpackHi32(pairs, pairs);
}

template <class V, bool Wide>
inline typename V::Vec MixPixels(typename V::Vec d, typename V::Vec s, typename V::Vec ulo,
                                 typename V::Vec uhi) {
  const auto zero = V::Zero();
  const auto dlo = V::UnpackLo8(d, zero), dhi = V::UnpackHi8(d, zero);
  const auto slo = V::UnpackLo8(s, zero), shi = V::UnpackHi8(s, zero);
  typename V::Vec rlo, rhi;
  if constexpr (Wide) {
    rlo = Mix16<V>(dlo, slo, ulo);
    rhi = Mix16<V>(dhi, shi, uhi);
  } else {
    rlo = Mix8<V>(dlo, slo, ulo);
    rhi = Mix8<V>(dhi, shi, uhi);
  }
  // The fourth byte stays the destination's.
  const auto colour = V::Set32(0x00FFFFFF);
  return V::Select(colour, V::PackUs16(rlo, rhi), d);
}

template <class V, RowKind K>
int Row(uint8_t* dp, const uint8_t* sp, int n, const blit_pixel::Context& c) {
  using Vec = typename V::Vec;
  constexpr int kStep = V::kPixels;
  const int done = n / kStep * kStep;
  const Vec key = V::Set32(static_cast<int>(c.key));
  const Vec zero = V::Zero();
  const Vec param = V::Set16(static_cast<short>(c.param));
  for (int i = 0; i < done; i += kStep) {
    uint8_t* d_at = dp + 4 * i;
    const Vec s = V::Load(sp + 4 * i);
    if constexpr (K == kRowCopyKey) {
      const Vec is_key = V::CmpEq32(s, key);
      const auto m = V::Movemask8(is_key);
      if (m == 0) V::Store(d_at, s);
      else if (m != V::kFullMask) V::Store(d_at, V::Select(is_key, V::Load(d_at), s));
    } else if constexpr (K == kRowCopyAlpha || K == kRowCopyAlphaTrans) {
      const Vec a = V::template Srl32<24>(s);
      const Vec a16 = V::Packs32(a, a);
      Vec ulo, uhi;
      if constexpr (K == kRowCopyAlphaTrans) {
        // Alpha 0 leaves the pixel (a weight of 0 gives d exactly); alpha 255 copies the
        // whole source pixel.
        const Vec opaque = V::CmpEq32(a, V::Set32(255));
        const auto full = V::Movemask8(opaque);
        if (full == V::kFullMask) {
          V::Store(d_at, s);
          continue;
        }
        if (V::Movemask8(V::CmpEq32(a, zero)) == V::kFullMask) continue;
        Spread<V>(a16, &ulo, &uhi);
        V::Store(d_at, V::Select(opaque, s, MixPixels<V, false>(V::Load(d_at), s, ulo, uhi)));
      } else {
        Spread<V>(a16, &ulo, &uhi);
        V::Store(d_at, MixPixels<V, false>(V::Load(d_at), s, ulo, uhi));
      }
    } else if constexpr (K == kRowBlend || K == kRowBlendKey) {
      const Vec d = V::Load(d_at);
      const Vec r = MixPixels<V, false>(d, s, param, param);
      if constexpr (K == kRowBlendKey) V::Store(d_at, V::Select(V::CmpEq32(s, key), d, r));
      else V::Store(d_at, r);
    } else {
      // Weight a * p over 65,536; with the transparent flag alpha 255 weighs p alone, which
      // is p * 256 over 65,536, and alpha 0 weighs nothing.
      const Vec a = V::template Srl32<24>(s);
      if constexpr (K == kRowBlendAlphaTrans) {
        if (V::Movemask8(V::CmpEq32(a, zero)) == V::kFullMask) continue;
      }
      const Vec a16 = V::Packs32(a, a);
      Vec u = V::Mullo16(a16, param);
      if constexpr (K == kRowBlendAlphaTrans) {
        u = V::Select(V::CmpEq16(a16, V::Set16(255)), V::template Sll16<8>(param), u);
      }
      Vec ulo, uhi;
      Spread<V>(u, &ulo, &uhi);
      V::Store(d_at, MixPixels<V, true>(V::Load(d_at), s, ulo, uhi));
    }
  }
  return done;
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
  template <int N>
  static Vec Srl16(Vec v) { return _mm_srli_epi16(v, N); }
  template <int N>
  static Vec Sll16(Vec v) { return _mm_slli_epi16(v, N); }
  template <int N>
  static Vec Srl32(Vec v) { return _mm_srli_epi32(v, N); }
  static Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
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

template <RowKind K>
int Sse2Row(uint8_t* dp, const uint8_t* sp, int n, const blit_pixel::Context& c) {
  return Row<Sse2, K>(dp, sp, n, c);
}

// The row function of a kind: AVX2 when the processor has it, else SSE2.
template <RowKind K>
RowFn PickRow() {
  static const RowFn avx2 = GetAvx2Row(K);
  return avx2 != nullptr ? avx2 : &Sse2Row<K>;
}

// The same by run-time kind, with the choice of AVX2 left to the caller (for tests).
inline RowFn PickRowForTest(RowKind kind, bool allow_avx2) {
  static const RowFn sse2[kRowKindCount] = {
      &Sse2Row<kRowCopyKey>, &Sse2Row<kRowCopyAlpha>, &Sse2Row<kRowCopyAlphaTrans>,
      &Sse2Row<kRowBlend>,   &Sse2Row<kRowBlendKey>,  &Sse2Row<kRowBlendAlpha>,
      &Sse2Row<kRowBlendAlphaTrans>};
  if (kind < 0 || kind >= kRowKindCount) return nullptr;
  if (allow_avx2 && GetAvx2Row(kind) != nullptr) return GetAvx2Row(kind);
  return sse2[kind];
}

#else

template <RowKind K>
RowFn PickRow() {
  return GetAvx2Row(K);
}

#endif

}  // namespace ZiDiv::blit_simd
