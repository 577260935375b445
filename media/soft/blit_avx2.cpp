// The AVX2 rows of the point blit. This file alone is built for AVX2 (and kept out of the
// folder's unity build); its rows are used only when the processor reports AVX2.
#include "media/soft/blit_simd.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace ZiDiv::blit_avx2 {

// Supplies the 256-bit operations that the row templates of blit_simd.h are written over, and
// instantiates those templates into two tables, one of rows and one of blocks, indexed by kind
// number. PickRow and PickBlock reach the tables through the two getters, which return null unless
// the processor reports AVX2, so the caller can fall back. Pack and unpack operations work inside
// each 128-bit half, and the templates rely on that order.
struct Avx2 {
  using Vec = __m256i;
  static constexpr int kPixels = 8;
  // One bit per byte of the vector, 32 in all; unsigned like Movemask8, so the two compare
  // directly.
  static constexpr unsigned kFullMask = 0xFFFFFFFFu;
  static Vec Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static void Store(void* p, Vec v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  static Vec Zero() { return _mm256_setzero_si256(); }
  static Vec Set16(short v) { return _mm256_set1_epi16(v); }
  static Vec Set32(int v) { return _mm256_set1_epi32(v); }
  // The four words repeat for each pixel, matching the blue, green, red, fourth-byte order of
  // unpacked pixels.
  static Vec SetLanes(short l0, short l1, short l2, short l3) {
    return _mm256_setr_epi16(l0, l1, l2, l3, l0, l1, l2, l3, l0, l1, l2, l3, l0, l1, l2, l3);
  }
  template <int N>
  static Vec Srl16(Vec v) { return _mm256_srli_epi16(v, N); }
  template <int N>
  static Vec Sll16(Vec v) { return _mm256_slli_epi16(v, N); }
  template <int N>
  static Vec Srl32(Vec v) { return _mm256_srli_epi32(v, N); }
  static Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  static Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec Sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec Mullo16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
  // Unsigned, because a weight such as 255 * 255 = 65,025 would be negative as a signed word.
  static Vec Mulhi16(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
  // Signed compare; Mix16 flips the top bit of both operands first to get an unsigned order.
  static Vec CmpGt16(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
  static Vec CmpEq16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
  static Vec CmpEq32(Vec a, Vec b) { return _mm256_cmpeq_epi32(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  // The blend takes its second operand where a mask byte has its top bit set, hence no before yes.
  static Vec Select(Vec mask, Vec yes, Vec no) { return _mm256_blendv_epi8(no, yes, mask); }
  // Packing alphas a0..a7 with themselves gives a0..a3 twice, then a4..a7 twice, which is the
  // layout Spread expects.
  static Vec Packs32(Vec a, Vec b) { return _mm256_packs_epi32(a, b); }
  static Vec PackUs16(Vec a, Vec b) { return _mm256_packus_epi16(a, b); }
  // The low unpack yields pixels 0, 1, 4, 5 and the high one 2, 3, 6, 7; PackUs16 restores the
  // order.
  static Vec UnpackLo8(Vec a, Vec b) { return _mm256_unpacklo_epi8(a, b); }
  static Vec UnpackHi8(Vec a, Vec b) { return _mm256_unpackhi_epi8(a, b); }
  static Vec UnpackLo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
  static Vec UnpackLo32(Vec a, Vec b) { return _mm256_unpacklo_epi32(a, b); }
  static Vec UnpackHi32(Vec a, Vec b) { return _mm256_unpackhi_epi32(a, b); }
  static unsigned Movemask8(Vec v) { return static_cast<unsigned>(_mm256_movemask_epi8(v)); }
};

template <size_t... I>
constexpr std::array<blit_simd::RowFn, sizeof...(I)> Avx2Rows(std::index_sequence<I...>) {
  // Position equals kind: 13 is mode 1 with alpha and white, without the transparent flag.
  return {&blit_simd::RowOfKind<Avx2, static_cast<int>(I)>...};
}

template <size_t... I>
constexpr std::array<blit_simd::BlockFn, sizeof...(I)> Avx2Blocks(std::index_sequence<I...>) {
  return {&blit_simd::BlockOfKind<Avx2, static_cast<int>(I)>...};
}

bool HasAvx2() {
  // The processor is asked once, on the first call.
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

}  // namespace ZiDiv::blit_avx2

namespace ZiDiv::blit_simd {

RowFn GetAvx2Row(int kind) {
  static constexpr auto table = blit_avx2::Avx2Rows(std::make_index_sequence<kRowKindCount>{});
  // The range test comes before the table is indexed.
  if (kind < 0 || kind >= kRowKindCount || !blit_avx2::HasAvx2()) return nullptr;
  return table[static_cast<size_t>(kind)];
}

BlockFn GetAvx2Block(int kind) {
  static constexpr auto table = blit_avx2::Avx2Blocks(std::make_index_sequence<kRowKindCount>{});
  if (kind < 0 || kind >= kRowKindCount || !blit_avx2::HasAvx2()) return nullptr;
  return table[static_cast<size_t>(kind)];
}

}  // namespace ZiDiv::blit_simd

#else

namespace ZiDiv::blit_simd {

// With null here, PickOfKind takes the SSE2 entry.
RowFn GetAvx2Row(int) { return nullptr; }
BlockFn GetAvx2Block(int) { return nullptr; }

}  // namespace ZiDiv::blit_simd

#endif
