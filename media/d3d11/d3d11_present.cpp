// The present: the sub back buffer scaled into the swap chain's back buffer, then shown.
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_present.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_present_detail {

// Where the sub back buffer goes in the back buffer, and which part of it.
void PresentRects(int back_width, int back_height, D3D11CopyRect* source, D3D11CopyRect* destination) {
  // Starts from the whole screen as source, picks a destination by window mode and fit, and at the
  // end clips the destination's right and bottom edges to the back buffer.
  const GraphicsSystemState& g = GetGraphicsSystemState();
  const ScreenModeState& m = GetScreenModeState();
  const WindowSystemState& w = GetWindowSystemState();
  *source = {0, 0, g.screen_width, g.screen_height};
  // This fit copies the screen one to one at the top left, without scaling; the other fullscreen
  // fits take the rectangle that ComputeFullScreenOutputRect has just worked out.
  if (w.window_mode == 0 && m.fit_in_force == kFitMultiple) {
    *destination = {0, 0, g.screen_width, g.screen_height};
  } else if (w.window_mode == 0) {
    ComputeFullScreenOutputRect();
    *destination = {m.output_left, m.output_top, m.output_right, m.output_bottom};
  } else {
    double sx = 1, sy = 1;
    GetWindowScaleRate(&sx, &sy);
    if (m.half_resolution != 0) {
      *source = {0, 0, 320, 240};
      *destination = {0, 0, static_cast<int>(640 * sx), static_cast<int>(480 * sy)};
    } else {
      const int scaled_width = static_cast<int>(g.screen_width * sx);
      const int scaled_height = static_cast<int>(g.screen_height * sy);
      // The window's sizing switch is its kept client size: a maximised window that keeps none
      // letterboxes the screen, centred in the client area as every path places it.
      const bool sizing_switch = w.keep_client_size != 0;
      if (IsAutomaticFitWindow() != 0) {
        const WindowRectangle r =
            FitScreenInClient(g.screen_width, g.screen_height, m.mode_width, m.mode_height, sx, sy,
                              w.client.right - w.client.left, w.client.bottom - w.client.top);
        *destination = {r.left, r.top, r.right, r.bottom};
      } else {
        *destination = {0, 0, scaled_width, scaled_height};
      }
      const int toolbar = GetToolbarWindowHeight();
      if (toolbar > 0) {
        // A toolbar replaces only the top and bottom; left and right stay as chosen above. Without
        // a kept client size the picture sits on the client's lower edge: with a client height of
        // 520 and a scaled height of 480 it runs from 40 to 520. Otherwise it starts right below
        // the toolbar.
        if (!sizing_switch) {
          destination->bottom = w.client.bottom - w.client.top;
          destination->top = destination->bottom - scaled_height;
        } else {
          destination->top = toolbar;
          destination->bottom = destination->top + scaled_height;
        }
      }
    }
  }
  // Clip to the back buffer; the source shrinks in proportion (in unsigned arithmetic).
  if (destination->right > back_width) {
    // For a destination 800 wide, a back buffer of 640 and a source of 640, 160 is over; 160 * 640
    // / 800 = 128 comes off the source, leaving 512 for 640 pixels, the same scale as before. The
    // divisor is larger than the back buffer's width, so it is not zero. Height works alike.
    const uint32_t over = static_cast<uint32_t>(destination->right - back_width);
    source->right -= static_cast<int>(over * static_cast<uint32_t>(source->right) /
                                      static_cast<uint32_t>(destination->right));
    destination->right = back_width;
  }
  if (destination->bottom > back_height) {
    const uint32_t over = static_cast<uint32_t>(destination->bottom - back_height);
    source->bottom -= static_cast<int>(over * static_cast<uint32_t>(source->bottom) /
                                       static_cast<uint32_t>(destination->bottom));
    destination->bottom = back_height;
  }
}

}  // namespace d3d11_present_detail

using namespace d3d11_present_detail;

