// Putting a finished frame on the screen, and the sub back buffer the screen is drawn into.
#include <algorithm>
#include <iterator>

#include "media/core/log.h"
#include "media/core/win_api_table.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_present.h"
#include "media/image/base_image.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/d3d9/d3d9_runtime.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_present_detail {

// Ends a frame on Direct3D 9 by moving the drawn screen from the sub surface to the back buffer
// and presenting it. Graphics_D3D9_PresentFrame first makes sure the sub back buffer exists,
// except in full screen with fit 2, and D3D9Api_PresentFrame then closes the scene, works out the
// rectangles, copies and presents. A layered window leaves that path before the copy, and full
// screen with a fit other than 2 copies through D3D9Api_PresentThroughScreenCopy. The steps share
// D3D9BackendState: scene_open must match the device's scene, and sub_surface, back_buffer and
// bound_target say where drawing goes.
bool FullScreen() { return GetWindowModeFlag() != 1 && GetFullScreenFitModeInUse() != 0; }

// Doubles from 1 until n is reached: 640 gives 1024, 512 stays 512, and 1 or less gives 1. The
// bound at 1 << 30 keeps the shift inside an int.
int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

// Pending drawing is flushed first, so that it still falls inside the scene. The flag is cleared
// even without a device; a stale one would end a scene that the next device never began.
void EndSceneIfOpen() {
  D3D9BackendState& b = GetD3D9BackendState();
  FlushPendingDrawing();
  if (b.scene_open != 0 && D3D9Api_IsDeviceCreated() != 0) D3D9Api_EndScene();
  b.scene_open = 0;
}

// The present of a per-pixel transparent (layered) window: the back screen, locked whole for
// reading, goes to the window instead of through the swap chain; the draw target (with its face
// and mip level) is put back after. The change of draw target
// flips when it leaves the front screen; that flip, arriving here again, returns at once.
int g_handing_over = 0;
int PresentToLayeredWindow(int screen_width, int screen_height) {
  if (g_handing_over != 0) return 0;
  g_handing_over = 1;
  if (IsWaitVSyncOnFlip() != 0) DDraw7Api_WaitVSync();
  const DrawSettings& settings = GetDrawSettings();
  // Read before the switch to the back screen, so that the restore below puts back what the caller
  // had.
  const int target = GetDrawTargetScreen(), surface = settings.target_surface, mip = settings.target_mip;
  SetDrawTargetScreen(kDrawScreenBack);
  const IntRect whole{0, 0, screen_width, screen_height};
  BASEIMAGE image{};
  int result = -1;
  // A failed lock leaves the result at -1, but the draw target is still restored.
  if (LockDrawTargetImage(&whole, &image) == 0) {
    UpdateTransparentWindowFromBackBuffer(&image);
    UnlockDrawTargetImage();
    result = 0;
  }
  // The guard is still set during the restore, so a flip caused by this change of target also
  // returns at once.
  SetRenderTargetSlot(0, target, surface, mip);
  g_handing_over = 0;
  return result;
}

}  // namespace d3d9_present_detail

using namespace d3d9_present_detail;

// Where the screen lands in the client area. The start is the mode size times the scale, cut to
// whole pixels: 640 x 480 at 1.5 gives 960 x 720. Automatic fit replaces that rectangle, and a
// toolbar then replaces its top and bottom alone, so the horizontal placement of the fit is kept.
RECT PresentDestinationRect(int screen_width, int screen_height, int mode_width, int mode_height, double scale_x,
                            double scale_y, bool auto_fit, const RECT& client, int toolbar_height,
                            bool bottom_aligned) {
  const auto height = static_cast<int32_t>(mode_height * scale_y);
  RECT d{0, 0, static_cast<int32_t>(mode_width * scale_x), height};
  if (auto_fit) {
    // The fit is computed for the client's size alone, so the client's origin is added to its
    // answer.
    const WindowRectangle r = FitScreenInClient(screen_width, screen_height, mode_width, mode_height, scale_x,
                                                scale_y, client.right - client.left, client.bottom - client.top);
    d = {client.left + r.left, client.top + r.top, client.left + r.right, client.top + r.bottom};
  }
  if (toolbar_height > 0) {
    // With a height of 720, a toolbar of 30 and a client 800 high, bottom alignment gives 80 to
    // 800, otherwise the picture runs from 30 to 750. Both use the scaled mode height, not the
    // fitted one.
    if (bottom_aligned) {
      d.bottom = client.bottom - client.top;
      d.top = d.bottom - height;
    } else {
      d.top = toolbar_height;
      d.bottom = d.top + height;
    }
  }
  return d;
}

int Graphics_D3D9_PresentFrame() {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  // The result is not needed: when there is no sub surface, the present skips the copy and shows
  // the back buffer as it is.
  if (!(GetWindowModeFlag() != 1 && GetFullScreenFitModeInUse() == 2)) Graphics_D3D9_SetupSubBackBuffer();
  return D3D9Api_PresentFrame();
}

