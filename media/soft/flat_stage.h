#pragma once
// The flat-colour pixel stage of the shape kernels: one colour, prepared once per call,
// combined with each pixel a shape selects. Internal to media/soft.
//
// The blend formulas are those of an opaque direct source pixel at white brightness in
// blit_pixel::Apply; the brightness is applied to the colour beforehand (dividing by 256).
// A shape writes its walk once as a template over the operation and instantiates it for
// every format and mode through RunFlat.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "media/soft/blit_pixel.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {
struct MEMIMG;
}

namespace ZiDiv::flat_stage {

// What a call draws with.
struct Stage {
  int format;           // 0 or 1
  int mode_index;       // position in blit_pixel::kModes
  uint32_t colour;      // after the brightness step
  blit_pixel::Context ctx;
  IntRect area;         // the draw area clipped to the destination
  uint8_t* pixels;      // the destination's first pixel
  ptrdiff_t pitch;
  // For whole rows: the colour repeated over kStripBytes, and the point blit's vector row of
  // the 32-bit modes 1 to 3 (null where there is none), drawing from the strip.
  int (*row)(uint8_t* dst, const uint8_t* src, int count, const blit_pixel::Context& ctx);
  alignas(16) uint8_t strip[256];
};
inline constexpr int kStripBytes = 256;

// Draws the first pixels of a row of n with the stage's fast rows (the plain store, the
// vector rows); returns how many it drew. The rest goes through the scalar operation.
ptrdiff_t FastRow(uint8_t* p, ptrdiff_t n, const Stage& s);

// Blend mode 0 over a rectangle of `width` pixels by `height` rows from p.
void StoreRect(uint8_t* p, ptrdiff_t pitch, ptrdiff_t width, ptrdiff_t height, const Stage& s);

// The colour scaled by the brightness: each channel floor(c * b / 256) in its own width; a
// 32-bit colour keeps its fourth byte. White brightness leaves it as it is.
uint32_t BrightenColour(uint32_t colour, int format, uint32_t brightness);

// Fills `s` for a destination of format 0 or 1; false when the format, the blend mode or
// its parameter gate draws nothing, or the clipped draw area is empty.
bool Prepare(const MEMIMG* dst, uint32_t colour, Stage* s);

// One operation: the stage's colour combined with one pixel.
template <int F, int M>
struct Op {
  using C = blit_pixel::Config<F, M, false, false, false, true, false>;
  static constexpr int kBytes = F == 0 ? 2 : 4;
  static constexpr int kMode = M;
  const Stage* stage;

  void operator()(uint8_t* p) const {
    if constexpr (M == 0) {
      blit_pixel::StoreDst<F>(p, stage->colour);
    } else {
      blit_pixel::Apply<C, false>(p, blit_pixel::Sample{stage->colour, 0, 0}, stage->ctx);
    }
  }
  // `n` pixels of a row from p on.
  void Span(uint8_t* p, ptrdiff_t n) const {
    if constexpr (M == 0 || (F == 1 && M <= 3)) {
      const ptrdiff_t done = FastRow(p, n, *stage);
      p += done * kBytes;
      n -= done;
    }
    for (ptrdiff_t i = 0; i < n; ++i, p += kBytes) (*this)(p);
  }
};

template <template <class> class K, class A, size_t... I>
constexpr std::array<void (*)(const A&, const Stage&), sizeof...(I)> MakeTable(
    std::index_sequence<I...>) {
  return {&K<Op<static_cast<int>(I) / blit_pixel::kModeCount,
                blit_pixel::kModes[I % blit_pixel::kModeCount]>>::Run...};
}

// Runs K<Op>::Run(a, s) for the stage's format and mode.
template <template <class> class K, class A>
void RunFlat(const A& a, const Stage& s) {
  static constexpr auto table =
      MakeTable<K, A>(std::make_index_sequence<2 * blit_pixel::kModeCount>{});
  table[static_cast<size_t>(s.format * blit_pixel::kModeCount + s.mode_index)](a, s);
}

}  // namespace ZiDiv::flat_stage
