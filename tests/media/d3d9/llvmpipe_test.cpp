// The Direct3D 9 back end over OpenGL on Mesa's software rasteriser, headless: the start
// through the older-device request, clears and read-back, presents, loss and restore, a
// restore that fails, every start that fails on the way, the missing library, and the end
// with no live object.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/shape_draw.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using platform::d3d9::LiveD3D9ObjectCount;
using platform::d3d9::LoadedD3D9ModuleCount;

class LlvmpipeTest : public DeviceTest {
 protected:
  void StartOnDevice(int width, int height, int request = 1) {
    OpenWindow(width, height);
    ASSERT_EQ(Start(width, height, request), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9) << platform::gl::LastContextError();
  }
  // The layer and the back end hold nothing.
  static void ExpectNothingHeld() {
    const D3D9ApiState& api = GetD3D9ApiState();
    const D3D9BackendState& b = GetD3D9BackendState();
    EXPECT_EQ(api.module, nullptr);
    EXPECT_EQ(api.direct3d, nullptr);
    EXPECT_EQ(api.device, nullptr);
    EXPECT_EQ(api.swap_chain, nullptr);
    EXPECT_EQ(b.back_buffer, nullptr);
    EXPECT_EQ(b.depth_surface, nullptr);
    EXPECT_EQ(b.sub_surface, nullptr);
    EXPECT_EQ(b.sub_texture, nullptr);
    EXPECT_EQ(b.max_brightness_volume, nullptr);
    EXPECT_EQ(LiveD3D9ObjectCount(), 0);
    EXPECT_EQ(LoadedD3D9ModuleCount(), 0);
  }
};