// Fills the parts of the client area that the picture does not cover. A trigger arms a counter of
// 3, so the bands are painted on three presents in a row and then left alone until the next
// trigger.
void PaintPresentMargins(const RECT& destination) {
  D3D9BackendState& b = GetD3D9BackendState();
  WindowSystemState& w = GetWindowSystemState();
  if (w.margin_repaint_trigger != 0) {
    w.margin_repaint_trigger = 0;
    b.margin_repaints = 3;
  }
  if (b.margin_repaints == 0) return;
  // Counted before the window is asked for its rectangle, so a failed query uses up one of the
  // three paints too.
  --b.margin_repaints;
  const uintptr_t window = GetTargetWindowHandle();
  platform::ScreenRect client_rect{};
  if (platform::GetWindowClientRect(window, &client_rect) != 0) return;
  const RECT client{0, 0, client_rect.right - client_rect.left, client_rect.bottom - client_rect.top};
  const RECT& d = destination;
  if (client.left == d.left && client.top == d.top && client.right == d.right && client.bottom == d.bottom) return;
  const DrawSettings& settings = GetDrawSettings();
  const bool coloured = settings.background_set == 1;
  // Black unless a background colour has been set.
  const auto channel = [&](int i) { return static_cast<uint8_t>(coloured ? settings.background[i] : 0); };
  const auto paint = [&](const RECT& band) {
    platform::d3d9::FillPresentWindowRect(window, band, channel(0), channel(1), channel(2));
  };
  // The top and bottom bands take the full client width, the side bands just the height between
  // them, so no pixel is filled twice. A picture at 80 to 720 in a client 800 wide and equally
  // high gets two side bands of 80.
  if (d.top != client.top) paint({client.left, client.top, client.right, d.top});
  if (d.bottom != client.bottom) paint({client.left, d.bottom, client.right, client.bottom});
  if (d.left != client.left) paint({client.left, d.top, d.left, d.bottom});
  if (d.right != client.right) paint({d.right, d.top, client.right, d.bottom});
}

