// 10,000 state changes through the older device's state mirror, alternating two settings so
// that half of the requests repeat the one before (A A B B ...), against the same render-state
// calls made to the OpenGL stand-in directly, in the same run, on a window-mode device headless.
// Each setting is six render states (cull, Z function, Z write, fill, shade, specular).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/soft_image.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace d3d9_state_cache_bench {

using namespace ZiDiv;
using namespace platform::d3d9;

class Device {
 public:
  Device() {
    setenv("OSTEL_HEADLESS", "1", 1);
    platform::InitializeWindowSystem();
    const std::string name = "ostel_d3d9_cache_bench_" + std::to_string(getpid());
    class_name_.assign(name.begin(), name.end());
    platform::RegisterWindowClass(class_name_.c_str(), nullptr);
    window_ = platform::CreateClassWindow(class_name_.c_str(), u"bench", {1, 0, 0, 0}, {0, 0, 64, 48});
    WindowSystemState& s = GetWindowSystemState();
    s.main_window = window_;
    s.client = s.window_rect = {0, 0, 64, 48};
    s.window_mode = 1;
    s.active = 1;
    SetScreenMode(64, 48, 32, 60);
    SetGraphicsBackendRequest(1);
    InstallDirect3D9Backend();
    StartSoftImageManager();
    ok_ = StartGraphicsSystem() == 0 && GetGraphicsApiType() == kGraphicsApiDirect3D9;
  }
  ~Device() {
    EndGraphicsSystem();
    EndSoftImageManager();
    platform::DestroyClassWindow(window_);
    platform::UnregisterWindowClass(class_name_.c_str());
    platform::TerminateWindowSystem();
    GetWindowSystemState().main_window = 0;
  }
  bool ok() const { return ok_; }

 private:
  std::u16string class_name_;
  platform::WindowHandle window_ = 0;
  bool ok_ = false;
};

struct Setting {
  int cull, z_func, z_write, fill, shade, specular;
};
constexpr Setting kSettings[2] = {{0, 4, 0, 3, 1, 1}, {2, 8, 1, 2, 2, 0}};
constexpr int kChanges = 10000;

void BM_ThroughTheMirror(benchmark::State& state) {
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < kChanges; ++i) {
      const Setting& s = kSettings[(i >> 1) & 1];
      Graphics_D3D9_StateCache_SetCullMode(s.cull);
      Graphics_D3D9_StateCache_SetZFunc(s.z_func);
      Graphics_D3D9_StateCache_SetZWriteEnable(s.z_write);
      Graphics_D3D9_StateCache_SetFillMode(s.fill);
      Graphics_D3D9_StateCache_SetShadeMode(s.shade);
      Graphics_D3D9_StateCache_SetSpecularEnable(s.specular);
    }
}
BENCHMARK(BM_ThroughTheMirror)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectToTheStandIn(benchmark::State& state) {
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  static constexpr DWORD kCull[3] = {1, 3, 2};
  for (auto _ : state)
    for (int i = 0; i < kChanges; ++i) {
      const Setting& s = kSettings[(i >> 1) & 1];
      D3D9Api_SetRenderState(22, kCull[s.cull]);
      D3D9Api_SetRenderState(23, static_cast<DWORD>(s.z_func));
      D3D9Api_SetRenderState(14, static_cast<DWORD>(s.z_write));
      D3D9Api_SetRenderState(8, static_cast<DWORD>(s.fill));
      D3D9Api_SetRenderState(9, static_cast<DWORD>(s.shade));
      D3D9Api_SetRenderState(29, static_cast<DWORD>(s.specular));
    }
}
BENCHMARK(BM_DirectToTheStandIn)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace d3d9_state_cache_bench

BENCHMARK_MAIN();
