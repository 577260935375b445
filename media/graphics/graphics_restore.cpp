/*
 * Brings the graphics back after the device or display mode was lost. RunGraphicsRestore refills
 * the graphs through a stored callback or the built-in reload, while the rebuild function waits
 * for running loads and then hands over to the back end or, in software, sets the display mode
 * itself. The remaining calls pass device questions to the active back end and give 0 when there
 * is none to ask.
 */
#include "media/graphics/graphics_restore.h"

#include <cstdlib>

#include "media/core/async_load.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/platform_dispatch.h"
#include "media/graphics/screen_mode.h"
#include "media/window/main_window.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

namespace graphics_restore_detail {

// Null only until a callback is set or after the test reset; RunGraphicsRestore then uses the
// built-in reload.
void (*g_callback)() = nullptr;
bool g_set = false;

void BuiltInReload() { ReloadAllGraphsFromSources(); }

}  // namespace graphics_restore_detail

int SetGraphicsRestoreCallback(void (*callback)()) {
  using namespace graphics_restore_detail;
  // A null argument still counts as set, so HasGraphicsRestoreCallback gives 1 after it.
  g_callback = callback != nullptr ? callback : BuiltInReload;
  g_set = true;
  return 0;
}

int HasGraphicsRestoreCallback() { return graphics_restore_detail::g_set ? 1 : 0; }

int RunGraphicsRestore() {
  using namespace graphics_restore_detail;
  const int async = GetAsyncLoadFlag();
  // Loads started by the callback must finish before the steps below run, so the caller's flag is
  // put aside and given back at the end.
  SetAsyncLoadFlag(0);
  if (g_callback != nullptr) {
    g_callback();
  } else {
    BuiltInReload();
  }
  RecreateFontsAfterRestore();
  // The device dropped its blend texture with the old textures; the blend graph set before the
  // loss blends the draws after it too.
  ReapplyPatternGraph();
  SetAsyncLoadFlag(async);
  return 0;
}

// With change_size 0 the software path never reads the four -1 values.
int RestoreGraphicsDevice() { return Graphics_Platform_RebuildGraphSystem(0, -1, -1, -1, -1); }

int Graphics_Platform_RebuildGraphSystem(int change_size, int width, int height, int color_bits,
                                         int refresh) {
  // On one processor the loader thread gets the processor for 2 ms at a time.
  const int pause = GetWindowSystemState().processor_count == 1 ? 2 : 0;
  // Requests are served inside the wait, since a load that needs the main thread could otherwise
  // never finish and the count would stay above 0.
  while (GetAsyncLoadDataCount() > 0) {
    RunMainThreadRequests();
    SleepMilliseconds(pause);
  }
  if (IsHardwareImageMode() != 0 && GetActiveGraphicsBackend() != nullptr)
    return DispatchToBackend(&GraphicsBackend::rebuild_graph_system, change_size, width, height, color_bits, refresh);
  const bool ending = GetWindowSystemState().closing_stage != 0;
  GraphicsSystemState& s = GetGraphicsSystemState();
  if (change_size == 1) {
    SetScreenSizeValues(width, height);
    s.screen_color_bits = color_bits;
    s.screen_refresh = refresh;
  }
  // While the program is closing, the new size is still recorded but the display mode is left
  // alone.
  if (ending) return 0;
  ScreenModeState& m = GetScreenModeState();
  m.fit_in_force = m.requested_fit;
  // The vertical-blank object is never there; its absence is ignored, as at start-up.
  if (GetWindowSystemState().window_mode == 0 && m.fit_in_force != 0 && ApplyDisplayMode() != 0)
    return -1;
  return 0;
}

int Graphics_Platform_CheckDeviceLost() {
  if (IsHardwareImageMode() == 0) return 0;
  return DispatchToBackend(&GraphicsBackend::check_device_lost);
}

// Asks for a back end, not for hardware image mode, and releases the mask buffers before the back
// end drops its own objects.
int Graphics_Platform_ReleaseDeviceObjects() {
  if (GetActiveGraphicsBackend() == nullptr) return 0;
  ReleaseMaskBuffers();
  return DispatchToBackend(&GraphicsBackend::release_device_objects);
}

int Graphics_Platform_SetFullscreenState(int fullscreen) {
  if (GetActiveGraphicsBackend() == nullptr) return 0;
  return DispatchToBackend(&GraphicsBackend::set_fullscreen_state, fullscreen);
}

int Graphics_Platform_ReapplyDeviceState() {
  if (GetActiveGraphicsBackend() == nullptr) return 0;
  // A back end without a device is a failure here, unlike having no back end at all.
  if (Graphics_Platform_IsDeviceCreated() == 0) return -1;
  return DispatchToBackend(&GraphicsBackend::reapply_device_state);
}

void ResetGraphicsRestoreForTest() {
  graphics_restore_detail::g_callback = nullptr;
  graphics_restore_detail::g_set = false;
}

void LoseDeviceWhenAsked(void (*lose)()) {
  // Read once, at the first call; a missing or non-numeric value gives 0, which turns the feature
  // off.
  static const long long at = [] {
    const char* frames = std::getenv("OSTEL_LOSE_DEVICE_AFTER_FRAMES");
    return frames != nullptr ? std::strtoll(frames, nullptr, 10) : 0LL;
  }();
  static long long shown = 0;
  // With 3, calls one and two return, the third goes on, and the fourth makes shown 4, so the loss
  // happens once.
  if (at <= 0 || ++shown != at) return;
  lose();
  const auto window = static_cast<platform::WindowHandle>(GetMainWindowHandle());
  // Posted messages wait in the queue, so they are handled in this order after this call, when the
  // device is already gone.
  platform::PostWindowMessage(window, platform::kWmActivate, 0, 0);
  platform::PostWindowMessage(window, platform::kWmActivate, 1, 0);
}

}  // namespace ZiDiv
