// The specialised loops of the conversion blit for the common layouts. Each pair of layouts
// gets its own inner loop with every shift and mask known at compile time.
//
// From sources with 8-bit channels (24- and 32-bit layouts, palettes) the loops give exactly
// the values of the general path. From 16-bit sources they widen a channel by a plain left
// shift (a 5-bit 31 becomes 248, a 1-bit alpha 1 becomes 255), which is what those pairs have
// always produced; the general path would use the fraction rule instead.
#include <cstddef>
#include <cstring>
#include <utility>

#include "media/image/convert_pixel_internal.h"
#include "media/image/pixel_bytes.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define OSTEL_CONVERT_SSE 1
#endif

namespace ZiDiv::convert_pixel_direct_detail {

using convert_pixel_detail::ConvertJob;
using convert_pixel_detail::ConvertVectorLevel;

enum Layout : int {
  kOther,
  kRgb24,  // red 0xFF0000
  kBgr24,  // red 0xFF
  kArgb,
  kXrgb,
  kAbgr,
  kXbgr,
  kX1r5g5b5,
  kA1r5g5b5,
  kR5g6b5,
  kA4r4g4b4,
  kR5g5b5x1,  // red 0xF800, green 0x7C0, blue 0x3E, bit 0 unused
  kR5g5b5a1,  // the same with alpha 0x1
  kLayoutCount
};

struct LayoutDesc {
  int bytes;
  uint32_t red, green, blue, alpha;
};

constexpr LayoutDesc kLayouts[kLayoutCount] = {
    {0, 0, 0, 0, 0},
    {3, 0xFF0000, 0xFF00, 0xFF, 0},
    {3, 0xFF, 0xFF00, 0xFF0000, 0},
    {4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {4, 0xFF0000, 0xFF00, 0xFF, 0},
    {4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {4, 0xFF, 0xFF00, 0xFF0000, 0},
    {2, 0x7C00, 0x3E0, 0x1F, 0},
    {2, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {2, 0xF800, 0x7E0, 0x1F, 0},
    {2, 0xF00, 0xF0, 0xF, 0xF000},
    {2, 0xF800, 0x7C0, 0x3E, 0},
    {2, 0xF800, 0x7C0, 0x3E, 0x1},
};

Layout Identify(const ColorFormat& f) {
  if (f.format_code != kColorFormatPlain || f.channel_count != 0) return kOther;
  for (int i = 1; i < kLayoutCount; ++i) {
    const LayoutDesc& l = kLayouts[i];
    if (f.bytes_per_pixel == l.bytes && f.color_bits == l.bytes * 8 && f.red_mask == l.red &&
        f.green_mask == l.green && f.blue_mask == l.blue && f.alpha_mask == l.alpha) {
      return static_cast<Layout>(i);
    }
  }
  return kOther;
}

constexpr int ShiftOf(uint32_t mask) {
  if (mask == 0) return 0;
  int s = 0;
  while (((mask >> s) & 1) == 0) ++s;
  return s;
}

constexpr int WidthOf(uint32_t mask) {
  const int s = ShiftOf(mask);
  int w = 0;
  while (s + w < 32 && ((mask >> (s + w)) & 1) != 0) ++w;
  return w;
}

template <int Bytes>
inline uint32_t Load(const uint8_t* p) {
  if constexpr (Bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (Bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  }
}

template <int Bytes>
inline void Store(uint8_t* p, uint32_t v) {
  if constexpr (Bytes == 2) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  } else if constexpr (Bytes == 4) {
    std::memcpy(p, &v, 4);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
}

// A source channel as 8 bits: raw 8-bit channels as they are, narrower ones shifted up with
// zero low bits.
template <uint32_t Mask>
inline uint32_t ChannelTo8(uint32_t v) {
  constexpr int shift = ShiftOf(Mask);
  constexpr int width = WidthOf(Mask);
  const uint32_t raw = (v & Mask) >> shift;
  if constexpr (width >= 8) {
    return raw;
  } else {
    return raw << (8 - width);
  }
}

// An 8-bit value placed in a destination channel, narrowed by dropping low bits.
template <uint32_t Mask>
inline uint32_t Place8(uint32_t value8) {
  constexpr int shift = ShiftOf(Mask);
  constexpr int width = WidthOf(Mask);
  if constexpr (Mask == 0) {
    return 0;
  } else {
    return (value8 >> (8 - width)) << shift;
  }
}

template <uint32_t Bits>
constexpr uint32_t AllBits() {
  return Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
}

ConvertVectorLevel vector_level = ConvertVectorLevel::kAvx512;

#if defined(OSTEL_CONVERT_SSE)
// Which vector instructions the loops use: what the processor has, up to the level allowed.
bool UseSse() { return vector_level >= ConvertVectorLevel::kSse; }

bool UseSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has && UseSse();
}

bool UseAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && vector_level >= ConvertVectorLevel::kAvx2;
}

bool UseAvx512Vbmi() {
  static const bool has =
      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
  return has && vector_level >= ConvertVectorLevel::kAvx512;
}
#endif

#if defined(OSTEL_CONVERT_SSE)
// Vector forms of the loops below, written once over the compiler's generic vectors of 32-bit
// lanes: 4 lanes build as SSE2 (every x86-64 processor), 8 lanes as AVX2 where the processor
// has it. Each row function returns how many pixels it converted; the scalar loop does the
// rest.

template <int Lanes>
struct Lanes32 {
  typedef uint32_t U32 __attribute__((vector_size(4 * Lanes)));
  typedef int32_t I32 __attribute__((vector_size(4 * Lanes)));
  typedef uint16_t U16 __attribute__((vector_size(2 * Lanes)));
};

// A channel moved so that its top bit lands on the destination channel's top bit: narrowing
// drops low bits, widening fills zeros, as the scalar loop's 8-bit detour does. Only the
// source bits that survive are kept, so the shift lands them inside the destination channel.
template <uint32_t SourceMask, uint32_t DestMask, typename U32>
[[gnu::always_inline]] inline U32 MoveChannel(U32 v) {
  if constexpr (SourceMask == 0 || DestMask == 0) {
    return U32{};
  } else {
    constexpr int source_top = ShiftOf(SourceMask) + WidthOf(SourceMask);
    constexpr int n = ShiftOf(DestMask) + WidthOf(DestMask) - source_top;
    constexpr int kept =
        WidthOf(SourceMask) < WidthOf(DestMask) ? WidthOf(SourceMask) : WidthOf(DestMask);
    constexpr uint32_t top_bits =
        static_cast<uint32_t>(((uint64_t{1} << kept) - 1) << (source_top - kept));
    const U32 bits = v & top_bits;
    if constexpr (n > 0) {
      return bits << n;
    } else if constexpr (n < 0) {
      return bits >> -n;
    } else {
      return bits;
    }
  }
}

template <int S, int D, bool Key, int Lanes>
[[gnu::always_inline]] inline typename Lanes32<Lanes>::U32 ConvertLanes(
    typename Lanes32<Lanes>::U32 v, uint32_t key) {
  using U32 = typename Lanes32<Lanes>::U32;
  using I32 = typename Lanes32<Lanes>::I32;
  constexpr LayoutDesc s = kLayouts[S];
  constexpr LayoutDesc d = kLayouts[D];
  constexpr uint32_t dest_unused = AllBits<d.bytes * 8>() & ~(d.red | d.green | d.blue | d.alpha);
  U32 out = MoveChannel<s.red, d.red>(v) | MoveChannel<s.green, d.green>(v) |
            MoveChannel<s.blue, d.blue>(v) | dest_unused;
  if constexpr (S == kX1r5g5b5 && D == kR5g6b5) out |= v & 0x20u;
  if constexpr (d.alpha != 0) {
    if constexpr (Key) {
      const U32 is_key = reinterpret_cast<U32>((v & (s.red | s.green | s.blue)) == key);
      out |= ~is_key & d.alpha;
    } else if constexpr (s.alpha == 0) {
      out |= d.alpha;
    } else if constexpr (WidthOf(s.alpha) == 1 && WidthOf(d.alpha) > 1) {
      const I32 top = reinterpret_cast<I32>(v << (31 - ShiftOf(s.alpha)));
      out |= reinterpret_cast<U32>(top >> 31) & d.alpha;
    } else {
      out |= MoveChannel<s.alpha, d.alpha>(v);
    }
  }
  return out;
}

// Two 32-bit vectors holding the pixels of `even` and `odd` lanes, interleaved back into
// pixel order.
template <int Lanes>
[[gnu::always_inline]] inline void StoreInterleaved(uint8_t* dp, typename Lanes32<Lanes>::U32 even,
                                                    typename Lanes32<Lanes>::U32 odd) {
  typename Lanes32<Lanes>::U32 first, second;
  if constexpr (Lanes == 4) {
    first = __builtin_shufflevector(even, odd, 0, 4, 1, 5);
    second = __builtin_shufflevector(even, odd, 2, 6, 3, 7);
  } else {
    first = __builtin_shufflevector(even, odd, 0, 8, 1, 9, 2, 10, 3, 11);
    second = __builtin_shufflevector(even, odd, 4, 12, 5, 13, 6, 14, 7, 15);
  }
  std::memcpy(dp, &first, sizeof(first));
  std::memcpy(dp + sizeof(first), &second, sizeof(second));
}

template <int S, int D, bool Key, int Lanes>
[[gnu::always_inline]] inline int VectorRow(const uint8_t* sp, uint8_t* dp, int width,
                                            uint32_t key) {
  using U32 = typename Lanes32<Lanes>::U32;
  using U16 = typename Lanes32<Lanes>::U16;
  constexpr LayoutDesc s = kLayouts[S];
  constexpr LayoutDesc d = kLayouts[D];
  int x = 0;
  if constexpr (s.bytes == 2) {
    // Two 16-bit pixels per 32-bit lane: the even pixels in the low halves, the odd ones in
    // the high halves, each converted on its own.
    for (; x + 2 * Lanes <= width; x += 2 * Lanes) {
      U32 pairs;
      std::memcpy(&pairs, sp + 2 * x, sizeof(pairs));
      const U32 even = ConvertLanes<S, D, Key, Lanes>(pairs & 0xFFFFu, key);
      const U32 odd = ConvertLanes<S, D, Key, Lanes>(pairs >> 16, key);
      if constexpr (d.bytes == 2) {
        const U32 out = (even & 0xFFFFu) | (odd << 16);
        std::memcpy(dp + 2 * x, &out, sizeof(out));
      } else {
        StoreInterleaved<Lanes>(dp + 4 * x, even, odd);
      }
    }
  } else {
    // Two vectors per step keep both halves of the work in flight.
    for (; x + 2 * Lanes <= width; x += 2 * Lanes) {
#pragma GCC unroll 2
      for (int half = 0; half < 2; ++half) {
        const int at = x + half * Lanes;
        U32 v;
        std::memcpy(&v, sp + 4 * at, sizeof(v));
        const U32 out = ConvertLanes<S, D, Key, Lanes>(v, key);
        if constexpr (d.bytes == 4) {
          std::memcpy(dp + 4 * at, &out, sizeof(out));
        } else {
          const U16 narrow = __builtin_convertvector(out, U16);
          std::memcpy(dp + 2 * at, &narrow, sizeof(narrow));
        }
      }
    }
  }
  return x;
}

template <int S, int D, bool Key>
int VectorRow128(const uint8_t* sp, uint8_t* dp, int width, uint32_t key) {
  return VectorRow<S, D, Key, 4>(sp, dp, width, key);
}

template <int S, int D, bool Key>
__attribute__((target("avx2"))) int VectorRow256(const uint8_t* sp, uint8_t* dp, int width,
                                                 uint32_t key) {
  return VectorRow<S, D, Key, 8>(sp, dp, width, key);
}

// 24-bit pixels into 32-bit ones by byte shuffles, sixteen pixels per step. `Swap` exchanges
// the first and third byte of each pixel; the alpha byte is set, or cleared for the key.
template <bool Swap, bool Keyed>
__attribute__((target("ssse3"))) int VectorRow24To32(const uint8_t* sp, uint8_t* dp, int width,
                                                     uint32_t key) {
  const __m128i shuffle = Swap
                              ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                              : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i key_lanes = _mm_set1_epi32(static_cast<int>(key));
  int x = 0;
  // Each load reads 16 bytes for 12: stop while 2 more pixels remain, so no load passes the
  // row's last pixel.
  for (; x + 18 <= width; x += 16) {
    const uint8_t* p = sp + 3 * x;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      __m128i v =
          _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12 * i)), shuffle);
      if constexpr (Keyed) {
        v = _mm_or_si128(v, _mm_andnot_si128(_mm_cmpeq_epi32(v, key_lanes), alpha));
      } else {
        v = _mm_or_si128(v, alpha);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 4 * x + 16 * i), v);
    }
  }
  return x;
}
#endif

