/*
 * Brings the drawn screen to the window. PresentScreen and RepresentScreen both go through
 * FlipScreenBase, which ends pending drawing, lays the on-screen log over the picture and hands
 * the frame to the platform's present. SoftwarePresentFrame is the software path: it copies or
 * stretches the memory screen into the window by window mode, fit and scaling. While drawing goes
 * to the front screen, a timer presents it again and again. Small guards stop a present that is
 * reached from within another.
 */
#include "media/graphics/screen_present.h"

#include <algorithm>

#include "media/core/log.h"
#include "media/image/base_image.h"
#include "media/core/system_services.h"
#include "media/core/win_api_table.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/platform_dispatch.h"
#include "media/graphics/screen_mode.h"
#include "media/soft/mem_img.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/win32/draw_context.h"

namespace ZiDiv {

namespace screen_present_detail {

int g_no_vsync_wait = 0;  // stored inverted: 0 waits
int g_console_drawing = 0;  // the console's re-entry guard

// Without a vertical-blank object there is no blank to wait for.
void WaitWithoutVerticalBlankObject() {}
VerticalBlankWait g_vertical_blank_wait = WaitWithoutVerticalBlankObject;

// The per-pixel transparent window's present: the back screen, locked whole, goes to the window.
// Its own change of draw target flips when it leaves the front screen: that flip, arriving here
// again, returns at once (else the two would call each other without end).
int g_handing_over = 0;
int PresentToTransparentWindow(int screen_width, int screen_height) {
  if (g_handing_over != 0) return 0;
  g_handing_over = 1;
  if (IsWaitVSyncOnFlip() != 0) g_vertical_blank_wait();
  // The back screen must be the draw target for the lock, so the caller's target is kept here and
  // put back after the unlock. A failed lock skips the update but still restores it.
  const int target = GetDrawTargetScreen();
  SetDrawTargetScreen(kDrawScreenBack);
  const IntRect whole{0, 0, screen_width, screen_height};
  BASEIMAGE image{};
  if (LockDrawTargetImage(&whole, &image) == 0) {
    UpdateTransparentWindowFromBackBuffer(&image);
    UnlockDrawTargetImage();
  }
  SetDrawTargetScreen(target);
  g_handing_over = 0;
  return 0;
}

// Describes the software screen as a top-down image of bit fields whose width is the row
// pitch in pixels.
bool DescribeScreen(const MEMIMG* screen, platform::BitFieldImageInfo* info) {
  if (screen == nullptr || screen->marker != kMemImgMarker || screen->base == nullptr ||
      screen->base->pixels == nullptr)
    return false;
  const int bytes = screen->base->format == kMemImgFormatRgb565 ? 2 : 4;
  // Rows may be padded, so the width comes from the pitch: a 640-pixel row of 32 bits with a pitch
  // of 2624 bytes gives 656. Callers pass the real screen width for the part to copy.
  info->width = screen->base->pitch / bytes;
  // A negative height is the Windows convention for an image whose first row is the top one.
  info->height = -screen->base->height;
  info->bit_count = bytes * 8;
  if (bytes == 2) {
    info->red_mask = 0xF800;
    info->green_mask = 0x07E0;
    info->blue_mask = 0x001F;
  } else {
    info->red_mask = 0xFF0000;
    info->green_mask = 0x00FF00;
    info->blue_mask = 0x0000FF;
  }
  return true;
}

}  // namespace screen_present_detail

int PresentScreen() { return FlipScreenBase(); }

// On a device the sub back buffer is made ready before the flip; in software mode this is the same
// as PresentScreen.
int RepresentScreen() {
  if (IsHardwareImageMode() != 0) Graphics_Platform_EnsureSubBackBuffer(0);
  return FlipScreenBase();
}

// busy is set for the whole call and cleared on each way out. The result is the platform's, or -1
// when the library is not initialised or an end was requested.
int FlipScreenBase() {
  GraphicsSystemState& s = GetGraphicsSystemState();
  s.busy = 1;
  // Drawing the console may itself ask for a flip; that inner call returns 0 here and presents
  // nothing, which ends the recursion.
  if (screen_present_detail::g_console_drawing != 0) {
    s.busy = 0;
    return 0;
  }
  if (IsMediaLibraryInitialised() == 0 || GetEndRequest() != 0) {
    s.busy = 0;
    return -1;
  }
  // Pending masked drawing is finished first, so it belongs to this frame and lies under the log.
  EndPendingMaskedDraw();
  if (GetOnScreenLogDrawFlag() != 0) DrawConsoleOverScreen(DrawOnScreenLog);
  const int result = Graphics_Platform_PresentFrame();
  s.busy = 0;
  return result;
}

// Runs `draw` with the whole screen as draw area, blend mode 0 and full brightness, then restores
// the caller's settings. The area is copied before SetDrawAreaRect changes it. The guard covers
// only `draw`, and as it is a plain flag, calls must not be nested.
int DrawConsoleOverScreen(int (*draw)()) {
  const IntRect area = GetDrawSettings().draw_area;
  int mode = 0, param = 0, red = 0, green = 0, blue = 0;
  GetBlendModeAndParam(&mode, &param);
  GetBrightnessRGB(&red, &green, &blue);
  int width = 0, height = 0;
  GetScreenSize(&width, &height, nullptr);
  SetDrawAreaRect(0, 0, width, height);
  SetBlendModeAndParam(0, 0);
  SetBrightnessRGB(255, 255, 255);
  screen_present_detail::g_console_drawing = 1;
  const int result = draw();
  screen_present_detail::g_console_drawing = 0;
  SetDrawAreaRect(area.left, area.top, area.right, area.bottom);
  SetBlendModeAndParam(mode, param);
  SetBrightnessRGB(red, green, blue);
  return result;
}

int SoftwarePresentFrame() {
  using namespace screen_present_detail;
  const WindowSystemState& w = GetWindowSystemState();
  const ScreenModeState& m = GetScreenModeState();
  const GraphicsSystemState& g = GetGraphicsSystemState();
  const MEMIMG* screen = GetSoftwareScreenImage();
  platform::BitFieldImageInfo info{};
  if (!DescribeScreen(screen, &info)) return 0;
  const int screen_width = g.screen_width, screen_height = g.screen_height;
  if (IsWaitVSyncOnFlip() != 0) g_vertical_blank_wait();
  if (w.per_pixel_transparent != 0) return PresentToTransparentWindow(screen_width, screen_height);
  const bool windowed = w.window_mode != 0;
  // Full screen on the desktop as it is (fit mode 0) sizes the output as a window does.
  const bool windowed_like = windowed || m.fit_in_force == kFitDesktop;
  int out_width = screen_width, out_height = screen_height;
  double rate_x = 1, rate_y = 1;
  if (windowed_like) {
    GetWindowScaleRate(&rate_x, &rate_y);
    // The window's scale applies to the mode size, which is never 0: 640 at a rate of 1.5 gives
    // 960. Fractions are dropped.
    out_width = static_cast<int>(m.mode_width * rate_x);
    out_height = static_cast<int>(m.mode_height * rate_y);
  }
  const uintptr_t window = GetTargetWindowHandle();
  const platform::DrawContext context = platform::GetWindowDrawContext(window);
  if (context == 0) return 0;
  // Stretched as the screen's scaling asks: nearest, or smoothed as the devices smooth.
  platform::SetContextStretchMode(context, m.scaling_mode == 1 ? platform::StretchMode::kNearest
                                                                : platform::StretchMode::kSmooth);
  const void* bits = screen->base->pixels;
  const int client_width = w.client.right - w.client.left;
  const int client_height = w.client.bottom - w.client.top;
  if (windowed_like && m.half_resolution != 0) {
    // The emulated screen has a fixed size, so 320 x 240 is doubled to 640 x 480 at the corner,
    // whatever the window's scale.
    platform::StretchBitsToContext(context, 0, 0, 640, 480, 0, 0, 320, 240, bits, info);
  } else if (windowed) {
    // With equal sizes and no automatic fit, the pixels go over one to one, without a stretch.
    if (out_width == screen_width && out_height == screen_height && IsAutomaticFitWindow() == 0) {
      platform::CopyBitsToContext(context, 0, 0, screen_width, screen_height, 0, 0, bits, info);
    } else if (IsAutomaticFitWindow() != 0) {
      // Letterboxed in the maximised client area, placed as the device presents place it.
      const WindowRectangle r = FitScreenInClient(screen_width, screen_height, m.mode_width, m.mode_height, rate_x,
                                                  rate_y, client_width, client_height);
      platform::StretchBitsToContext(context, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0,
                                     screen_width, screen_height, bits, info);
    } else {
      // Centred in the client area: an output of 960 x 720 in 1280 x 960 starts at 160, 120. An
      // output larger than the client gets a negative start and is cut on both sides.
      platform::StretchBitsToContext(context, (client_width - out_width) / 2,
                                     (client_height - out_height) / 2, out_width, out_height, 0,
                                     0, screen_width, screen_height, bits, info);
    }
  } else {
    // A second, writable reference to the same state, needed only to count mode_change_counter
    // down.
    ScreenModeState& changed = GetScreenModeState();
    if (changed.mode_change_counter > 0) {
      --changed.mode_change_counter;
      SetWindowClientSize(0, 0);
      // The display is not switched: the window covers it at its desktop size, which may be
      // larger than the mode chosen, and all of it is painted black.
      platform::FillContextBlack(context, {0, 0, std::max(changed.chosen.width, client_width),
                                           std::max(changed.chosen.height, client_height)});
    }
    // Fit 2 in force means no scaling, which is also why the point conversions leave points
    // unchanged in this mode.
    if (m.fit_in_force == kFitMultiple) {
      platform::CopyBitsToContext(context, 0, 0, screen_width, screen_height, 0, 0, bits, info);
    } else {
      // Computed for each frame, so the rectangle follows the desktop and screen size of the
      // moment; `m` refers to the state that this call updates.
      ComputeFullScreenOutputRect();
      platform::StretchBitsToContext(context, m.output_left, m.output_top,
                                     m.output_right - m.output_left,
                                     m.output_bottom - m.output_top, 0, 0, screen_width,
                                     screen_height, bits, info);
    }
  }
  // The returns further up all come before a context was obtained, so this is the one place that
  // gives it back.
  platform::ReleaseWindowDrawContext(window, context);
  return 0;
}

// Refused with -1 once the library is initialised; SwitchPresentVSyncWait is the way to change the
// wait while running.
int SetWaitVSyncOnFlip(int flag) {
  if (IsMediaLibraryInitialised() != 0) return -1;
  screen_present_detail::g_no_vsync_wait = flag != 0 ? 0 : 1;
  return 0;
}

int IsWaitVSyncOnFlip() { return screen_present_detail::g_no_vsync_wait == 0 ? 1 : 0; }

// Works at any time and returns the earlier setting as 0 or 1, so a caller can turn the wait off
// for a while and pass the result back to restore it.
int SwitchPresentVSyncWait(int flag) {
  const int before = IsWaitVSyncOnFlip();
  screen_present_detail::g_no_vsync_wait = flag != 0 ? 0 : 1;
  return before;
}

// The function is called without a null check, so `wait` must be a real one. The returned one can
// be put back later.
VerticalBlankWait SetVerticalBlankWait(VerticalBlankWait wait) {
  const VerticalBlankWait previous = screen_present_detail::g_vertical_blank_wait;
  screen_present_detail::g_vertical_blank_wait = wait;
  return previous;
}

int Graphics_Platform_AfterSetDrawTarget(int target) {
  if (IsHardwareImageMode() != 0) return DispatchToBackend(&GraphicsBackend::after_set_draw_target, target);
  return StartFrontScreenPresentTimer(target);
}

// Sets the timer only for the front screen and only once the main window exists; for other targets
// nothing is done, and a running timer ends itself at its next tick.
int StartFrontScreenPresentTimer(int target) {
  EnsureWinApiTable();
  const uintptr_t window = GetMainWindowHandle();
  if (target == kDrawScreenFront && window != 0)
    platform::SetWindowTimer(window, kFrontScreenTimerId, kFrontScreenTimerPeriod, FrontScreenPresentTimerProc);
  return 0;
}

// Each tick stops the timer, presents and sets it again. It is not set again once drawing has left
// the front screen, goes to a surface, or the window is per-pixel transparent.
void FrontScreenPresentTimerProc(uintptr_t, uint32_t, uint64_t, uint32_t) {
  const uintptr_t window = GetMainWindowHandle();
  // Stopped before presenting, so a slow present does not have further ticks come due while it
  // runs; the next period starts after it.
  platform::KillWindowTimer(window, kFrontScreenTimerId);
  if (GetDrawTargetScreen() != kDrawScreenFront || GetDrawSettings().target_surface != 0 ||
      GetWindowSystemState().per_pixel_transparent != 0)
    return;
  // An inactive window skips the present but keeps the timer, so the picture is refreshed again
  // once the window becomes active.
  if (GetWindowActiveFlag() != 0) RepresentScreen();
  platform::SetWindowTimer(window, kFrontScreenTimerId, kFrontScreenTimerPeriod,
                           FrontScreenPresentTimerProc);
}

}  // namespace ZiDiv