int D3D9Api_PresentFrame() {
  EnsureWinApiTable();
  D3D9BackendState& b = GetD3D9BackendState();
  const D3D9ApiState& api = GetD3D9ApiState();
  const GraphicsSystemState& g = GetGraphicsSystemState();
  const WindowSystemState& w = GetWindowSystemState();
  const bool window_mode = GetWindowModeFlag() == 1;
  const int fit = GetFullScreenFitModeInUse();
  RECT source{0, 0, g.screen_width, g.screen_height};
  RECT destination{};
  const bool auto_fit = window_mode && IsAutomaticFitWindow() != 0;
  double sx = 1.0, sy = 1.0;
  // In this case the scale stays at 1.0 and the rectangles are not passed to Present; the
  // placement is made by the copy into the back buffer.
  if (!window_mode && fit != 0) {
    destination = source;
  } else {
    GetWindowScaleRate(&sx, &sy);
    int mw = 0, mh = 0;
    GetScreenModeSize(&mw, &mh);
    const RECT client{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
    destination = PresentDestinationRect(g.screen_width, g.screen_height, mw, mh, sx, sy, auto_fit, client,
                                         GetToolbarWindowHeight(), w.resize_allowed != 0 && w.keep_client_size == 0);
  }
  // Queued drawing has to reach the sub surface before it is copied, and Direct3D 9 wants the
  // scene ended before Present.
  EndSceneIfOpen();
  if (w.per_pixel_transparent != 0) return PresentToLayeredWindow(g.screen_width, g.screen_height);
  // The 320 x 240 screen shown at 640 x 480.
  if (GetScreenModeState().half_resolution != 0 && (window_mode || fit == 0)) {
    // Replaces whatever rectangle was chosen above, fitted or not. At a scale of 2 the 320 x 240
    // source fills 1280 x 960.
    destination = {0, 0, static_cast<int32_t>(sx * 640), static_cast<int32_t>(sy * 480)};
    source = {0, 0, 320, 240};
  }
  if (b.sub_surface != nullptr && b.back_buffer != nullptr) {
    const RECT whole{0, 0, g.screen_width, g.screen_height};
    // These two cases copy without placing the picture: the null destination is the whole back
    // buffer, and in a window the scaling is left to Present. The other full-screen fits are
    // scaled and placed by the screen copy.
    if (window_mode || fit == 2) {
      const HRESULT hr = D3D9Api_StretchRect(b.sub_surface, &whole, b.back_buffer, nullptr, D3DTEXF_NONE);
      if (hr != S_OK) {
        LogFormatUtf16(window_mode ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                   : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                       static_cast<uint32_t>(hr));
        return -1;
      }
    } else if (D3D9Api_PresentThroughScreenCopy(whole) < 0) {
      LogAddUtf16Text(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
      return -1;
    }
  }
  // Without a swap chain the frame still counts as done, and so does a frame of a minimised
  // window, which skips Present below.
  if (api.swap_chain == nullptr) return 0;
  if (w.minimised == 0) {
    // The stretch onto the window is smoothed as the screen's scaling asks, as the other paths
    // smooth it.
    SetPresentStretchFilter(GetScreenModeState().scaling_mode == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    // A window passes both rectangles and lets Present stretch. Full screen shows the whole back
    // buffer, where the picture already lies in its place.
    if (window_mode) {
      if (api.swap_chain->Present(&source, &destination, GetTargetWindowHandle(), nullptr, 0) != S_OK) return -1;
      // Painted after Present, which writes the destination rectangle and leaves the bands around
      // it untouched.
      if (auto_fit && GetToolbarWindowHeight() == 0) PaintPresentMargins(destination);
    } else if (api.swap_chain->Present(nullptr, nullptr, GetTargetWindowHandle(), nullptr, 0) != S_OK) {
      return -1;
    }
  }
  // A minimised window made no Present that could wait for the display, so a program that keeps
  // running waits here.
  if (GetAlwaysRunFlag() != 0 && IsWaitVSyncOnFlip() != 0 && w.minimised != 0) DDraw7Api_WaitVSync();
  return 0;
}

// Scales the sub back buffer into the full-screen output rectangle, by StretchRect or by a
// textured quad. The output fields are valid once ComputeFullScreenOutputRect has run, so it comes
// before they are read. Returns 0, or -1 when the copy or the draw failed.
int D3D9Api_PresentThroughScreenCopy(const RECT& source) {
  D3D9BackendState& b = GetD3D9BackendState();
  ComputeFullScreenOutputRect();
  const ScreenModeState& m = GetScreenModeState();
  const RECT output{m.output_left, m.output_top, m.output_right, m.output_bottom};
  // By nearest texels the copy is a point-filtered StretchRect, texture or not: the device counts
  // each pixel's texel in whole numbers there, as every other window picture is stretched, where
  // a quad's interpolated coordinates break ties at scales that are not whole their own way.
  if (b.sub_texture == nullptr || m.scaling_mode == 1) {
    // Linear filtering is asked for just where the device reports it for StretchRect; otherwise
    // the copy falls back to nearest texels.
    const uint32_t filter = m.scaling_mode == 1 ? D3DTEXF_POINT
                            : (b.device_caps.stretch_rect_filter_caps & D3DPTFILTERCAPS_MAGFLINEAR) != 0
                                ? D3DTEXF_LINEAR
                                : D3DTEXF_POINT;
    const HRESULT hr = D3D9Api_StretchRect(b.sub_surface, &source, b.back_buffer, &output, filter);
    if (hr != S_OK) {
      LogFormatUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<uint32_t>(hr));
      return -1;
    }
    return 0;
  }
  // The sub back buffer's texture as one quad over the output rectangle, drawn into the back
  // buffer alone: the further targets a shader draw left bound are let go for the copy.
  D3D9StateCache& mirror = GetD3D9StateCache();
  // Taken before the back buffer is bound, since the binding changes what these hold.
  IDirect3DSurface9* saved_target = b.bound_target;
  IDirect3DSurface9* saved_targets[8];
  std::copy(std::begin(mirror.render_targets), std::end(mirror.render_targets), saved_targets);
  const D3DVIEWPORT9 saved_viewport = mirror.viewport;
  D3D9BindRenderTarget(b.back_buffer);
  for (int i = 1; i < 8; ++i) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, i);
  // The flag is set when BeginScene succeeds, so that EndScene below is paired with a real begin.
  if (b.scene_open == 0 && D3D9Api_BeginScene() == S_OK) b.scene_open = 1;
  const uint32_t filter = m.scaling_mode == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  // Sent to the device while the mirror keeps its old values; the end of the copy reads them from
  // there to undo this.
  D3D9Api_SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  D3D9Api_SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  // The edges of the screen are not mixed with the opposite edges.
  D3D9Api_SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  D3D9Api_SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  D3D9Api_SetRenderState(D3DRS_ZENABLE, 0);
  // The quad is drawn by the fixed stages alone: a shader of the last draw (an inverting blend's,
  // say) would otherwise colour every pixel of the screen.
  Graphics_D3D9_StateCache_SetVertexShader(nullptr, 0);
  Graphics_D3D9_StateCache_SetPixelShader(nullptr, 0);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
  D3D9Api_SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  D3D9Api_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  D3D9Api_SetTexture(0, b.sub_texture);
  // Stage 0 passes the texture's colour through unchanged and stage 1 ends the chain. The alpha
  // has no effect, since alpha test and blending are off.
  D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  D3D9Api_SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  D3D9Api_SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // Through the mirror: a vertex declaration the last draw bound is let go there too, so that the
  // draw that binds it next sends it again.
  Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // The layout must follow the FVF set above: position with rhw, colour, one pair of texture
  // coordinates, 28 bytes in all.
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
  };
  // Direct3D 9 puts pixel centres on whole coordinates, so the quad is moved by half a pixel to
  // line texels up with pixels: 0 to 1920 becomes -0.5 to 1919.5.
  const float l = static_cast<float>(output.left) - 0.5f, t = static_cast<float>(output.top) - 0.5f;
  const float r = static_cast<float>(output.right) - 0.5f, bt = static_cast<float>(output.bottom) - 0.5f;
  // Divided by the texture's size, which can be larger than the screen: 640 in a 1024 texture ends
  // at 0.625.
  const float u0 = static_cast<float>(source.left) / static_cast<float>(b.sub_width);
  const float v0 = static_cast<float>(source.top) / static_cast<float>(b.sub_height);
  const float u1 = static_cast<float>(source.right) / static_cast<float>(b.sub_width);
  const float v1 = static_cast<float>(source.bottom) / static_cast<float>(b.sub_height);
  const Vertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFFu, u0, v0},
                          {r, t, 0, 1, 0xFFFFFFFFu, u1, v0},
                          {l, bt, 0, 1, 0xFFFFFFFFu, u0, v1},
                          {r, bt, 0, 1, 0xFFFFFFFFu, u1, v1}};
  const HRESULT hr = D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  // Let go before the targets are restored, because the same texture's surface may become the
  // render target again.
  D3D9Api_SetTexture(0, nullptr);
  if (b.scene_open != 0) D3D9Api_EndScene();
  b.scene_open = 0;
  // What the copy changed goes back to what the state mirror holds.
  D3D9Api_SetSamplerState(0, D3DSAMP_MAGFILTER, static_cast<uint32_t>(mirror.mag_filter[0]));
  D3D9Api_SetSamplerState(0, D3DSAMP_MINFILTER, static_cast<uint32_t>(mirror.min_filter[0]));
  D3D9Api_SetSamplerState(0, D3DSAMP_ADDRESSU, static_cast<uint32_t>(mirror.address_u[0]));
  D3D9Api_SetSamplerState(0, D3DSAMP_ADDRESSV, static_cast<uint32_t>(mirror.address_v[0]));
  D3D9Api_SetRenderState(D3DRS_ZENABLE, mirror.z_enable == 1 ? 1 : 0);
  D3D9ReapplyBlendRecord();
  // The targets and the viewport the copy found; the viewport is sent whatever the mirror holds.
  if (saved_targets[0] != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(saved_targets[0], 0);
  b.bound_target = saved_target;
  for (int i = 1; i < 8; ++i) Graphics_D3D9_StateCache_SetRenderTarget(saved_targets[i], i);
  // The viewport comes after the targets, as Direct3D 9 resets it when target 0 is set.
  const int reapply = mirror.reapply;
  mirror.reapply = 1;
  Graphics_D3D9_StateCache_SetViewport(saved_viewport);
  mirror.reapply = reapply;
  return hr == S_OK ? 0 : -1;
}