template <int S, int D, bool Key>
int FastRow(const uint8_t* sp, uint8_t* dp, int width, uint32_t key_raw) {
#if defined(OSTEL_CONVERT_SSE)
  constexpr LayoutDesc s = kLayouts[S];
  constexpr LayoutDesc d = kLayouts[D];
  if constexpr (s.bytes != 3 && d.bytes != 3) {
    if (UseAvx2()) return VectorRow256<S, D, Key>(sp, dp, width, key_raw);
    if (UseSse()) return VectorRow128<S, D, Key>(sp, dp, width, key_raw);
  } else if constexpr (s.bytes == 3 && d.bytes == 4 && s.alpha == 0) {
    if (!UseSsse3()) return 0;
    // Byte order of red in and out: equal for RGB24 to ARGB and BGR24 to ABGR.
    constexpr bool swap = (s.red == 0xFF) != (d.red == 0xFF);
    uint32_t key = key_raw;
    if (swap) key = ((key_raw & 0xFF) << 16) | (key_raw & 0xFF00) | ((key_raw >> 16) & 0xFF);
    return VectorRow24To32<swap, Key>(sp, dp, width, key);
  }
#else
  (void)sp;
  (void)dp;
  (void)width;
  (void)key_raw;
#endif
  return 0;
}

