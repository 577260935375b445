#pragma once
// What the software-renderer benchmarks share: the screen they draw on and its kernel state.
#include <cstddef>
#include <cstdint>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"

namespace soft_bench {

constexpr int kScreenW = 640, kScreenH = 480;

// Builds the tables and sets a draw area over the whole screen and white brightness.
inline void PrepareKernelState() {
  ZiDiv::BuildMemImgTables();
  const ZiDiv::IntRect area{0, 0, kScreenW, kScreenH};
  ZiDiv::SetMemImgDrawArea(&area);
  ZiDiv::SetMemImgDrawBrightness(0xFFFFFF);
}

inline uint32_t* Row32(ZiDiv::MEMIMG& m, int y) {
  return reinterpret_cast<uint32_t*>(m.pixels + static_cast<ptrdiff_t>(y) * m.base->pitch);
}

}  // namespace soft_bench
