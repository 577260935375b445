// Putting a finished frame on the screen, and the sub back buffer the screen is drawn into.
#include "media/core/log.h"
#include "media/d3d9/d3d9_device.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_mode.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_present_detail {

bool FullScreen() { return GetWindowModeFlag() != 1 && GetFullScreenFitModeInUse() != 0; }

int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

void EndSceneIfOpen() {
  D3D9BackendState& b = GetD3D9BackendState();
  FlushPendingDrawing();
  if (b.scene_open != 0 && D3D9Api_IsDeviceCreated() != 0) D3D9Api_EndScene();
  b.scene_open = 0;
}

}  // namespace d3d9_present_detail

using namespace d3d9_present_detail;

RECT PresentDestinationRect(int screen_width, int screen_height, int mode_width, int mode_height, double scale_x,
                            double scale_y, bool auto_fit, const RECT& client) {
  if (!auto_fit)
    return {0, 0, static_cast<int32_t>(mode_width * scale_x), static_cast<int32_t>(mode_height * scale_y)};
  RECT r{};
  r.left = (client.right - static_cast<int32_t>(screen_width * scale_x) - client.left) / 2;
  r.top = (client.bottom - static_cast<int32_t>(screen_height * scale_y) - client.top) / 2;
  r.right = r.left + static_cast<int32_t>(mode_width * scale_x);
  r.bottom = r.top + static_cast<int32_t>(mode_height * scale_y);
  auto snap = [](int32_t& edge, int32_t client_edge) {
    if (edge - client_edge <= 1 && client_edge - edge <= 1) edge = client_edge;
  };
  snap(r.left, client.left);
  snap(r.top, client.top);
  snap(r.right, client.right);
  snap(r.bottom, client.bottom);
  return r;
}

int Graphics_D3D9_PresentFrame() {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (!(GetWindowModeFlag() != 1 && GetFullScreenFitModeInUse() == 2)) Graphics_D3D9_SetupSubBackBuffer();
  return D3D9Api_PresentFrame();
}

