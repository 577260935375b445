/*
 * Turns a colour and the global draw settings into a Stage, then fills rows from it. Prepare must
 * succeed first, since the row functions read its format, strip and row pointer without checking
 * them. Mode 0 rows are plain stores; other modes use a vector row if one was picked, and FastRow
 * reports how many pixels were drawn so that Op::Span can blend the rest.
 */
#include "media/soft/flat_stage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/soft/blit_simd.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw_shared.h"

namespace ZiDiv::flat_stage {

uint32_t BrightenColour(uint32_t colour, int format, uint32_t brightness) {
  // Without the mask, stray high bits would survive the shift by 11 and spill into the red
  // product.
  if (format == 0) colour &= 0xFFFFu;
  // White needs its own exit because the scaling divides by 256: a red of 31 times 255 would come
  // out as 30.
  if (IsWhiteBrightness(brightness)) return colour;
  const uint32_t br = (brightness >> 16) & 255u;
  const uint32_t bg = (brightness >> 8) & 255u;
  const uint32_t bb = brightness & 255u;
  if (format == 0) {
    return (((colour >> 11) * br) >> 8) << 11 | ((((colour >> 5) & 63u) * bg) >> 8) << 5 |
           (((colour & 31u) * bb) >> 8);
  }
  return (colour & 0xFF000000u) | ((((colour >> 16) & 255u) * br) >> 8) << 16 |
         ((((colour >> 8) & 255u) * bg) >> 8) << 8 | (((colour & 255u) * bb) >> 8);
}

bool Prepare(const MEMIMG* dst, uint32_t colour, Stage* s) {
  using namespace mem_img_draw_detail;
  if (!IsMemImgValid(dst)) return false;
  const MemImgBase* b = dst->base;
  if (b->format != 0 && b->format != 1) return false;
  const int mode_index =
      blit_pixel::ModeIndex(EffectiveMode(MemImgBlendMode, BlendParam(), false));
  if (mode_index < 0) return false;
  // Starting from the widest rectangle leaves ClipToTarget alone to set the limits.
  IntRect area{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  ClipToTarget(&area, dst);
  if (area.right == area.left || area.bottom == area.top) return false;
  s->format = b->format;
  s->mode_index = mode_index;
  s->colour = BrightenColour(colour, b->format, MemImgDrawBrightness);
  s->ctx = MakeContext(nullptr);
  s->area = area;
  s->pixels = dst->pixels;
  s->pitch = b->pitch;
  const int size = b->format == 0 ? 2 : 4;
  // Copies the first two or four bytes of the colour, so 16 bytes hold eight or four whole pixels.
  for (int i = 0; i < 16; i += size) std::memcpy(s->strip + i, &s->colour, static_cast<size_t>(size));
  const int mode = blit_pixel::kModes[mode_index];
  // A null row makes FastRow draw nothing in the blending modes, which leaves the whole row to the
  // scalar operation.
  s->row = b->format == 1 && mode >= 1 && mode <= 3
               ? blit_simd::PickRow(blit_simd::RowIndex(mode, false, false, true))
               : nullptr;
  // The plain store reads the first 16 bytes; the vector rows read the whole strip.
  if (s->row != nullptr) {
    for (int i = 16; i < kStripBytes; i += 16) std::memcpy(s->strip + i, s->strip, 16);
  }
  return true;
}

namespace {

// The repeated colour stored over `bytes` bytes from p: pixels of Size bytes up to a 16-byte
// boundary (pixels are Size-aligned and the strip repeats with the pixel size, so any pixel
// boundary starts it), then aligned 16-byte stores, then the last pixels.
template <int Size>
void StoreRow(uint8_t* p, ptrdiff_t bytes, const uint8_t* strip) {
  uint32_t one = 0;
  std::memcpy(&one, strip, Size);
  ptrdiff_t i = 0;
#if defined(__SSE2__)
  // The aligned stores below fault off a 16-byte boundary. A 32-bit row starting 4 bytes past one
  // writes three pixels here; a very short row may end here.
  for (; i < bytes && (reinterpret_cast<uintptr_t>(p + i) & 15) != 0; i += Size) {
    std::memcpy(p + i, &one, Size);
  }
  // The aligned load relies on the alignas(16) of Stage::strip.
  const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(strip));
  for (; i + 64 <= bytes; i += 64) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p + i), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + i + 16), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + i + 32), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(p + i + 48), v);
  }
  for (; i + 16 <= bytes; i += 16) _mm_store_si128(reinterpret_cast<__m128i*>(p + i), v);
#else
  for (; i + 16 <= bytes; i += 16) std::memcpy(p + i, strip, 16);
#endif
  // Fewer than 16 bytes are left, and still a whole number of pixels, so the last store ends
  // exactly at the row's end.
  for (; i < bytes; i += Size) std::memcpy(p + i, &one, Size);
}

}  // namespace

void StoreRect(uint8_t* p, ptrdiff_t pitch, ptrdiff_t width, ptrdiff_t height, const Stage& s) {
  for (ptrdiff_t y = 0; y < height; ++y, p += pitch) {
    if (s.format == 0) StoreRow<2>(p, width * 2, s.strip);
    else StoreRow<4>(p, width * 4, s.strip);
  }
}

ptrdiff_t FastRow(uint8_t* p, ptrdiff_t n, const Stage& s) {
  if (s.mode_index == 0) {
    if (s.format == 0) StoreRow<2>(p, n * 2, s.strip);
    else StoreRow<4>(p, n * 4, s.strip);
    return n;
  }
  const ptrdiff_t per_strip = kStripBytes / 4;
  if (s.row == nullptr) return 0;
  ptrdiff_t done = 0;
  while (done < n) {
    // The strip holds 64 pixels of 32 bits, so a row of 150 is asked for as 64, 64 and 22.
    const int want = static_cast<int>(std::min(per_strip, n - done));
    const int k = s.row(p + done * 4, s.strip, want, s.ctx);
    done += k;
    // A short count ends the loop; without this, a row function that returns 0 would be called
    // forever.
    if (k < want) break;
  }
  return done;
}

}  // namespace ZiDiv::flat_stage
