// The Direct3D 11 back end's present of a 640 x 480 and a 1280 x 720 screen scaled by 2 with
// filtering, headless on OpenGL, against a bare OpenGL loop that scales the same picture into a
// texture of the same size with glBlitFramebuffer, in the same run. Both end each frame in
// glFinish (the headless present only finishes the frame). Mesa's software rasteriser draws on
// one thread here, so that the comparison measures the work of each side and not how the
// machine's other loads share its cores; run with --benchmark_repetitions=3
// --benchmark_enable_random_interleaving=true for a figure that a loaded machine cannot skew.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "bench/support/device_bench.h"
#include "bench/support/gl_blit_peer.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_backend.h"
#include "media/d3d11/d3d11_device.h"
#include "media/graphics/graphics_state.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace d3d11_present_bench {

using namespace ZiDiv;
using namespace platform::d3d11;

// The graphics system on the device in a headless window twice the screen's size.
class DevicePresent {
 public:
  DevicePresent(int width, int height) : window_("ostel_d3d11_bench", 2 * width, 2 * height) {
    WindowSystemState& s = GetWindowSystemState();
    s.window_mode = 1;
    s.scale_x = s.scale_y = 2;
    SetGraphicsBackend(kGraphicsApiDirect3D11, GetDirect3D11Backend());
    ok_ = bench_support::StartBenchGraphics(width, height, kGraphicsApiDirect3D11);
    if (!ok_) return;
    Graphics_D3D11_PresentFrame();  // makes the screen's target and sizes the back buffer
    const std::vector<uint8_t> bytes = bench_support::PresentPicture(width, height);
    D3D11Api_UpdateSubresource(GetD3D11ScreenResources().sub_texture, 0, nullptr, bytes.data(),
                               static_cast<uint32_t>(width) * 4, 0);
  }
  ~DevicePresent() { bench_support::EndBenchGraphics(); }
  bool ok() const { return ok_; }

 private:
  bench_support::OneThreadBenchWindow window_;
  bool ok_ = false;
};

void BM_DevicePresent(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  DevicePresent device(width, height);
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Graphics_D3D11_PresentFrame());
}
BENCHMARK(BM_DevicePresent)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: the same picture scaled by one bare OpenGL blit a frame.
void BM_BareGlBlit(benchmark::State& state) { bench_support::BareGlBlit(state, GL_RGBA); }
BENCHMARK(BM_BareGlBlit)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace d3d11_present_bench

BENCHMARK_MAIN();