int D3D9Api_PresentFrame() {
  D3D9BackendState& b = GetD3D9BackendState();
  const D3D9ApiState& api = GetD3D9ApiState();
  const GraphicsSystemState& g = GetGraphicsSystemState();
  const WindowSystemState& w = GetWindowSystemState();
  RECT source{0, 0, g.screen_width, g.screen_height};
  RECT destination{};
  const bool full_screen = FullScreen();
  const bool auto_fit = w.maximised != 0 && w.resize_allowed != 0 && w.keep_client_size == 0;
  if (full_screen) {
    destination = source;
  } else {
    double sx = 1.0, sy = 1.0;
    GetWindowScaleRate(&sx, &sy);
    int mw = 0, mh = 0;
    GetScreenModeSize(&mw, &mh);
    const RECT client{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
    destination = PresentDestinationRect(g.screen_width, g.screen_height, mw, mh, sx, sy, auto_fit, client);
    if (GetScreenModeState().half_resolution != 0) {
      destination = {0, 0, static_cast<int32_t>(sx * 640), static_cast<int32_t>(sy * 480)};
      source = {0, 0, 320, 240};
    }
  }
  EndSceneIfOpen();
  if (b.sub_surface != nullptr && b.back_buffer != nullptr) {
    const RECT whole{0, 0, g.screen_width, g.screen_height};
    if (!full_screen || GetFullScreenFitModeInUse() == 2) {
      const HRESULT hr = D3D9Api_StretchRect(b.sub_surface, &whole, b.back_buffer, nullptr, D3DTEXF_NONE);
      if (hr != S_OK) {
        LogFormatUtf16(GetWindowModeFlag() == 1 ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                                : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                       static_cast<uint32_t>(hr));
        return -1;
      }
    } else if (D3D9Api_PresentThroughScreenCopy(whole) < 0) {
      LogAddUtf16Text(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
      return -1;
    }
  }
  if (api.swap_chain == nullptr) return 0;
  if (w.minimised == 0) {
    const HRESULT hr = full_screen ? api.swap_chain->Present(nullptr, nullptr, GetTargetWindowHandle(), nullptr, 0)
                                   : api.swap_chain->Present(&source, &destination, GetTargetWindowHandle(), nullptr, 0);
    if (hr != S_OK) return -1;
  }
  return 0;
}

int D3D9Api_PresentThroughScreenCopy(const RECT& source) {
  D3D9BackendState& b = GetD3D9BackendState();
  ComputeFullScreenOutputRect();
  const ScreenModeState& m = GetScreenModeState();
  const RECT output{m.output_left, m.output_top, m.output_right, m.output_bottom};
  // The textured-quad copy waits for the draw layers; the filtered copy serves every case.
  const uint32_t filter = m.scaling_mode == 1 ? D3DTEXF_POINT
                          : (b.device_caps.stretch_rect_filter_caps & D3DPTFILTERCAPS_MAGFLINEAR) != 0 ? D3DTEXF_LINEAR
                                                                                                      : D3DTEXF_POINT;
  const HRESULT hr = D3D9Api_StretchRect(b.sub_surface, &source, b.back_buffer, &output, filter);
  if (hr != S_OK) {
    LogFormatUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<uint32_t>(hr));
    return -1;
  }
  return 0;
}

int Graphics_D3D9_SetupSubBackBuffer() {
  D3D9BackendState& b = GetD3D9BackendState();
  const GraphicsSystemState& g = GetGraphicsSystemState();
  if (b.sub_surface != nullptr) return 0;
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  EndSceneIfOpen();
  D3D9ReleaseAndClear(b.sub_texture);
  if (g.screen_multisample_count == 0) {
    int width = g.screen_width, height = g.screen_height;
    if (g.power_of_two_required != 0) {
      width = PowerOfTwoAtLeast(width);
      height = PowerOfTwoAtLeast(height);
    }
    if (D3D9Api_CreateTextureAsync(width, height, 1, D3DUSAGE_RENDERTARGET, b.screen_format, D3DPOOL_DEFAULT,
                                   &b.sub_texture, nullptr, 0) != S_OK) {
      b.sub_texture = nullptr;
      LogFormatUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                     static_cast<int>(b.screen_format), width, height);
    } else {
      b.sub_width = width;
      b.sub_height = height;
      if (D3D9Api_GetSurfaceLevel(b.sub_texture, 0, &b.sub_surface) != S_OK) {
        b.sub_surface = nullptr;
        D3D9ReleaseAndClear(b.sub_texture);
        LogAddUtf16Text(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
      }
    }
  }
  if (b.sub_surface == nullptr) {
    if (D3D9Api_CreateRenderTarget(g.screen_width, g.screen_height, b.screen_format,
                                   static_cast<uint32_t>(g.screen_multisample_count),
                                   static_cast<uint32_t>(g.screen_multisample_quality), 0, &b.sub_surface,
                                   nullptr) != S_OK) {
      b.sub_surface = nullptr;
      LogAddUtf16Text(u"サブバックバッファの作成に失敗しました\n");
      return -1;
    }
    b.sub_width = g.screen_width;
    b.sub_height = g.screen_height;
  }
  const RECT screen_rect{0, 0, g.screen_width, g.screen_height};
  D3D9Api_StretchRect(b.back_buffer, nullptr, b.sub_surface, &screen_rect, D3DTEXF_NONE);
  D3D9Api_ColorFill(b.back_buffer, nullptr, 0);
  D3D9BindRenderTarget(b.sub_surface);
  return 0;
}

int Graphics_D3D9_EnsureSubBackBuffer(int) {
  if (FullScreen()) Graphics_D3D9_SetupSubBackBuffer();
  return 0;
}

int Graphics_D3D9_SetDialogBoxMode(int enable) {
  if (D3D9Api_IsDeviceCreated() == 0) return 0;
  EndSceneIfOpen();
  D3D9Api_SetDialogBoxMode(enable);
  return 0;
}

}  // namespace ZiDiv