template <int S, int D, bool Key>
void DirectLoop(const ConvertJob& job, uint32_t key_raw) {
  constexpr LayoutDesc s = kLayouts[S];
  constexpr LayoutDesc d = kLayouts[D];
  constexpr uint32_t source_rgb = s.red | s.green | s.blue;
  constexpr uint32_t dest_unused = AllBits<d.bytes * 8>() & ~(d.red | d.green | d.blue | d.alpha);
  // The one widening that keeps a low bit: 5-bit green into 6 bits repeats its lowest bit.
  constexpr bool repeat_green_bit = S == kX1r5g5b5 && D == kR5g6b5;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
    uint8_t* dp = job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
    const int done = FastRow<S, D, Key>(sp, dp, job.width, key_raw);
    sp += done * s.bytes;
    dp += done * d.bytes;
    for (int x = done; x < job.width; ++x, sp += s.bytes, dp += d.bytes) {
      const uint32_t v = Load<s.bytes>(sp);
      uint32_t out = Place8<d.red>(ChannelTo8<s.red>(v)) | Place8<d.blue>(ChannelTo8<s.blue>(v)) |
                     Place8<d.green>(ChannelTo8<s.green>(v)) | dest_unused;
      if constexpr (repeat_green_bit) out |= v & 0x20;
      if constexpr (d.alpha != 0) {
        uint32_t alpha8;
        if constexpr (Key) {
          alpha8 = (v & source_rgb) == key_raw ? 0 : 0xFF;
        } else if constexpr (s.alpha == 0) {
          alpha8 = 0xFF;
        } else if constexpr (WidthOf(s.alpha) == 1) {
          alpha8 = (v & s.alpha) != 0 ? 0xFF : 0;
        } else {
          alpha8 = ChannelTo8<s.alpha>(v);
        }
        out |= Place8<d.alpha>(alpha8);
      }
      Store<d.bytes>(dp, out);
    }
  }
}

