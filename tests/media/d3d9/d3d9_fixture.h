#pragma once
// The graphics system started on the Direct3D 9 back end over OpenGL in a headless window;
// every global setting is put back between tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/thread.h"
#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/soft_image.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/window/library_init.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "platform/d3d9/d3d9_runtime.h"
#include "platform/gl/gl_context.h"
#include "platform/win32/window_system.h"
#include "tests/support/graphics_window_test.h"

namespace d3d9_test {

// A pre-transformed vertex (pixel position, depth, 1 / w) with a colour and one pair of texture
// coordinates, and its FVF code.
struct ScreenTexturedVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
inline constexpr platform::d3d9::DWORD kScreenTexturedFvf =
    platform::d3d9::D3DFVF_XYZRHW | platform::d3d9::D3DFVF_DIFFUSE | platform::d3d9::D3DFVF_TEX1;

inline void ResetGraphicsGlobals() {
  testsupport::ResetSharedGraphicsGlobals();
  ZiDiv::ResetDirect3D9ForTest();
}

class DeviceTest : public testsupport::GraphicsWindowTest {
 protected:
  DeviceTest() : GraphicsWindowTest(u"d3d9") {}
  void ResetGraphics() override { ResetGraphicsGlobals(); }
  void TearDown() override {
    GraphicsWindowTest::TearDown();
    platform::d3d9::FailD3D9CreationForTest(0);
    platform::d3d9::SetD3D9Runtime(nullptr);
    ResetGraphicsGlobals();
  }
  // Starts graphics the way the engine does for a game that asks for the older device
  // (back-end request 1, or 2 for the 9Ex variant).
  int Start(int width, int height, int request = 1) {
    PrepareStart(width, height, 32);
    ZiDiv::SetGraphicsBackendRequest(request);
    ZiDiv::InstallDirect3D9Backend();
    ZiDiv::StartSoftImageManager();
    return ZiDiv::StartGraphicsSystem();
  }
  // Draws go to the screen surface, over the whole of its width x height, in the vertex format
  // `fvf`, through the texture stages (a base shader the last ordinary draw bound is let go).
  static void DrawOnScreen(int width, int height, platform::d3d9::DWORD fvf) {
    ASSERT_EQ(ZiDiv::D3D9BindRenderTarget(ZiDiv::D3D9ScreenSurface()), 0);
    ASSERT_EQ(ZiDiv::Graphics_D3D9_StateCache_ClearPixelShader(0), 0);
    const platform::d3d9::D3DVIEWPORT9 whole{0, 0, static_cast<platform::d3d9::DWORD>(width),
                                             static_cast<platform::d3d9::DWORD>(height), 0.0f, 1.0f};
    ASSERT_EQ(ZiDiv::D3D9Api_SetViewport(&whole), platform::d3d9::S_OK);
    ASSERT_EQ(ZiDiv::D3D9Api_SetFVF(fvf), platform::d3d9::S_OK);
  }
};

// A device started on a 64 x 48 window before each test.
class StartedDeviceTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(ZiDiv::GetGraphicsApiType(), ZiDiv::kGraphicsApiDirect3D9);
  }
};

// The colour bits (alpha dropped) of a 32-bit surface, read through a lock: in place for a
// lockable surface, through a lockable render-target copy for a default-pool one. Empty when
// it cannot be read.
inline std::vector<uint32_t> ReadSurfaceColours(platform::d3d9::IDirect3DSurface9* surface) {
  using namespace platform::d3d9;
  std::vector<uint32_t> out;
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  IDirect3DSurface9* read = surface;
  if (desc.pool == D3DPOOL_DEFAULT) {
    if (ZiDiv::D3D9Api_CreateRenderTarget(desc.width, desc.height, desc.format, 0, 0, 1, &copy, nullptr) != S_OK ||
        ZiDiv::D3D9Api_StretchRect(surface, nullptr, copy, nullptr, 0) != S_OK) {
      ZiDiv::D3D9ReleaseAndClear(copy);
      return out;
    }
    read = copy;
  }
  D3DLOCKED_RECT locked{};
  if (ZiDiv::D3D9Api_SurfaceLockRect(read, &locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    for (UINT y = 0; y < desc.height; ++y)
      for (UINT x = 0; x < desc.width; ++x) {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + x * 4, 4);
        out.push_back(v & 0xFFFFFFu);
      }
    ZiDiv::D3D9Api_SurfaceUnlockRect(read);
  }
  ZiDiv::D3D9ReleaseAndClear(copy);
  return out;
}

