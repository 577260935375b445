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
#include <string>
#include <vector>

#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/soft_image.h"
#include "media/window/window_state.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"
#include "platform/win32/window_system.h"

namespace d3d9_present_bench {

using namespace ZiDiv;
using namespace platform::d3d9;

void OneRasteriserThread() {
  setenv("LP_NUM_THREADS", "1", 0);
  setenv("OSTEL_HEADLESS", "1", 1);
}

// The picture as the screen format holds it (B, G, R, X).
std::vector<uint8_t> Picture(int width, int height) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 3 + y);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>(x ^ y);
      p[3] = 255;
    }
  return bytes;
}

class DevicePresent {
 public:
  DevicePresent(int width, int height) {
    OneRasteriserThread();
    platform::InitializeWindowSystem();
    const std::string name = "ostel_d3d9_bench_" + std::to_string(getpid()) + "_" + std::to_string(width);
    class_name_.assign(name.begin(), name.end());
    platform::RegisterWindowClass(class_name_.c_str(), nullptr);
    window_ = platform::CreateClassWindow(class_name_.c_str(), u"bench", {1, 0, 0, 0}, {0, 0, 2 * width, 2 * height});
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
    WindowSystemState& s = GetWindowSystemState();
    s.main_window = window_;
    s.client = s.window_rect = {0, 0, 2 * width, 2 * height};
    s.window_mode = 0;
    s.active = 1;
    SetFullScreenFitMode(3);
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(width, height, 32, 60);
    SetGraphicsBackendRequest(1);
    InstallDirect3D9Backend();
    StartSoftImageManager();
    ok_ = StartGraphicsSystem() == 0 && GetGraphicsApiType() == kGraphicsApiDirect3D9 &&
          GetD3D9BackendState().sub_surface != nullptr;
    if (!ok_) return;
    // The picture into the sub back buffer, through a system-memory surface.
    IDirect3DSurface9* memory = nullptr;
    const D3D9BackendState& b = GetD3D9BackendState();
    if (D3D9Api_CreateOffscreenPlainSurface(width, height, b.screen_format, D3DPOOL_SYSTEMMEM, &memory, nullptr) != S_OK)
      return;
    D3DLOCKED_RECT locked{};
    if (D3D9Api_SurfaceLockRect(memory, &locked, nullptr, 0) == S_OK) {
      const std::vector<uint8_t> bytes = Picture(width, height);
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
    EndGraphicsSystem();
    EndSoftImageManager();
    platform::DestroyClassWindow(window_);
    platform::UnregisterWindowClass(class_name_.c_str());
    platform::TerminateWindowSystem();
    GetWindowSystemState().main_window = 0;
    GetWindowSystemState().window_mode = 1;
    SetDisplayTableForTest(nullptr, 0);
  }
  bool ok() const { return ok_; }

 private:
  std::u16string class_name_;
  platform::WindowHandle window_ = 0;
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

// The peer: the same picture in a texture scaled into a texture twice its size by one filtered
// glBlitFramebuffer, on a context of its own.
void BM_BareGlBlit(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  OneRasteriserThread();
  platform::gl::Context* context = platform::gl::CreateContext();
  if (context == nullptr) {
    state.SkipWithError("no context");
    return;
  }
  platform::gl::MakeContextCurrent(context);
  GLuint textures[2], framebuffers[2];
  glGenTextures(2, textures);
  glGenFramebuffers(2, framebuffers);
  const std::vector<uint8_t> bytes = Picture(width, height);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2 * width, 2 * height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
  for (auto _ : state) {
    glBlitFramebuffer(0, 0, width, height, 0, 0, 2 * width, 2 * height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glFinish();
  }
  glDeleteFramebuffers(2, framebuffers);
  glDeleteTextures(2, textures);
  platform::gl::DestroyContext(context);
}
BENCHMARK(BM_BareGlBlit)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace d3d9_present_bench

BENCHMARK_MAIN();