TEST_F(LlvmpipeTest, StartsClearsReadsBackPresentsAndEndsWithNoLiveObject) {
  log_folder::LogFolder log;
  StartOnDevice(64, 48);
  const GraphicsSystemState& g = GetGraphicsSystemState();
  const D3D9BackendState& b = GetD3D9BackendState();
  EXPECT_EQ(GetD3D9ApiState().direct3d_ex, nullptr);  // request 1 keeps to the plain variant
  EXPECT_EQ(b.device_started, 1);
  EXPECT_EQ(GetSupportedShaderVersion(), 300);
  EXPECT_GE(g.max_texture_size, 4096);
  EXPECT_EQ(g.screen_color_bits, 32);
  EXPECT_EQ(b.screen_format, platform::d3d9::D3DFMT_X8R8G8B8);
  EXPECT_EQ(b.format_table[9], platform::d3d9::D3DFMT_A8R8G8B8);
  EXPECT_EQ(b.format_table[51], platform::d3d9::D3DFMT_D16);
  EXPECT_EQ(b.depth_width, 64);
  EXPECT_EQ(b.depth_height, 64);
  // The six presents of the start made the sub back buffer the window draws through.
  ASSERT_NE(b.sub_surface, nullptr);

  SetBackgroundColor(40, 80, 120, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(0, 0)), 0xFF285078u);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(63, 47)), 0xFF285078u);
  // A clear of a rectangle reaches only the rectangle.
  SetBackgroundColor(200, 10, 30, 255);
  const IntRect part{10, 5, 20, 15};
  ASSERT_EQ(Graphics_D3D9_ClearDrawScreen(&part), 0);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(10, 5)), 0xFFC80A1Eu);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(19, 14)), 0xFFC80A1Eu);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(20, 14)), 0xFF285078u);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(9, 5)), 0xFF285078u);
  // A present copies the sub back buffer into the back buffer.
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  platform::d3d9::D3DLOCKED_RECT locked{};
  ASSERT_EQ(D3D9Api_SurfaceLockRect(b.back_buffer, &locked, nullptr, platform::d3d9::D3DLOCK_READONLY), 0);
  const auto* row = static_cast<const uint8_t*>(locked.bits) + 10 * locked.pitch;
  EXPECT_EQ(row[15 * 4 + 2], 200);
  EXPECT_EQ(row[15 * 4 + 1], 10);
  EXPECT_EQ(row[15 * 4 + 0], 30);
  EXPECT_EQ(row[30 * 4 + 2], 40);
  D3D9Api_SurfaceUnlockRect(b.back_buffer);
  // An empty draw area is refused.
  const IntRect empty{5, 5, 5, 9};
  EXPECT_EQ(Graphics_D3D9_ApplyDrawArea(&empty), -1);

  EndGraphicsSystem();
  ExpectNothingHeld();
  const std::string text = log.Read();
  for (const char* line : {"IDirect3D9 オブジェクトを取得します.... 成功", "IDirect3DDevice9 オブジェクトを取得します.... ",
                           "Ｚバッファを作成します.... 成功", "画面のフォーマットは D3DFMT_X8R8G8B8 です",
                           "アルファ付き 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です", "Direct3DDevice9 の解放 2",
                           "d3d9.dll の解放 1"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text.substr(0, 3000);
  EXPECT_EQ(text.find("IDirect3D9Ex"), std::string::npos);
}

// A clear (of the whole target or of a rectangle) sets the viewport to the target for the clear
// and leaves the draw area's viewport behind it, so that projected drawing after the clear lands
// where it did before; the scissor rectangle stays the draw area.
TEST_F(LlvmpipeTest, AClearLeavesTheDrawAreasViewportAndScissorBehindIt) {
  StartOnDevice(64, 48);
  ASSERT_EQ(SetDrawAreaRect(7, 3, 40, 30), 0);  // odd on purpose
  const IntRect part{10, 5, 21, 16};
  for (const IntRect* rect : {static_cast<const IntRect*>(nullptr), &part}) {
    SCOPED_TRACE(rect == nullptr ? "whole" : "rectangle");
    ASSERT_EQ(Graphics_D3D9_ClearDrawScreen(rect), 0);
    const platform::d3d9::D3DVIEWPORT9& v = GetD3D9StateCache().viewport;
    EXPECT_EQ(v.x, 7u);
    EXPECT_EQ(v.y, 3u);
    EXPECT_EQ(v.width, 33u);
    EXPECT_EQ(v.height, 27u);
    EXPECT_EQ(v.min_z, 0.0f);
    EXPECT_EQ(v.max_z, 1.0f);
    const platform::d3d9::RECT& scissor = GetD3D9StateCache().scissor;
    EXPECT_EQ(scissor.left, 7);
    EXPECT_EQ(scissor.top, 3);
    EXPECT_EQ(scissor.right, 40);
    EXPECT_EQ(scissor.bottom, 30);
  }
}

// The start logs the device's limits and shader versions from the device's own caps, in the
// probe's order, and then the back-buffer read-back choice: with both routes timed, the two
// times and the choice the back-buffer lock flag holds.
TEST_F(LlvmpipeTest, TheStartLogsTheDevicesLimitsAndItsBackBufferReadChoiceInOrder) {
  log_folder::LogFolder log;
  StartOnDevice(64, 48);
  platform::d3d9::D3DCAPS9 caps{};
  ASSERT_EQ(GetD3D9ApiState().device->GetDeviceCaps(&caps), platform::d3d9::S_OK);
  ASSERT_EQ(GetD3D9ApiState().mixed_processing, 1);  // the adapter offers shader model 3.0
  const auto hex = [](uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v & 0xFFFFu);
    return std::string(text);
  };
  const uint32_t width = caps.max_texture_width, height = caps.max_texture_height;
  const std::string lines[] = {
      "ハードウエア頂点演算を使用します",
      "画面のフォーマットは D3DFMT_X8R8G8B8 です",
      "X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに",
      "一度に描画できるプリミティブの最大数:" + std::to_string(caps.max_primitive_count) + "\r\n",
      "対応している最大頂点インデックス:" + std::to_string(caps.max_vertex_index) + "\r\n",
      "同時にレンダリングできるバッファの数:" + std::to_string(std::min<uint32_t>(caps.num_simultaneous_rts, 8)) + "\r\n",
      "最大テクスチャサイズ　幅:" + std::to_string(width) + " 高さ:" + std::to_string(height) + "\r\n",
      std::string("テクスチャステージテンポラリレジスタ：") +
          ((caps.primitive_misc_caps & platform::d3d9::D3DPMISCCAPS_TSSARGTEMP) != 0 ? "使用可" : "使用不可") + "\r\n",
      std::string("減算合成のハードウェア対応：") +
          ((caps.primitive_misc_caps & platform::d3d9::D3DPMISCCAPS_BLENDOP) != 0 ? "ネイティブ" : "エミュレート") + "\r\n",
      "ハードウェア頂点シェーダーバージョンコード：" + hex(caps.vertex_shader_version) + "\r\n",
      "エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\r\n",
      "ピクセルシェーダーバージョンコード：" + hex(caps.pixel_shader_version) + "\r\n",
      "バックバッファロック転送の時間:",
      "nsec  一時的な描画可能バッファを使用した転送の時間:",
      GetD3D9BackendState().back_buffer_lock != 0 ? "バックバッファロックを使用します\r\n"
                                                  : "バックバッファロックを使用しません\r\n",
  };
  const std::string text = log.Read();
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    at = found + line.size();
  }
  EXPECT_EQ(text.find("バックバッファはロックできません"), std::string::npos);
}