int Graphics_D3D11_PresentFrame() {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  const WindowSystemState& w = GetWindowSystemState();
  // An inactive window that shows its inactive image keeps it: nothing is presented over it.
  if (w.active == 0 && w.inactive_image != 0 && w.inactive_image_drawing == 0) return 0;
  const ScreenModeState& m = GetScreenModeState();
  D3D11OutputWindows& outputs = GetD3D11OutputWindows();
  D3D11ScreenResources& screen = GetD3D11ScreenResources();
  // In fullscreen with the multiple fit no sub back buffer is asked for here. If none exists, the
  // copy below is skipped and the back buffer is shown as it stands.
  if (w.window_mode != 0 || m.fit_in_force != kFitMultiple) Graphics_D3D11_SetupSubBackBuffer();
  // Drawing still held in the batch must reach its target before that target is copied.
  FlushPendingDrawing();
  D3D11OutputWindow& record = outputs.records[outputs.current];
  if (platform::IsWindowAlive(record.window) == 0) return 0;
  int width, height;
  // Record 0 uses the client rectangle kept in the window state; for the others the system is
  // asked each frame.
  if (outputs.current == 0) {
    width = w.client.right - w.client.left;
    height = w.client.bottom - w.client.top;
  } else {
    platform::ScreenRect client{};
    platform::GetWindowClientRect(record.window, &client);
    width = client.right - client.left;
    height = client.bottom - client.top;
  }
  // A side of 0 leaves the buffers at their old size.
  if (width != 0 && height != 0 &&
      (static_cast<uint32_t>(width) != record.back_buffer_desc.width ||
       static_cast<uint32_t>(height) != record.back_buffer_desc.height)) {
    // Must come before the resize: if the sub back buffer does not exist yet, making it copies
    // record 0's back buffer, whose contents the resize would throw away.
    Graphics_D3D11_SetupSubBackBuffer();
    Graphics_D3D11_ResizeSwapChainBuffers(outputs.current, width, height);
  }
  if (screen.sub_texture != nullptr && record.back_buffer != nullptr) {
    D3D11CopyRect source{}, destination{};
    PresentRects(static_cast<int>(record.back_buffer_desc.width), static_cast<int>(record.back_buffer_desc.height),
                 &source, &destination);
    // Nothing has been cleared or shown yet at this point, so an empty source leaves the window as
    // it was.
    if (source.right <= source.left || source.bottom <= source.top) return -1;
    // With different sizes the copy may not cover the whole back buffer, so the uncovered part
    // gets the background colour, its 0 to 255 channels turned into 0 to 1.
    if (static_cast<uint32_t>(screen.sub_width) != record.back_buffer_desc.width ||
        static_cast<uint32_t>(screen.sub_height) != record.back_buffer_desc.height) {
      const DrawSettings& settings = GetDrawSettings();
      const float color[4] = {settings.background[0] / 255.0f, settings.background[1] / 255.0f,
                              settings.background[2] / 255.0f, settings.background[3] / 255.0f};
      D3D11Api_ClearRenderTargetView(record.back_buffer_rtv, color);
    }
    // Drawing went to the multisampled texture, but the copy reads sub_texture, so the samples
    // must be resolved into it first.
    if (screen.sub_multisample_texture != nullptr)
      D3D11Api_ResolveSubresource(screen.sub_texture, 0, screen.sub_multisample_texture, 0,
                                  DXGI_FORMAT_R8G8B8A8_UNORM);
    Graphics_D3D11_StretchRectForWindow(screen.sub_texture, screen.sub_srv, &source, record.back_buffer,
                                        record.back_buffer_rtv, &destination, m.scaling_mode == 1 ? 0 : 1);
  }
  const int wait = IsWaitVSyncOnFlip();
  // Only negative results are failures; status codes such as that for an occluded window are
  // positive and pass.
  if (D3D11Api_SwapChainPresent(record.swap_chain, wait != 0 ? 1 : 0, 0) < 0) return -1;
  // Present may return at once for a minimised window. A program that goes on running would then
  // loop without a pause, so the wait for the vertical blank keeps its pace.
  if (GetAlwaysRunFlag() != 0 && wait != 0 && w.minimised != 0 && record.output != nullptr)
    D3D11Api_OutputWaitForVBlank(record.output);
  // Reached only after a successful present; the early returns above leave without it.
  Graphics_Platform_ReapplyDeviceState();
  return 0;
}

}  // namespace ZiDiv
