// The rotated blit against pixman in the same run: a 640 x 480 32-bit picture turned by 30
// degrees about the centre of a 640 x 480 screen, mode 0 against pixman_image_composite
// with the same rotation and nearest sampling (SRC), and mode 1 at parameter 128 with an
// alpha source against OVER with a 50 % mask. Compare the pixels-per-second figures of each
// pair (pixels of the screen per call).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_rotated.h"
#include "bench/media/soft/pixman_support.h"
#include "bench/media/soft/soft_bench_support.h"

namespace rotated_bench {

using namespace ZiDiv;

constexpr int kW = soft_bench::kScreenW, kH = soft_bench::kScreenH;
constexpr float kTurn = 0.5235988f;  // 30 degrees
using soft_bench::Row32;

struct Setup {
  Setup() { soft_bench::PrepareKernelState(); }
};
const Setup g_setup;

void FillSource(MEMIMG& src, bool alpha) {
  std::mt19937 rng(5);
  for (int y = 0; y < src.height; ++y) {
    uint32_t* row = Row32(src, y);
    for (int x = 0; x < src.width; ++x) {
      const uint32_t a = alpha ? ((x / 8 + y / 8) % 3 == 0 ? 0 : (x / 8 + y / 8) % 3 == 1 ? 255 : rng() & 0xFF) : 255;
      row[x] = a << 24 | (rng() & 0xFFFFFF);
    }
  }
}

void Ours(benchmark::State& state, int mode, bool alpha) {
  MEMIMG screen{}, src{};
  CreateMemImg(&screen, kW, kH, -1, 0, 1, 0, 0);
  CreateMemImg(&src, kW, kH, -1, 0, 1, 0, alpha ? 1 : 0);
  FillMemImgRect(&screen, nullptr, 0);
  FillSource(src, alpha);
  SetMemImgBlendMode(mode, mode == 1 ? 128 : 255);
  for (auto _ : state) {
    MemImgDrawRotated(&screen, &src, kW / 2, kH / 2, kTurn, 1.0f, 1.0f, alpha ? 1 : 0, 0, 0, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  SetMemImgBlendMode(0, 255);
  ReleaseMemImg(&src);
  ReleaseMemImg(&screen);
}

void Pixman(benchmark::State& state, pixman_op_t op, bool alpha) {
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH, 0);
  std::vector<uint32_t> src(static_cast<size_t>(kW) * kH);
  MEMIMG pic{};
  CreateMemImg(&pic, kW, kH, -1, 0, 1, 0, alpha ? 1 : 0);
  FillSource(pic, alpha);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint32_t p = Row32(pic, y)[x], a = p >> 24;
      auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
      src[static_cast<size_t>(y) * kW + x] =
          alpha ? a << 24 | pm((p >> 16) & 255) << 16 | pm((p >> 8) & 255) << 8 | pm(p & 255) : p;
    }
  }
  ReleaseMemImg(&pic);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dst.data(), kW * 4);
  pixman_image_t* s = pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, kW,
                                               kH, src.data(), kW * 4);
  // Destination (x, y) samples the source at the inverse turn about the centres.
  const double c = std::cos(double(kTurn)), sn = std::sin(double(kTurn));
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(c);
  t.matrix[0][1] = pixman_double_to_fixed(sn);
  t.matrix[0][2] = pixman_double_to_fixed(kW / 2.0 - c * kW / 2.0 - sn * kH / 2.0);
  t.matrix[1][0] = pixman_double_to_fixed(-sn);
  t.matrix[1][1] = pixman_double_to_fixed(c);
  t.matrix[1][2] = pixman_double_to_fixed(kH / 2.0 + sn * kW / 2.0 - c * kH / 2.0);
  pixman_image_set_transform(s, &t);
  soft_bench::RunComposite(state, op, s, d, op == PIXMAN_OP_OVER);
}

BENCHMARK_CAPTURE(Ours, turned30_mode0, 0, false);
BENCHMARK_CAPTURE(Pixman, turned30_src, PIXMAN_OP_SRC, false);
BENCHMARK_CAPTURE(Ours, turned30_mode1_alpha, 1, true);
BENCHMARK_CAPTURE(Pixman, turned30_over_half, PIXMAN_OP_OVER, true);

}  // namespace rotated_bench

BENCHMARK_MAIN();