// A multisampled screen: the device is made with the samples asked for (lowered to what the
// device offers), its back buffer is never locked (the lock test is not run and the flag stays
// 0), and a box drawn and presented shows in the window over the background, pixel for pixel.
TEST_F(LlvmpipeTest, AMultisampledScreenShowsInTheWindowAndNeverLocksTheBackBuffer) {
  log_folder::LogFolder log;
  OpenWindow(63, 45);
  GetGraphicsSystemState().screen_multisample_count = 4;
  ASSERT_EQ(Start(63, 45), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9) << log.Read();
  const int samples = GetGraphicsSystemState().screen_multisample_count;
  ASSERT_GE(samples, 2);
  EXPECT_LE(samples, 4);
  platform::d3d9::D3DSURFACE_DESC desc{};
  ASSERT_EQ(GetD3D9BackendState().back_buffer->GetDesc(&desc), platform::d3d9::S_OK);
  EXPECT_EQ(static_cast<int>(desc.multisample_type), samples);
  EXPECT_EQ(GetD3D9BackendState().back_buffer_lock, 0);
  const std::string text = log.Read();
  EXPECT_NE(text.find("フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("バックバッファロック転送の時間"), std::string::npos);

  SetBackgroundColor(10, 20, 30, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  ASSERT_EQ(DrawBoxShape(7, 5, 41, 33, 0x40C080, 1), 0);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  std::vector<uint32_t> shown(63 * 45);
  ASSERT_EQ(platform::gl::ReadWindowImage(GetMainWindowHandle(), {0, 0, 63, 45}, shown.data()), 0);
  // Inside and outside the box each pixel is the box's or the background's colour. The box's
  // edges run through the centres of its first row and column (this device's pixel centres), so
  // the samples of those pixels, and of the row and column past its far edges, are partly
  // covered: each channel lies between the two colours.
  const auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  int wrong = 0;
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 63; ++x) {
      const uint32_t got = shown[static_cast<size_t>(y) * 63 + x] & 0xFFFFFFu;
      const bool edge = ((x == 7 || x == 41) && y >= 5 && y <= 33) || ((y == 5 || y == 33) && x >= 7 && x <= 41);
      const bool inside = x > 7 && x < 41 && y > 5 && y < 33;
      bool right = true;
      if (edge) {
        for (const int shift : {16, 8, 0}) {
          const int lo = std::min(channel(0x40C080u, shift), channel(0x0A141Eu, shift));
          const int hi = std::max(channel(0x40C080u, shift), channel(0x0A141Eu, shift));
          right = right && channel(got, shift) >= lo && channel(got, shift) <= hi;
        }
      } else {
        right = got == (inside ? 0x40C080u : 0x0A141Eu);
      }
      if (!right) {
        if (wrong < 8) ADD_FAILURE() << x << "," << y << " " << std::hex << got;
        ++wrong;
      }
    }
  EXPECT_EQ(wrong, 0);

  // The multisampled screen stretched to twice its size (as a full screen's copy does): each
  // pixel of the copy is the resolved screen's pixel under its centre.
  using namespace platform::d3d9;
  IDirect3DSurface9* screen = GetD3D9BackendState().sub_surface;
  ASSERT_NE(screen, nullptr);
  const auto read = [](IDirect3DSurface9* surface, int width, int height, RECT rect,
                       D3DTEXTUREFILTERTYPE filter) {
    std::vector<uint32_t> pixels;
    IDirect3DSurface9 *target = nullptr, *memory = nullptr;
    if (D3D9Api_CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, 0, 0, 0, &target, nullptr) == S_OK &&
        D3D9Api_CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr) ==
            S_OK &&
        D3D9Api_StretchRect(surface, &rect, target, nullptr, filter) == S_OK &&
        D3D9Api_GetRenderTargetData(target, memory) == S_OK) {
      D3DLOCKED_RECT locked{};
      if (D3D9Api_SurfaceLockRect(memory, &locked, nullptr, D3DLOCK_READONLY) == S_OK) {
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            uint32_t c;
            std::memcpy(&c, static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + x * 4, 4);
            pixels.push_back(c & 0xFFFFFFu);
          }
        D3D9Api_SurfaceUnlockRect(memory);
      }
    }
    if (target != nullptr) target->Release();
    if (memory != nullptr) memory->Release();
    return pixels;
  };
  const RECT whole{0, 0, 63, 45};
  const std::vector<uint32_t> resolved = read(screen, 63, 45, whole, D3DTEXF_NONE);
  const std::vector<uint32_t> doubled = read(screen, 126, 90, whole, D3DTEXF_NONE);
  ASSERT_EQ(resolved.size(), 63u * 45u);
  ASSERT_EQ(doubled.size(), 126u * 90u);
  EXPECT_EQ(resolved[static_cast<size_t>(20) * 63 + 20], 0x40C080u);
  int apart = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 126; ++x)
      apart += doubled[static_cast<size_t>(y) * 126 + x] != resolved[static_cast<size_t>(y / 2) * 63 + x / 2] ? 1 : 0;
  EXPECT_EQ(apart, 0);
  EndGraphicsSystem();
  ExpectNothingHeld();
}

