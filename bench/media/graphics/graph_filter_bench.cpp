// A whole RunGraphFilter call on a 640 x 480 software graph (checks, clipping, reading the
// graph into a base image, the kernel, writing it back) against its kernel alone on base
// images of the same size, in the same run: the HSB colour tone the engine's screen effects use.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/image/image_filter.h"

namespace graph_filter_bench {

using namespace ZiDiv;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void FillPicture(BASEIMAGE* image) {
  uint32_t seed = 7;
  for (int y = 0; y < image->height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(image->pixels) + static_cast<size_t>(y) * image->pitch;
    for (int x = 0; x < image->width; ++x) {
      seed = seed * 214013u + 2531011u;
      row[x * 4] = static_cast<uint8_t>(x / 3 + ((seed >> 16) & 15));
      row[x * 4 + 1] = static_cast<uint8_t>(y / 2);
      row[x * 4 + 2] = static_cast<uint8_t>((x + y) / 5);
      row[x * 4 + 3] = 255;
    }
  }
}

int Graph() {
  static const int graph = [] {
    InitializeBaseImageModule();
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(kWidth, kHeight, 32, 60);
    if (StartGraphicsSystem() != 0) return -1;
    BASEIMAGE image{};
    CreateBaseImageARGB8(kWidth, kHeight, &image);
    FillPicture(&image);
    const int g = MakeGraphFromBaseImage(&image);
    ReleaseBaseImage(&image);
    return g;
  }();
  return graph;
}

// HSB relative: hue 30, saturation 20, bright 10 (the arguments of the public call).
void BM_RunGraphFilterHsb(benchmark::State& state) {
  const int graph = Graph();
  if (graph < 0) {
    state.SkipWithError("graphics did not start");
    return;
  }
  for (auto _ : state) {
    if (RunGraphFilter(graph, kGraphFilterHsb, {0, 30, 20, 10}) != 0) {
      state.SkipWithError("filter failed");
      break;
    }
  }
}

void BM_HsbKernelAlone(benchmark::State& state) {
  Graph();
  BASEIMAGE source{}, dest{};
  CreateBaseImageARGB8(kWidth, kHeight, &source);
  CreateBaseImageARGB8(kWidth, kHeight, &dest);
  FillPicture(&source);
  for (auto _ : state) {
    HsbFilterImage(&source, &dest, 0, 30.0f, 20 * 100.0f / 255.0f, 10 * 100.0f / 255.0f, 0);
    benchmark::ClobberMemory();
  }
  ReleaseBaseImage(&source);
  ReleaseBaseImage(&dest);
}

BENCHMARK(BM_RunGraphFilterHsb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HsbKernelAlone)->Unit(benchmark::kMillisecond);

}  // namespace graph_filter_bench

BENCHMARK_MAIN();