// The draw target's pixels (0xRRGGBB) over width x height, row by row, read through the draw
// target's lock; empty when it cannot be read.
inline std::vector<uint32_t> ReadDrawTargetColours(int width, int height) {
  std::vector<uint32_t> pixels;
  const ZiDiv::IntRect whole{0, 0, width, height};
  ZiDiv::BASEIMAGE view{};
  if (ZiDiv::LockDrawTargetImage(&whole, &view) != 0) return pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(ZiDiv::GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF);
  ZiDiv::UnlockDrawTargetImage();
  return pixels;
}

// The bytes of a default-pool render-target surface of any format, read through a lockable
// copy of the same format, with the copy's row pitch. Empty when it cannot be read.
inline std::vector<uint8_t> ReadSurfaceBytes(platform::d3d9::IDirect3DSurface9* surface, int* pitch) {
  using namespace platform::d3d9;
  std::vector<uint8_t> out;
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  if (ZiDiv::D3D9Api_CreateRenderTarget(desc.width, desc.height, desc.format, 0, 0, 1, &copy, nullptr) != S_OK ||
      ZiDiv::D3D9Api_StretchRect(surface, nullptr, copy, nullptr, 0) != S_OK) {
    ZiDiv::D3D9ReleaseAndClear(copy);
    return out;
  }
  D3DLOCKED_RECT locked{};
  if (ZiDiv::D3D9Api_SurfaceLockRect(copy, &locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    const auto* bits = static_cast<const uint8_t*>(locked.bits);
    out.assign(bits, bits + static_cast<size_t>(locked.pitch) * desc.height);
    *pitch = locked.pitch;
    ZiDiv::D3D9Api_SurfaceUnlockRect(copy);
  }
  ZiDiv::D3D9ReleaseAndClear(copy);
  return out;
}

// One piece of work run on a loader thread, and what it gave.
struct LoaderWork {
  std::function<void()> run;
  uint32_t thread = 0;
  std::atomic<int> done{0};
};
inline LoaderWork* g_loader_work = nullptr;

inline void RunLoaderWork(ZiDiv::AsyncLoadData*) {
  g_loader_work->thread = ZiDiv::QueryCurrentThreadId();
  g_loader_work->run();
  g_loader_work->done = 1;
}

// Runs `run` on a loader thread while this, the main thread, serves the calls it hands over;
// the thread it ran on.
inline uint32_t RunOnLoaderThread(const std::function<void()>& run) {
  using namespace ZiDiv;
  EXPECT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  EXPECT_EQ(CreateAsyncLoadThreads(2), 0);
  LoaderWork work;
  work.run = run;
  g_loader_work = &work;
  AsyncLoadData* data = AllocAsyncLoadData(0);
  EXPECT_NE(data, nullptr);
  if (data != nullptr) {
    data->function = RunLoaderWork;
    EXPECT_EQ(QueueAsyncLoadData(data), 0);
    for (int waited = 0; work.done == 0 && waited < 10000; ++waited) {
      RunMainThreadRequests();
      SleepMilliseconds(1);
    }
  }
  EXPECT_EQ(work.done, 1) << "the loader's work did not end";
  StopAsyncLoadThreads();
  TerminateAsyncLoadSystem();
  g_loader_work = nullptr;
  return work.thread;
}

}  // namespace d3d9_test