TEST_F(LlvmpipeTest, AnAsyncTwinPostsOnlyFromALoaderThread) {
  StartOnDevice(32, 32);
  IDirect3DSurface9* surface = D3D9ScreenSurface();
  ASSERT_NE(surface, nullptr);
  // From the main thread with the flag set the request is refused: no call reaches the device.
  EXPECT_EQ(D3D9Api_ColorFillAsync(surface, nullptr, 0xFF00FF00u, 1), -1);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(3, 3)) & 0xFFFFFF, 0u);
  // With the flag clear the call is made at once.
  EXPECT_EQ(D3D9Api_ColorFillAsync(surface, nullptr, 0xFF00FF00u, 0), 0);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(3, 3)) & 0xFFFFFF, 0x00FF00u);
  // The multisample check posts only for a flag of exactly 1.
  int count = 0, quality = 5;
  EXPECT_EQ(D3D9Api_CheckMultiSampleParamAsync(platform::d3d9::D3DFMT_X8R8G8B8, &count, &quality, 0, 1), -1);
  EXPECT_EQ(quality, 5);
  EXPECT_EQ(D3D9Api_CheckMultiSampleParamAsync(platform::d3d9::D3DFMT_X8R8G8B8, &count, &quality, 0, 2), 0);
  EXPECT_EQ(quality, 0);
  // A count the device cannot sample (none offers more than 16) is refused in strict mode
  // without trying lower ones; otherwise the highest count the device offers is taken, with its
  // one quality level.
  count = 17;
  quality = 3;
  EXPECT_EQ(D3D9Api_CheckMultiSampleParam(platform::d3d9::D3DFMT_X8R8G8B8, &count, &quality, 1), -1);
  EXPECT_EQ(count, 17);
  EXPECT_EQ(quality, 0);
  quality = 3;
  EXPECT_EQ(D3D9Api_CheckMultiSampleParam(platform::d3d9::D3DFMT_X8R8G8B8, &count, &quality, 0), 0);
  EXPECT_EQ(quality, 0);
  platform::d3d9::IDirect3D9* direct3d = GetD3D9ApiState().direct3d;
  const auto offered = [&](int samples) {
    platform::d3d9::DWORD levels = 0;
    return direct3d->CheckDeviceMultiSampleType(0, platform::d3d9::D3DDEVTYPE_HAL, platform::d3d9::D3DFMT_X8R8G8B8, 1,
                                                static_cast<platform::d3d9::D3DMULTISAMPLE_TYPE>(samples),
                                                &levels) == platform::d3d9::S_OK &&
           levels == 1;
  };
  for (int samples = count + 1; samples <= 17; ++samples) EXPECT_FALSE(offered(samples)) << samples;
  if (count != 0) {
    EXPECT_TRUE(offered(count));
  }
}