// Creates the surface that drawing goes to and makes it the target; returns 0 at once when it
// exists. A texture is preferred, as the screen copy can draw it as a quad. With multisampling, or
// when the texture cannot be made, a plain render target is used and the copy goes by StretchRect.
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
      // The size of the texture, not of the screen, since the quad's coordinates are divided by
      // it.
      b.sub_width = width;
      b.sub_height = height;
      if (D3D9Api_GetSurfaceLevel(b.sub_texture, 0, &b.sub_surface) != S_OK) {
        b.sub_surface = nullptr;
        // The texture goes too, so that the next call starts again from nothing.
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
  // What was already drawn to the back buffer is carried over before that buffer is blackened; the
  // other order would lose it.
  D3D9Api_StretchRect(b.back_buffer, nullptr, b.sub_surface, &screen_rect, D3DTEXF_NONE);
  D3D9Api_ColorFill(b.back_buffer, nullptr, 0);
  D3D9BindRenderTarget(b.sub_surface);
  return 0;
}

// The argument is ignored, and 0 is returned even when the setup fails.
int Graphics_D3D9_EnsureSubBackBuffer(int) {
  if (FullScreen()) Graphics_D3D9_SetupSubBackBuffer();
  return 0;
}

// Without a device this does nothing and still returns 0.
int Graphics_D3D9_SetDialogBoxMode(int enable) {
  if (D3D9Api_IsDeviceCreated() == 0) return 0;
  EndSceneIfOpen();
  D3D9Api_SetDialogBoxMode(enable);
  return 0;
}

}  // namespace ZiDiv
