// The present of a 640 x 480 screen into a window at twice its size (1280 x 960), the window mode
// a player gets with F4, on the Direct3D 9 back end against the Direct3D 11 back end's present
// of the same screen into the same window, in the same run. Headless on OpenGL both end in the
// window's picture (what the window shows), and each frame ends in glFinish. Mesa's software
// rasteriser draws on one thread here, so that the comparison measures the work of each side;
// run with --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true for a figure
// that a loaded machine cannot skew.
#include <benchmark/benchmark.h>

#include "bench/support/device_bench.h"
#include "media/d3d11/d3d11_backend.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"
#include "media/window/window_state.h"

namespace window_present_bench {

using namespace ZiDiv;

constexpr int kScreenWidth = 640, kScreenHeight = 480, kScale = 2;

// The graphics system on one device in a headless window at twice the screen's size, the screen
// holding a picture of boxes.
class WindowPresent {
 public:
  explicit WindowPresent(int api)
      : window_("ostel_window_present_bench", kScale * kScreenWidth, kScale * kScreenHeight) {
    WindowSystemState& s = GetWindowSystemState();
    s.window_mode = 1;
    s.scale_x = s.scale_y = kScale;
    if (api == kGraphicsApiDirect3D9) {
      SetGraphicsBackendRequest(1);
      InstallDirect3D9Backend();
    } else {
      SetGraphicsBackendRequest(3);
      SetGraphicsBackend(kGraphicsApiDirect3D11, GetDirect3D11Backend());
    }
    ok_ = bench_support::StartBenchGraphics(kScreenWidth, kScreenHeight, api);
    if (!ok_) return;
    SetDrawTargetScreen(kDrawScreenBack);
    for (int i = 0; i < 16; ++i)
      DrawBoxShape(i * 40, i * 30, i * 40 + 40, kScreenHeight, PackScreenColor(i * 16, 255 - i * 16, (i * 37) & 255), 1);
  }
  ~WindowPresent() { bench_support::EndBenchGraphics(); }
  bool ok() const { return ok_; }

 private:
  bench_support::OneThreadBenchWindow window_;
  bool ok_ = false;
};

void BM_OlderDeviceWindowPresentAtTwice(benchmark::State& state) {
  WindowPresent device(kGraphicsApiDirect3D9);
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Graphics_D3D9_PresentFrame());
}
BENCHMARK(BM_OlderDeviceWindowPresentAtTwice)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: the newer device's present of the same screen into the same window.
void BM_DeviceWindowPresentAtTwice(benchmark::State& state) {
  WindowPresent device(kGraphicsApiDirect3D11);
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Graphics_D3D11_PresentFrame());
}
BENCHMARK(BM_DeviceWindowPresentAtTwice)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace window_present_bench

BENCHMARK_MAIN();
