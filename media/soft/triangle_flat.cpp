// The flat row loops of the triangle kernel: one colour (already scaled by the brightness)
// combined with every pixel of the spans, one loop per format and blend mode.
#include <array>
#include <cstdint>
#include <utility>

#include "media/soft/blit_pixel.h"
#include "media/soft/triangle_rows.h"

namespace ZiDiv::triangle {

template <int F, int ModeIndex>
struct FlatLoop {
  // The colour goes through the blend formulas as an opaque direct texel at white
  // brightness, which is what the flat formulas are.
  using C = blit_pixel::Config<F, blit_pixel::kModes[ModeIndex], false, false, false, true,
                               false>;

  static void Run(const Work& w) {
    WalkRows(w, [&w](uint8_t* row, int32_t x, int32_t n, int32_t) {
      uint8_t* dp = row + static_cast<ptrdiff_t>(x) * C::kDstBytes;
      if constexpr (C::kMode == 0) {
        for (int32_t i = 0; i < n; ++i, dp += C::kDstBytes) {
          blit_pixel::StoreDst<F>(dp, w.colour);
        }
      } else {
        const blit_pixel::Sample s{w.colour, 0, 0};
        for (int32_t i = 0; i < n; ++i, dp += C::kDstBytes) {
          blit_pixel::Apply<C, false>(dp, s, w.ctx);
        }
      }
    });
  }
};

template <size_t... I>
constexpr std::array<RowLoop, sizeof...(I)> MakeFlatTable(std::index_sequence<I...>) {
  return {&FlatLoop<static_cast<int>(I) / blit_pixel::kModeCount,
                    static_cast<int>(I) % blit_pixel::kModeCount>::Run...};
}

RowLoop FlatRowLoop(int format, int mode_index) {
  static constexpr auto table =
      MakeFlatTable(std::make_index_sequence<2 * blit_pixel::kModeCount>{});
  return table[static_cast<size_t>(format * blit_pixel::kModeCount + mode_index)];
}

}  // namespace ZiDiv::triangle