using LoopFn = void (*)(const ConvertJob&, uint32_t);

struct LoopPair {
  LoopFn plain;
  LoopFn keyed;
};

template <int S, int D>
constexpr LoopPair EightBitPair() {
  // Sources with 8-bit channels agree with the general path for every destination layout;
  // the keyed loop exists where the key applies (no alpha in, alpha out).
  if constexpr (kLayouts[S].alpha == 0 && kLayouts[D].alpha != 0) {
    return {&DirectLoop<S, D, false>, &DirectLoop<S, D, true>};
  } else {
    return {&DirectLoop<S, D, false>, nullptr};
  }
}

template <int S, int... D>
constexpr void FillEightBitRow(LoopPair (&row)[kLayoutCount], std::integer_sequence<int, D...>) {
  ((row[D + 1] = EightBitPair<S, D + 1>()), ...);
}

template <int S, int D, bool Plain, bool Keyed>
constexpr LoopPair SixteenBitPair() {
  LoopPair pair{nullptr, nullptr};
  if constexpr (Plain) pair.plain = &DirectLoop<S, D, false>;
  if constexpr (Keyed) pair.keyed = &DirectLoop<S, D, true>;
  return pair;
}

struct LoopTable {
  LoopPair pairs[kLayoutCount][kLayoutCount];
};

