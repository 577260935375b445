// The filled box against pixman in the same run: 64 x 64 boxes on a 640 x 480 32-bit
// screen, mode 0 against pixman_fill, mode 1 at parameter 128 against a solid source of
// alpha 128 composited OVER. Compare the boxes-per-second figures of each pair.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_shapes.h"
#include "bench/media/soft/soft_bench_support.h"

namespace shapes_bench {

using namespace ZiDiv;

constexpr int kW = soft_bench::kScreenW, kH = soft_bench::kScreenH, kBox = 64;

struct Setup {
  Setup() { soft_bench::PrepareKernelState(); }
};
const Setup g_setup;

// Box i of a walk over the screen, so that successive boxes land in different places.
inline void BoxAt(int64_t i, int* x, int* y) {
  *x = static_cast<int>((i * 97) % (kW - kBox));
  *y = static_cast<int>((i * 61) % (kH - kBox));
}

void Ours(benchmark::State& state, int mode) {
  MEMIMG screen{};
  CreateMemImg(&screen, kW, kH, -1, 0, 1, 0, 0);
  FillMemImgRect(&screen, nullptr, 0x00406080);
  SetMemImgBlendMode(mode, 128);
  int64_t i = 0;
  for (auto _ : state) {
    int x, y;
    BoxAt(i++, &x, &y);
    const IntRect r{x, y, x + kBox, y + kBox};
    MemImgFillBox(&screen, &r, 0x00C08040);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  SetMemImgBlendMode(0, 255);
  ReleaseMemImg(&screen);
}

void Pixman(benchmark::State& state, bool over) {
  MEMIMG screen{};
  CreateMemImg(&screen, kW, kH, -1, 0, 1, 0, 0);
  FillMemImgRect(&screen, nullptr, 0x00406080);
  pixman_image_t* dst = pixman_image_create_bits(
      PIXMAN_x8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(screen.pixels), screen.base->pitch);
  // Premultiplied: 0xC08040 at alpha 128.
  const pixman_color_t half{0x6060, 0x4040, 0x2020, 0x8080};
  pixman_image_t* solid = pixman_image_create_solid_fill(&half);
  int64_t i = 0;
  for (auto _ : state) {
    int x, y;
    BoxAt(i++, &x, &y);
    if (over) {
      pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dst, 0, 0, 0, 0, x, y, kBox, kBox);
    } else {
      pixman_fill(reinterpret_cast<uint32_t*>(screen.pixels), screen.base->pitch / 4, 32, x, y,
                  kBox, kBox, 0x00C08040);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  pixman_image_unref(solid);
  pixman_image_unref(dst);
  ReleaseMemImg(&screen);
}

BENCHMARK_CAPTURE(Ours, box64_mode0, 0);
BENCHMARK_CAPTURE(Pixman, box64_fill, false);
BENCHMARK_CAPTURE(Ours, box64_mode1, 1);
BENCHMARK_CAPTURE(Pixman, box64_solid_over, true);

}  // namespace shapes_bench

BENCHMARK_MAIN();
