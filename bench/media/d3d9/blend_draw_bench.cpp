// Graphs drawn through a blend graph (a soft border under alpha blending, the most common
// blended transition) on the Direct3D 9 back end against the software renderer, in the same
// run: 256 draws of a 64 x 64 graph over a 640 x 480 screen per iteration. The device side
// ends each iteration with its batch drawn and glFinish, so that Mesa's work is counted; Mesa
// draws on one thread. Run with --benchmark_repetitions=3
// --benchmark_enable_random_interleaving=true for a figure a loaded machine cannot skew.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/support/device_bench.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/soft_image.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "platform/gl/gl_api.h"
#include "tests/support/older_device_start.h"

namespace d3d9_blend_draw_bench {

using namespace ZiDiv;

constexpr int kWidth = 640, kHeight = 480, kSide = 64, kDraws = 256;

int MakeGraph(int width, int height, bool blend) {
  BASEIMAGE image{};
  if (CreateBaseImageXRGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      SetBaseImagePixel(&image, x, y, (x * 4 + y * 8) & 0xFF, (x * 7) & 0xFF, (y * 5) & 0xFF, 255);
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.blend_graph = blend ? 1 : 0;
  const int graph = MakeGraphFromSettings(&settings, width, height, 0, 0, 0);
  const IntRect whole{0, 0, width, height};
  if (graph >= 0) BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, blend ? 1 : 0, 0, 0);
  ReleaseBaseImage(&image);
  return graph;
}

class BlendScene {
 public:
  explicit BlendScene(bool device) : window_("ostel_d3d9_blend_bench", kWidth, kHeight) {
    ok_ = testsupport::StartOlderDeviceOrSoftware(kWidth, kHeight, device);
    if (!ok_) return;
    SetDrawTargetScreen(kDrawScreenBack);
    graph_ = MakeGraph(kSide, kSide, false);
    pattern_ = MakeGraph(kSide, kSide, true);
    ok_ = graph_ >= 0 && pattern_ >= 0;
  }
  ~BlendScene() {
    EndGraphicsSystem();
    EndSoftImageManager();
  }
  bool ok() const { return ok_; }
  void Frame(int step, bool device) {
    SetBlendModeAndParam(1, 255);
    SetPatternGraphWithParams(pattern_, 1, step & 0xFF, 64);
    for (int i = 0; i < kDraws; ++i) DrawGraphAt((i * 37) % (kWidth - kSide), (i * 23) % (kHeight - kSide), graph_, 1);
    SetPatternGraphWithParams(-1, 1, 0, 0);
    if (device) {
      FlushPendingDrawing();
      glFinish();
    }
  }

 private:
  bench_support::OneThreadBenchWindow window_;
  int graph_ = -1, pattern_ = -1;
  bool ok_ = false;
};

void Run(benchmark::State& state, bool device) {
  BlendScene scene(device);
  if (!scene.ok()) {
    state.SkipWithError("no graphics");
    return;
  }
  int step = 0;
  for (auto _ : state) scene.Frame(step++, device);
  state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_SoftwareBlendDraws(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_SoftwareBlendDraws)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_D3D9BlendDraws(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_D3D9BlendDraws)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace d3d9_blend_draw_bench

BENCHMARK_MAIN();
