// The table form of the movie frame conversion, eight pixels at a time with AVX2: the same
// 14-bit products the tables hold, computed in 32-bit lanes, shifted arithmetically and clamped
// to 0..255, so every pixel equals the table form's. This file alone is built for AVX2 (and
// kept out of the folder's unity build); it runs only when the processor reports AVX2.
#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>

namespace ZiDiv::yuv_avx2 {

namespace {

inline __m256i Clamp255(__m256i v) {
  return _mm256_max_epi32(_mm256_min_epi32(v, _mm256_set1_epi32(255)), _mm256_setzero_si256());
}

}  // namespace

// Rows of a frame whose chroma is half its size both ways; returns the pixels done per row (a
// multiple of 8); the caller converts the rest.
int ConvertRowsYuv420ToXrgb(const uint8_t* y_plane, int y_pitch, const uint8_t* uv_plane, int uv_pitch,
                            int y_width, int y_height, uint8_t* target, int target_pitch) {
  const int width = (y_width / 2 * 2) & ~7;
  const __m256i u_lanes = _mm256_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6);
  const __m256i v_lanes = _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7);
  const __m256i k128 = _mm256_set1_epi32(128);
  const __m256i k16 = _mm256_set1_epi32(16);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (int by = 0; by < y_height / 2; ++by) {
    const uint8_t* uv = uv_plane + static_cast<ptrdiff_t>(by) * uv_pitch;
    const uint8_t* y0 = y_plane + static_cast<ptrdiff_t>(2 * by) * y_pitch;
    uint8_t* out0 = target + static_cast<ptrdiff_t>(2 * by) * target_pitch;
    for (int x = 0; x < width; x += 8) {
      const __m256i pairs = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv + x)));
      const __m256i u = _mm256_sub_epi32(_mm256_permutevar8x32_epi32(pairs, u_lanes), k128);
      const __m256i v = _mm256_sub_epi32(_mm256_permutevar8x32_epi32(pairs, v_lanes), k128);
      const __m256i blue = _mm256_mullo_epi32(u, _mm256_set1_epi32(33062));
      const __m256i green = _mm256_add_epi32(_mm256_mullo_epi32(u, _mm256_set1_epi32(-6406)),
                                             _mm256_mullo_epi32(v, _mm256_set1_epi32(-13320)));
      const __m256i red = _mm256_mullo_epi32(v, _mm256_set1_epi32(26148));
      for (int row = 0; row < 2; ++row) {
        const uint8_t* ys = y0 + static_cast<ptrdiff_t>(row) * y_pitch + x;
        const __m256i luma = _mm256_mullo_epi32(
            _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys))), k16),
            _mm256_set1_epi32(19070));
        const __m256i b = Clamp255(_mm256_srai_epi32(_mm256_add_epi32(luma, blue), 14));
        const __m256i g = Clamp255(_mm256_srai_epi32(_mm256_add_epi32(luma, green), 14));
        const __m256i r = Clamp255(_mm256_srai_epi32(_mm256_add_epi32(luma, red), 14));
        const __m256i pixels = _mm256_or_si256(
            _mm256_or_si256(b, _mm256_slli_epi32(g, 8)), _mm256_or_si256(_mm256_slli_epi32(r, 16), alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out0 + static_cast<ptrdiff_t>(row) * target_pitch + 4 * x),
                            pixels);
      }
    }
  }
  return width;
}

}  // namespace ZiDiv::yuv_avx2
#endif