TEST_F(LlvmpipeTest, TheExRequestMakesTheExDevice) {
  log_folder::LogFolder log;
  StartOnDevice(32, 32, 2);
  EXPECT_NE(GetD3D9ApiState().direct3d_ex, nullptr);
  EXPECT_EQ(D3D9Api_IsDirect3D9Ex(), 1);
  // The frames queued ahead are not bounded here: the latency asked for is refused, not passed
  // off as kept.
  EXPECT_EQ(GetD3D9ApiState().device->SetMaximumFrameLatency(1), platform::d3d9::D3DERR_NOTAVAILABLE);
  EndGraphicsSystem();
  ExpectNothingHeld();
  const std::string text = log.Read();
  EXPECT_NE(text.find("IDirect3D9Ex オブジェクトを取得します.... 成功"), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("IDirect3DDevice9Ex オブジェクトを取得します.... "), std::string::npos);
}

TEST_F(LlvmpipeTest, ALibraryWithoutTheExEntryGivesThePlainObject) {
  log_folder::LogFolder log;
  const platform::d3d9::D3D9Runtime plain{platform::d3d9::OpenGlD3D9Runtime().create9, nullptr, 0};
  platform::d3d9::SetD3D9Runtime(&plain);
  StartOnDevice(32, 32, 2);
  EXPECT_EQ(D3D9Api_IsDirect3D9Ex(), 0);
  const std::string text = log.Read();
  const size_t ex = text.find("IDirect3D9Ex オブジェクトを取得します.... ");
  const size_t plain_line = text.find("IDirect3D9 オブジェクトを取得します.... 成功");
  EXPECT_NE(ex, std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(plain_line, std::string::npos);
  EXPECT_LT(ex, plain_line);
  EXPECT_NE(text.find("IDirect3DDevice9 オブジェクトを取得します"), std::string::npos);
}

TEST_F(LlvmpipeTest, AMinimisedWindowIsNotPresentedAndAStopTwiceReleasesNothingMore) {
  StartOnDevice(32, 32);
  platform::d3d9::LoseD3D9DevicesForTest();
  WindowSystemState& w = GetWindowSystemState();
  w.minimised = 1;
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);  // no present is made, so none fails
  w.minimised = 0;
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), -1);
  EXPECT_EQ(Graphics_D3D9_StopDevice(), 0);
  ExpectNothingHeld();
  EXPECT_EQ(Graphics_D3D9_StopDevice(), 0);
  ExpectNothingHeld();
}

TEST_F(LlvmpipeTest, ALostDeviceIsMadeAgainWithTheScreenAndTheDrawArea) {
  StartOnDevice(64, 48);
  SetDrawAreaRect(8, 4, 40, 30);
  IDirect3DDevice9* first = GetD3D9ApiState().device;
  EXPECT_EQ(Graphics_Platform_CheckDeviceLost(), 0);  // a whole device is kept
  EXPECT_EQ(GetD3D9ApiState().device, first);

  platform::d3d9::LoseD3D9DevicesForTest();
  EXPECT_EQ(D3D9Api_TestCooperativeLevel(), 1);
  EXPECT_EQ(Graphics_Platform_PresentFrame(), -1);  // the lost device's present fails
  ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);
  EXPECT_EQ(D3D9Api_TestCooperativeLevel(), 0);
  EXPECT_EQ(GetD3D9BackendState().device_started, 1);
  const IntRect& area = GetDrawSettings().draw_area;
  EXPECT_EQ(area.left, 8);
  EXPECT_EQ(area.bottom, 30);
  SetBackgroundColor(1, 2, 3, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(20, 20)), 0xFF010203u);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  EndGraphicsSystem();
  ExpectNothingHeld();
}

// The half-pixel test counts a pixel as lit when it is not 0: on a black background the
// device's runs start where the test circle's do (the offset stays -0.5); around the circle on
// any other background both end pixels read lit in both tries, which settles the offset at 0.
// The end offset stays -0.5.
TEST_F(LlvmpipeTest, TheHalfPixelTestCountsEveryColourButZeroAsLit) {
  StartOnDevice(64, 48);
  const D3D9BackendState& b = GetD3D9BackendState();
  SetBackgroundColor(0, 0, 0, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  ASSERT_EQ(Graphics_D3D9_AfterStartDevice(), 0);
  EXPECT_EQ(b.span_start_offset, -0.5f);
  EXPECT_EQ(b.span_end_offset, -0.5f);
  SetBackgroundColor(10, 20, 30, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(5, 16)) & 0xFFFFFFu, 0x0A141Eu);
  ASSERT_EQ(Graphics_D3D9_AfterStartDevice(), 0);
  EXPECT_EQ(b.span_start_offset, 0.0f);
  EXPECT_EQ(b.span_end_offset, -0.5f);
  // The test covers its circle with the background again.
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(16, 16)) & 0xFFFFFFu, 0x0A141Eu);
}