constexpr LoopTable BuildLoopTable() {
  LoopTable t{};
  using AllDest = std::make_integer_sequence<int, kLayoutCount - 1>;
  FillEightBitRow<kRgb24>(t.pairs[kRgb24], AllDest{});
  FillEightBitRow<kBgr24>(t.pairs[kBgr24], AllDest{});
  FillEightBitRow<kArgb>(t.pairs[kArgb], AllDest{});
  FillEightBitRow<kXrgb>(t.pairs[kXrgb], AllDest{});
  FillEightBitRow<kAbgr>(t.pairs[kAbgr], AllDest{});
  FillEightBitRow<kXbgr>(t.pairs[kXbgr], AllDest{});
  // 16-bit sources: only these pairs have their own loops; the others take the general path.
  t.pairs[kA1r5g5b5][kAbgr] = SixteenBitPair<kA1r5g5b5, kAbgr, true, false>();
  t.pairs[kX1r5g5b5][kA1r5g5b5] = SixteenBitPair<kX1r5g5b5, kA1r5g5b5, true, true>();
  t.pairs[kX1r5g5b5][kA4r4g4b4] = SixteenBitPair<kX1r5g5b5, kA4r4g4b4, true, false>();
  t.pairs[kX1r5g5b5][kR5g6b5] = SixteenBitPair<kX1r5g5b5, kR5g6b5, true, false>();
  t.pairs[kX1r5g5b5][kArgb] = SixteenBitPair<kX1r5g5b5, kArgb, true, true>();
  t.pairs[kX1r5g5b5][kAbgr] = SixteenBitPair<kX1r5g5b5, kAbgr, true, true>();
  t.pairs[kX1r5g5b5][kR5g5b5a1] = SixteenBitPair<kX1r5g5b5, kR5g5b5a1, false, true>();
  t.pairs[kR5g6b5][kRgb24] = SixteenBitPair<kR5g6b5, kRgb24, true, false>();
  t.pairs[kR5g6b5][kAbgr] = SixteenBitPair<kR5g6b5, kAbgr, true, true>();
  t.pairs[kR5g6b5][kXrgb] = SixteenBitPair<kR5g6b5, kXrgb, true, false>();
  t.pairs[kR5g6b5][kA1r5g5b5] = SixteenBitPair<kR5g6b5, kA1r5g5b5, true, true>();
  t.pairs[kR5g6b5][kX1r5g5b5] = SixteenBitPair<kR5g6b5, kX1r5g5b5, true, false>();
  t.pairs[kR5g6b5][kArgb] = SixteenBitPair<kR5g6b5, kArgb, false, true>();
  t.pairs[kR5g6b5][kR5g5b5a1] = SixteenBitPair<kR5g6b5, kR5g5b5a1, false, true>();
  t.pairs[kR5g5b5x1][kR5g6b5] = SixteenBitPair<kR5g5b5x1, kR5g6b5, true, false>();
  t.pairs[kR5g5b5x1][kX1r5g5b5] = SixteenBitPair<kR5g5b5x1, kX1r5g5b5, true, false>();
  t.pairs[kR5g5b5x1][kA1r5g5b5] = SixteenBitPair<kR5g5b5x1, kA1r5g5b5, true, false>();
  t.pairs[kR5g5b5x1][kA4r4g4b4] = SixteenBitPair<kR5g5b5x1, kA4r4g4b4, true, false>();
  t.pairs[kR5g5b5x1][kArgb] = SixteenBitPair<kR5g5b5x1, kArgb, true, false>();
  t.pairs[kR5g5b5x1][kAbgr] = SixteenBitPair<kR5g5b5x1, kAbgr, true, false>();
  return t;
}

constexpr LoopTable kLoopTable = BuildLoopTable();

// The key as the source layout stores it: each channel narrowed by dropping low bits, at the
// source's shifts. Only the colour bits are compared, so that the meaningless unused bits of
// a source pixel never hide the key.
uint32_t KeyInLayout(const LayoutDesc& l, uint32_t key_color) {
  auto place = [key_color](uint32_t mask, int key_shift) -> uint32_t {
    if (mask == 0) return 0;
    const uint32_t v8 = (key_color >> key_shift) & 0xFF;
    return (v8 >> (8 - WidthOf(mask))) << ShiftOf(mask);
  };
  return place(l.red, 16) | place(l.green, 8) | place(l.blue, 0);
}

