#pragma once
// The pixman side of the software-renderer benchmarks that transform a picture.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include "bench/media/soft/soft_bench_support.h"

namespace soft_bench {

// Composites `s` (already transformed) onto the whole screen `d` with nearest sampling, with
// a solid 50 % mask when asked, once per iteration; counts the screen's pixels and releases
// both images.
inline void RunComposite(benchmark::State& state, pixman_op_t op, pixman_image_t* s,
                         pixman_image_t* d, bool half_mask) {
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_color_t half{0, 0, 0, 0x8080};
  pixman_image_t* mask = half_mask ? pixman_image_create_solid_fill(&half) : nullptr;
  for (auto _ : state) {
    pixman_image_composite32(op, s, mask, d, 0, 0, 0, 0, 0, 0, kScreenW, kScreenH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kScreenW * kScreenH);
  if (mask != nullptr) pixman_image_unref(mask);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

}  // namespace soft_bench
