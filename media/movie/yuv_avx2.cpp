// The table form of the movie frame conversion, eight pixels at a time with AVX2: the same
// 14-bit products the tables hold, computed in 32-bit lanes, shifted arithmetically and clamped
// to 0..255 by saturating packs, so every pixel equals the table form's. This file alone is built for AVX2 (and
// kept out of the folder's unity build); it runs only when the processor reports AVX2.
#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>

namespace ZiDiv::yuv_avx2 {

namespace {

// Eight U, V pairs widened to 32 bits, each repeated for the two pixels it covers.
inline void LoadChromaPairs(const uint8_t* uv, __m256i* u, __m256i* v) {
  const __m256i pairs = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv)));
  *u = _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6));
  *v = _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7));
}

// Eight pixels of 32-bit blue, green and red values stored as B, G, R, 255 bytes. Each 128-bit
// half holds four pixels; values within the signed 16-bit range survive the first pack and the
// unsigned 8-bit pack clamps them to 0..255; the byte shuffle then puts blue, green, red and
// alpha of each pixel together.
inline void StoreXrgb(__m256i b, __m256i g, __m256i r, uint8_t* out) {
  const __m256i order = _mm256_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15,  //
                                         0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15);
  const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(b, r), _mm256_packs_epi32(g, _mm256_set1_epi32(255)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(bytes, order));
}

}  // namespace

// Rows of a frame whose chroma is half its size both ways; returns the pixels done per row (a
// multiple of 8); the caller converts the rest.
int ConvertRowsYuv420ToXrgb(const uint8_t* y_plane, int y_pitch, const uint8_t* uv_plane, int uv_pitch,
                            int y_width, int y_height, uint8_t* target, int target_pitch) {
  const int width = (y_width / 2 * 2) & ~7;
  const __m256i k128 = _mm256_set1_epi32(128);
  const __m256i k16 = _mm256_set1_epi32(16);
  for (int by = 0; by < y_height / 2; ++by) {
    const uint8_t* uv = uv_plane + static_cast<ptrdiff_t>(by) * uv_pitch;
    const uint8_t* y0 = y_plane + static_cast<ptrdiff_t>(2 * by) * y_pitch;
    uint8_t* out0 = target + static_cast<ptrdiff_t>(2 * by) * target_pitch;
    for (int x = 0; x < width; x += 8) {
      __m256i u, v;
      LoadChromaPairs(uv + x, &u, &v);
      u = _mm256_sub_epi32(u, k128);
      v = _mm256_sub_epi32(v, k128);
      const __m256i blue = _mm256_mullo_epi32(u, _mm256_set1_epi32(33062));
      const __m256i green = _mm256_add_epi32(_mm256_mullo_epi32(u, _mm256_set1_epi32(-6406)),
                                             _mm256_mullo_epi32(v, _mm256_set1_epi32(-13320)));
      const __m256i red = _mm256_mullo_epi32(v, _mm256_set1_epi32(26148));
      for (int row = 0; row < 2; ++row) {
        const uint8_t* ys = y0 + static_cast<ptrdiff_t>(row) * y_pitch + x;
        const __m256i luma = _mm256_mullo_epi32(
            _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys))), k16),
            _mm256_set1_epi32(19070));
        const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(luma, blue), 14);
        const __m256i g = _mm256_srai_epi32(_mm256_add_epi32(luma, green), 14);
        const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(luma, red), 14);
        // The values lie in -512..767.
        StoreXrgb(b, g, r, out0 + static_cast<ptrdiff_t>(row) * target_pitch + 4 * x);
      }
    }
  }
  return width;
}

}  // namespace ZiDiv::yuv_avx2
#endif