#if defined(OSTEL_CONVERT_SSE)
// 32-bit table look-ups sixteen at a time with vector gathers.
__attribute__((target("avx2"))) int GatherRow32(const uint8_t* sp, uint8_t* dp, int width,
                                                const uint32_t lookup[256]) {
  const int* table = reinterpret_cast<const int*>(lookup);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i indices = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + x));
    const __m256i lo = _mm256_i32gather_epi32(table, _mm256_cvtepu8_epi32(indices), 4);
    const __m256i hi =
        _mm256_i32gather_epi32(table, _mm256_cvtepu8_epi32(_mm_srli_si128(indices, 8)), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + 4 * x), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + 4 * x + 32), hi);
  }
  return x;
}
#endif

// 32-bit table look-ups 64 at a time with byte permutes: the table is split into four planes
// of 256 bytes (one per byte of the value), each plane is looked up with two 128-byte
// permutes chosen by the index's top bit, and the planes are interleaved back into pixels.
#define OSTEL_VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
OSTEL_VBMI_TARGET void PlaneLookupRows32(const ConvertJob& job, const uint32_t lookup[256]) {
  alignas(64) uint8_t planes[4][256];
  for (int i = 0; i < 256; ++i) {
    for (int b = 0; b < 4; ++b) planes[b][i] = static_cast<uint8_t>(lookup[i] >> (8 * b));
  }
  __m512i table[4][4];
#pragma GCC unroll 4
  for (int b = 0; b < 4; ++b) {
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) table[b][q] = _mm512_load_si512(planes[b] + 64 * q);
  }
  // The interleaving below works within 128-bit lanes: output vector k, lane j receives the
  // four pixels at positions 16j + 4k of the index vector. Reordering the indices first makes
  // those the pixels 16k + 4j, so that each output vector holds sixteen pixels in order.
  alignas(64) uint8_t order[64];
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 4; ++k) {
      for (int t = 0; t < 4; ++t) {
        order[16 * j + 4 * k + t] = static_cast<uint8_t>(16 * k + 4 * j + t);
      }
    }
  }
  const __m512i reorder = _mm512_load_si512(order);
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
    uint8_t* dp = job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
    int x = 0;
    for (; x + 64 <= job.width; x += 64) {
      const __m512i loaded = _mm512_loadu_si512(sp + x);
      const __m512i indices = _mm512_permutex2var_epi8(loaded, reorder, loaded);
      const __mmask64 upper = _mm512_movepi8_mask(indices);
      __m512i bytes[4];
#pragma GCC unroll 4
      for (int b = 0; b < 4; ++b) {
        const __m512i low = _mm512_permutex2var_epi8(table[b][0], indices, table[b][1]);
        const __m512i high = _mm512_permutex2var_epi8(table[b][2], indices, table[b][3]);
        bytes[b] = _mm512_mask_blend_epi8(upper, low, high);
      }
      const __m512i low01 = _mm512_unpacklo_epi8(bytes[0], bytes[1]);
      const __m512i high01 = _mm512_unpackhi_epi8(bytes[0], bytes[1]);
      const __m512i low23 = _mm512_unpacklo_epi8(bytes[2], bytes[3]);
      const __m512i high23 = _mm512_unpackhi_epi8(bytes[2], bytes[3]);
      _mm512_storeu_si512(dp + 4 * x, _mm512_unpacklo_epi16(low01, low23));
      _mm512_storeu_si512(dp + 4 * x + 64, _mm512_unpackhi_epi16(low01, low23));
      _mm512_storeu_si512(dp + 4 * x + 128, _mm512_unpacklo_epi16(high01, high23));
      _mm512_storeu_si512(dp + 4 * x + 192, _mm512_unpackhi_epi16(high01, high23));
    }
    for (; x < job.width; ++x) std::memcpy(dp + 4 * x, &lookup[sp[x]], 4);
  }
}
#undef OSTEL_VBMI_TARGET