TEST_F(LlvmpipeTest, TheWindowComingBackToTheFrontMakesALostDeviceAgain) {
  StartOnDevice(32, 32);
  InstallGraphicsModule();
  WindowSystemState& w = GetWindowSystemState();
  w.active = 0;
  platform::d3d9::LoseD3D9DevicesForTest();
  ASSERT_EQ(D3D9Api_TestCooperativeLevel(), 1);
  HandleWindowActivation(1, 0, 0);
  EXPECT_EQ(w.active, 1);
  ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);
  EXPECT_EQ(D3D9Api_TestCooperativeLevel(), 0);
  EXPECT_EQ(Graphics_Platform_PresentFrame(), 0);
}

// In full screen with a display-mode change, the window losing the activation releases the
// device with everything on it, and regaining it makes the device again: the screen clears and
// presents as before.
TEST_F(LlvmpipeTest, TheWindowsActivationReleasesTheFullScreenDeviceAndMakesItAgain) {
  StartOnDevice(32, 32);
  WindowSystemState& w = GetWindowSystemState();
  w.window_mode = 0;
  GetScreenModeState().requested_fit = GetScreenModeState().fit_in_force = 1;
  InstallGraphicsModule();
  SetMediaLibraryInitialisedForTest(1);
  w.active = 1;
  ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);
  EXPECT_EQ(HandleWindowActivation(0, 0, 0), 0);
  EXPECT_EQ(D3D9Api_IsDeviceCreated(), 0);
  EXPECT_EQ(GetD3D9BackendState().device_started, 0);
  // A game that runs in the background draws on meanwhile: without the device nothing is drawn or
  // shown, and nothing breaks.
  w.always_run = 1;
  ClearDrawScreen();
  DrawBoxShape(1, 1, 8, 8, 0xFFFFFF, 1);
  Graphics_Platform_PresentFrame();
  w.always_run = 0;
  EXPECT_EQ(D3D9Api_IsDeviceCreated(), 0);
  EXPECT_EQ(HandleWindowActivation(1, 0, 0), 0);
  EXPECT_EQ(w.active, 1);
  ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);
  EXPECT_EQ(GetD3D9BackendState().device_started, 1);
  SetBackgroundColor(10, 20, 30, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(5, 5)) & 0xFFFFFFu, 0x0A141Eu);
  EXPECT_EQ(Graphics_Platform_PresentFrame(), 0);
  SetMediaLibraryInitialisedForTest(0);
  GetGraphicsModule() = GraphicsModule{};
  w.window_mode = 1;
  GetScreenModeState().requested_fit = GetScreenModeState().fit_in_force = 0;
  EndGraphicsSystem();
  ExpectNothingHeld();
}

// The full-brightness volume is made with a device whose shaders are usable, made again with
// the device after a loss, and given back at the end.
TEST_F(LlvmpipeTest, TheFullBrightnessVolumeComesWithEachDevice) {
  log_folder::LogFolder log;
  StartOnDevice(64, 48);
  ASSERT_NE(GetD3D9BackendState().shaders_usable, 0);
  platform::d3d9::D3DVOLUME_DESC desc{};
  ASSERT_NE(GetD3D9BackendState().max_brightness_volume, nullptr);
  ASSERT_EQ(GetD3D9BackendState().max_brightness_volume->GetLevelDesc(0, &desc), platform::d3d9::S_OK);
  EXPECT_EQ(desc.pool, platform::d3d9::D3DPOOL_DEFAULT);
  platform::d3d9::LoseD3D9DevicesForTest();
  ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);
  EXPECT_NE(GetD3D9BackendState().max_brightness_volume, nullptr);
  EndGraphicsSystem();
  ExpectNothingHeld();
  EXPECT_EQ(log.Read().find("ボリュームテクスチャ"), std::string::npos);
}

