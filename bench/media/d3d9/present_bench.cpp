// The Direct3D 9 back end's present of a 640 x 480 and a 1280 x 720 screen scaled by 2 with
// filtering (full screen on a display whose largest mode is twice the screen: the sub back
// buffer is stretched into the back buffer), headless on OpenGL, against a bare OpenGL loop that
// scales the same picture into a texture of the same size with glBlitFramebuffer, in the same
// run. Both end each frame in glFinish (the headless present only finishes the frame). Mesa's
// software rasteriser draws on one thread here, so that the comparison measures the work of
// each side; run with --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true for
// a figure that a loaded machine cannot skew.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "bench/support/device_bench.h"
#include "bench/support/gl_blit_peer.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_mode.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace d3d9_present_bench {

using namespace ZiDiv;
using namespace platform::d3d9;

class DevicePresent {
 public:
  DevicePresent(int width, int height) : window_("ostel_d3d9_bench", 2 * width, 2 * height) {
    mode_ = {2 * width, 2 * height, 32, 60};
    display_ = DisplayInfo{};
    display_.primary = 1;
    display_.right = display_.desktop_width = 2 * width;
    display_.bottom = display_.desktop_height = 2 * height;
    display_.color_bits = 32;
    display_.refresh_rate = 60;
    display_.modes = &mode_;
    display_.mode_count = 1;
    SetDisplayTableForTest(&display_, 1);
    GetWindowSystemState().window_mode = 0;
    SetFullScreenFitMode(3);
    SetGraphicsBackendRequest(1);
    InstallDirect3D9Backend();
    ok_ = bench_support::StartBenchGraphics(width, height, kGraphicsApiDirect3D9) &&
          GetD3D9BackendState().sub_surface != nullptr;
    if (!ok_) return;
    // The picture into the sub back buffer, through a system-memory surface.
    IDirect3DSurface9* memory = nullptr;
    const D3D9BackendState& b = GetD3D9BackendState();
    if (D3D9Api_CreateOffscreenPlainSurface(width, height, b.screen_format, D3DPOOL_SYSTEMMEM, &memory, nullptr) != S_OK)
      return;
    D3DLOCKED_RECT locked{};
    if (D3D9Api_SurfaceLockRect(memory, &locked, nullptr, 0) == S_OK) {
      const std::vector<uint8_t> bytes = bench_support::PresentPicture(width, height);
      for (int y = 0; y < height; ++y)
        std::copy_n(&bytes[static_cast<size_t>(y) * width * 4], static_cast<size_t>(width) * 4,
                    static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch);
      D3D9Api_SurfaceUnlockRect(memory);
      D3D9Api_UpdateSurfaceAsync(memory, nullptr, b.sub_surface, nullptr, 0);
    }
    memory->Release();
    D3DSURFACE_DESC desc{};
    b.back_buffer->GetDesc(&desc);
    ok_ = desc.width == static_cast<UINT>(2 * width) && desc.height == static_cast<UINT>(2 * height);
  }
  ~DevicePresent() {
    bench_support::EndBenchGraphics();
    GetWindowSystemState().window_mode = 1;
    SetDisplayTableForTest(nullptr, 0);
  }
  bool ok() const { return ok_; }

 private:
  bench_support::OneThreadBenchWindow window_;
  DisplayModeEntry mode_{};
  DisplayInfo display_{};
  bool ok_ = false;
};

void BM_DevicePresent(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  DevicePresent device(width, height);
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Graphics_D3D9_PresentFrame());
}
BENCHMARK(BM_DevicePresent)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: the same picture scaled by one bare OpenGL blit a frame.
void BM_BareGlBlit(benchmark::State& state) { bench_support::BareGlBlit(state, GL_BGRA); }
BENCHMARK(BM_BareGlBlit)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace d3d9_present_bench

BENCHMARK_MAIN();