template <typename T>
void LookupRows(const ConvertJob& job, const uint32_t lookup[256]) {
#if defined(OSTEL_CONVERT_SSE)
  if (sizeof(T) == 4 && UseAvx512Vbmi()) {
    PlaneLookupRows32(job, lookup);
    return;
  }
#endif
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
    uint8_t* dp = job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
    int x = 0;
#if defined(OSTEL_CONVERT_SSE)
    if (sizeof(T) == 4 && UseAvx2()) x = GatherRow32(sp, dp, job.width, lookup);
#endif
    for (; x < job.width; ++x) {
      const T v = static_cast<T>(lookup[sp[x]]);
      std::memcpy(dp + x * sizeof(T), &v, sizeof(T));
    }
  }
}

void LookupRows24(const ConvertJob& job, const uint32_t lookup[256]) {
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
    uint8_t* dp = job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
    for (int x = 0; x < job.width; ++x) Store<3>(dp + 3 * x, lookup[sp[x]]);
  }
}

bool IsPalette(const ColorFormat& f) {
  return f.format_code == kColorFormatPlain && f.channel_count == 0 && f.bytes_per_pixel == 1;
}

bool IsChannel8(const ColorFormat& f) {
  return f.format_code == kColorFormatPlain && f.channel_count != 0 && f.bits_per_channel == 8 &&
         f.float_flag == 0;
}

// Channel formats of 8 bits per channel (the general path does not read them): the same
// count is copied, one channel fills two, and one or two channels fill 32-bit ARGB or ABGR
// as c, c, c, c or c0, c1, c0, c1.
bool ConvertChannels8(const ConvertJob& job) {
  const ColorFormat& s = *job.source_format;
  const ColorFormat& d = *job.dest_format;
  if (!IsChannel8(s)) return false;
  const int sc = s.channel_count;
  int pattern[4];
  int dest_bytes;
  if (IsChannel8(d) && d.channel_count == sc) {
    for (int i = 0; i < 4; ++i) pattern[i] = i;
    dest_bytes = sc;
  } else if (IsChannel8(d) && sc == 1 && d.channel_count == 2) {
    pattern[0] = pattern[1] = 0;
    dest_bytes = 2;
  } else {
    const Layout dl = Identify(d);
    if ((dl != kArgb && dl != kAbgr) || sc > 2) return false;
    for (int i = 0; i < 4; ++i) pattern[i] = sc == 1 ? 0 : i & 1;
    dest_bytes = 4;
  }
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
    uint8_t* dp = job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
    if (dest_bytes == sc) {
      std::memcpy(dp, sp, static_cast<size_t>(job.width) * sc);
      continue;
    }
    for (int x = 0; x < job.width; ++x, sp += sc, dp += dest_bytes) {
      for (int i = 0; i < dest_bytes; ++i) dp[i] = sp[pattern[i]];
    }
  }
  return true;
}

}  // namespace ZiDiv::convert_pixel_direct_detail

namespace ZiDiv::convert_pixel_detail {

void SetConvertVectorLevel(ConvertVectorLevel level) {
  convert_pixel_direct_detail::vector_level = level;
}

bool ConvertDirect(const ConvertJob& job) {
  using namespace convert_pixel_direct_detail;
  if (job.color_zero || job.alpha_from_red || job.alpha != nullptr) return false;
  const ColorFormat& s = *job.source_format;
  const ColorFormat& d = *job.dest_format;
  if (ConvertChannels8(job)) return true;

  const Layout dl = Identify(d);
  if (IsPalette(s) && s.color_bits == 8 && d.format_code == kColorFormatPlain &&
      d.channel_count == 0 && d.bytes_per_pixel >= 2 && d.bytes_per_pixel <= 4) {
    // A palette source becomes one table of 256 destination values.
    uint32_t lookup[256];
    BuildGeneralLookup(job, lookup);
    if (d.bytes_per_pixel == 4) {
      LookupRows<uint32_t>(job, lookup);
    } else if (d.bytes_per_pixel == 2) {
      LookupRows<uint16_t>(job, lookup);
    } else {
      LookupRows24(job, lookup);
    }
    return true;
  }

  const Layout sl = Identify(s);
  if (sl == kOther || dl == kOther) return false;
  const LoopPair& pair = kLoopTable.pairs[sl][dl];
  const LoopFn loop = job.color_key ? pair.keyed : pair.plain;
  if (loop == nullptr) return false;
  loop(job, KeyInLayout(kLayouts[sl], job.key_color));
  return true;
}

}  // namespace ZiDiv::convert_pixel_detail