TEST_F(LlvmpipeTest, ARestoreThatCannotMakeTheDeviceIsReportedAndHoldsNothing) {
  log_folder::LogFolder log;
  StartOnDevice(64, 48);
  platform::d3d9::LoseD3D9DevicesForTest();
  platform::d3d9::FailD3D9CreationForTest(1);  // the Direct3D object of the new start
  EXPECT_EQ(Graphics_Platform_CheckDeviceLost(), -1);
  EXPECT_EQ(D3D9Api_IsDeviceCreated(), 0);
  EXPECT_EQ(GetD3D9BackendState().device_started, 0);
  ExpectNothingHeld();
  // Without a device every operation returns at once.
  EXPECT_EQ(Graphics_D3D9_ClearDrawScreen(nullptr), 0);
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), -1);
  EXPECT_EQ(Graphics_D3D9_GetPixel(0, 0), -1);
  // A later check makes it again.
  platform::d3d9::FailD3D9CreationForTest(0);
  EXPECT_EQ(Graphics_D3D9_RestoreGraphicsSystem(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(D3D9Api_IsDeviceCreated(), 1);
  EndGraphicsSystem();
  ExpectNothingHeld();
  // The log names the step that failed, the Direct3D object, and no device creation that never
  // ran.
  const std::string text = log.Read();
  EXPECT_NE(text.find("IDirect3D9 オブジェクトの取得に失敗しました\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Direct3DDevice9 の作成に失敗しました"), std::string::npos) << text;
}

// A restore whose new device cannot be made leaves in the log one report a failed attempt, each
// after the attempt's own line, and none besides.
TEST_F(LlvmpipeTest, ARestoreWhoseDeviceCreationFailsLogsOneReportEachAttempt) {
  StartOnDevice(63, 47);
  log_folder::LogFolder log;
  platform::d3d9::LoseD3D9DevicesForTest();
  platform::d3d9::FailD3D9CreationsFromForTest(2);  // the Direct3D object is made, no device
  EXPECT_EQ(Graphics_Platform_CheckDeviceLost(), -1);
  EXPECT_EQ(D3D9Api_IsDeviceCreated(), 0);
  platform::d3d9::FailD3D9CreationForTest(0);
  const std::string text = log.Read();
  const std::string attempt = "IDirect3DDevice9 オブジェクトを取得します.... ";
  const std::string failed = "Direct3DDevice9 の作成に失敗しました\r\n";
  const auto count = [&text](const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  };
  EXPECT_GE(count(attempt + failed), 1) << text;
  EXPECT_EQ(count(failed), count(attempt + failed)) << text;
  EXPECT_EQ(Graphics_D3D9_RestoreGraphicsSystem(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(D3D9Api_IsDeviceCreated(), 1);
  EndGraphicsSystem();
  ExpectNothingHeld();
}

TEST_F(LlvmpipeTest, AStartFailingAtAnyCreationHoldsNothingAndDrawsInSoftware) {
  OpenWindow(64, 48);
  int failed_starts = 0, depth_failures = 0;
  for (int n = 1; n <= 40; ++n) {
    log_folder::LogFolder log;
    platform::d3d9::FailD3D9CreationForTest(n);
    ASSERT_EQ(Start(64, 48), 0) << n;
    if (GetGraphicsApiType() == kGraphicsApiSoftware) {
      ++failed_starts;
      ExpectNothingHeld();
      if (log.Read().find("Ｚバッファの作成に失敗しました") != std::string::npos) ++depth_failures;
    } else {
      EXPECT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9) << n;
    }
    EndGraphicsSystem();
    ExpectNothingHeld();
    ResetGraphicsGlobals();
    if (n > 1 && platform::d3d9::D3D9CreationsForTest() < n) break;  // past the last creation
  }
  // The Direct3D object and the depth surface fail the start; a device that cannot be made is
  // made again with other settings, and the back-buffer lock test goes on without its surfaces.
  EXPECT_EQ(failed_starts, 2);
  EXPECT_EQ(depth_failures, 1);
}

TEST_F(LlvmpipeTest, WithoutOpenGl33TheLibraryIsMissingAndTheGameDrawsInSoftware) {
  log_folder::LogFolder log;
  OpenWindow(32, 32);
  platform::gl::SetContextsRefusedForTest(1);
  ASSERT_EQ(Start(32, 32), 0);
  EXPECT_EQ(GetGraphicsApiType(), kGraphicsApiSoftware);
  ExpectNothingHeld();
  EXPECT_NE(log.Read().find("d3d9.dll の読み込みに失敗しました"), std::string::npos);
}

}  // namespace
}  // namespace d3d9_test
