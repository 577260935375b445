/*
 * Holds the screen's size, depth and refresh rate, a lazily built table of displays and their
 * modes, and the choice of how full screen fits the screen onto the desktop.
 * SelectFullScreenDisplayMode picks a mode and may change the fit in force;
 * ComputeFullScreenOutputRect turns that choice into the rectangle that the point conversions
 * scale by. ChangeGraphicsMode restarts the graphics system with new values and falls back to
 * earlier or plain ones when the start fails, so callers read the stored values to learn the
 * outcome. The state lives in g_screen, g_table and the graphics system's own screen fields, which
 * StoreScreen and SetScreenSizeValues keep in step.
 */
#include "media/graphics/screen_mode.h"

#include <algorithm>
#include <new>
#include <vector>

#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/core/vector_math.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/soft/mem_img.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

namespace screen_mode_detail {

// The fit appears twice here: requested_fit is what the caller asked for, and fit_in_force is what
// the last selection settled on. Code that picks a mode starts again from requested_fit, so one
// fallback does not stick.
ScreenModeState g_screen{};

// Row i of modes belongs to row i of displays, so both vectors must grow together. The displays'
// mode pointers refer to the inner vectors and end with the table.
struct DisplayTable {
  bool built = false;
  std::vector<DisplayInfo> displays;
  std::vector<std::vector<DisplayModeEntry>> modes;
  int primary = 0;
};
DisplayTable g_table;

// The injected table of the tests.
bool g_injected = false;
int g_injected_count = 0;
std::vector<DisplayInfo> g_injected_displays;
// When set, TryStart calls this in place of StartGraphicsSystem, so a test can make a chosen start
// fail and follow the fallbacks.
int (*g_start)() = nullptr;

// The mode size must start at 640 x 480 and not at zero, since mode_width and mode_height promise
// a usable size even before a screen is set.
void DefaultScreen() {
  g_screen = ScreenModeState{};
  g_screen.mode_width = 640;
  g_screen.mode_height = 480;
}

// Runs DefaultScreen during static initialisation; the value itself carries nothing. Without it
// mode_width and mode_height would be 0 until the first SetScreenSizeValues.
const bool g_defaulted = (DefaultScreen(), true);

// The display only borrows the list: the pointer stays valid as long as the vector in
// g_table.modes is neither changed nor released. An empty list gives null and a count of 0.
void AdoptModes(DisplayInfo& display, std::vector<DisplayModeEntry>& modes) {
  display.modes = modes.empty() ? nullptr : modes.data();
  display.mode_count = static_cast<int>(modes.size());
}

// Keeps the modes of 16 bits or more, without exact repeats, in their order.
void KeepMode(std::vector<DisplayModeEntry>& modes, const DisplayModeEntry& mode) {
  // Modes with 8-bit colour are dropped here, so mode indexes given to GetModeOfDisplay count kept
  // modes and not the window system's own numbering.
  if (mode.color_bits < 16) return;
  for (const DisplayModeEntry& m : modes) {
    // All four fields must match for a repeat: 640 x 480 x 32 at 60 Hz and at 75 Hz are both kept.
    if (m.width == mode.width && m.height == mode.height && m.color_bits == mode.color_bits &&
        m.refresh_rate == mode.refresh_rate)
      return;
  }
  modes.push_back(mode);
}

bool g_fail_table_room = false;  // tests: the table's memory cannot be had

// Room for the table of `count` displays; false, logged, when the memory cannot be had.
bool ReserveTable(size_t count) {
  try {
    if (g_fail_table_room) throw std::bad_alloc();
    // Reserving both vectors up front means the later push_back calls for rows need no new storage
    // for the rows themselves. The final table may hold fewer rows than reserved.
    g_table.displays.reserve(count);
    g_table.modes.reserve(count);
  } catch (const std::bad_alloc&) {
    LogAddUtf16Text(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました\n");
    return false;
  }
  return true;
}

// Copies the test's displays and filters their modes as the real build does. The mode arrays are
// read here and not in SetDisplayTableForTest, so they must live until the table is first built.
int BuildFromInjected() {
  if (g_injected_count < 0) return -1;
  if (!ReserveTable(g_injected_displays.size())) return -1;
  for (const DisplayInfo& d : g_injected_displays) {
    g_table.displays.push_back(d);
    std::vector<DisplayModeEntry> modes;
    for (int i = 0; i < d.mode_count; ++i) KeepMode(modes, d.modes[i]);
    g_table.modes.push_back(std::move(modes));
  }
  return 0;
}

// Fills one row for each display that the window system can describe, then lets SetupDisplayInfo
// connect the mode lists and find the primary display.
int BuildFromWindowSystem() {
  if (platform::InitializeWindowSystem() != 0) return -1;
  const int count = platform::GetDisplayCount();
  LogFormatUtf16(u"モニターの数：%d  ディスプレイデバイスの数：%d", count, count);
  if (!ReserveTable(static_cast<size_t>(count > 0 ? count : 0))) return -1;
  for (int i = 0; i < count; ++i) {
    platform::DisplayInfo info{};
    // A display without information is left out, so later ones move down in the table while their
    // monitor value keeps the window system's index plus one.
    if (platform::GetDisplayInfo(i, &info) != 0) continue;
    DisplayInfo d{};
    d.primary = i == 0 ? 1 : 0;
    // Adding one keeps 0 from being a display's handle: the window system's display 0 gets 1,
    // display 1 gets 2.
    d.monitor = static_cast<uintptr_t>(i + 1);
    d.dpi_x = info.dpi_x;
    d.dpi_y = info.dpi_y;
    d.left = info.bounds.left;
    d.top = info.bounds.top;
    d.right = info.bounds.right;
    d.bottom = info.bounds.bottom;
    d.desktop_width = d.physical_width = d.right - d.left;
    d.desktop_height = d.physical_height = d.bottom - d.top;
    d.color_bits = info.color_bits;
    d.refresh_rate = info.refresh_rate;
    char name[kDisplayNameUnits] = {};
    platform::GetDisplayName(i, name, sizeof name);
    // Stops one unit before the end, so the zero left by initialisation still ends a name that
    // fills the buffer.
    for (int c = 0; c < kDisplayNameUnits - 1 && name[c] != 0; ++c)
      d.device_name[c] = static_cast<char16_t>(static_cast<unsigned char>(name[c]));
    std::vector<DisplayModeEntry> modes;
    const int mode_count = platform::GetDisplayModeCount(i);
    for (int m = 0; m < mode_count; ++m) {
      platform::DisplayMode mode{};
      if (platform::GetDisplayMode(i, m, &mode) == 0)
        KeepMode(modes, {mode.width, mode.height, mode.color_bits, mode.refresh_rate});
    }
    g_table.displays.push_back(d);
    g_table.modes.push_back(std::move(modes));
    // The dots per inch are logged where the system gives them.
    if (d.dpi_x != 0 || d.dpi_y != 0)
      LogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", i, d.device_name, d.desktop_width,
                     d.desktop_height, d.color_bits, d.refresh_rate, d.dpi_x, d.dpi_y);
    else
      LogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", i, d.device_name, d.desktop_width,
                     d.desktop_height, d.color_bits, d.refresh_rate);
  }
  platform::TerminateWindowSystem();
  return 0;
}

// The selected display, else the primary one; null without a table.
const DisplayInfo* CurrentDisplay() {
  // Asking for the current display builds the table if needed. The pointer refers into g_table and
  // must not be kept across ReleaseDisplayInfo.
  if (SetupDisplayInfo() != 0 || g_table.displays.empty()) return nullptr;
  const int index = g_screen.display_selected != 0 ? g_screen.display_index : g_table.primary;
  // The selection lives in g_screen and outlasts the table, so after a rebuild with fewer displays
  // the old index may be out of range; that gives null.
  if (index < 0 || index >= static_cast<int>(g_table.displays.size())) return nullptr;
  return &g_table.displays[static_cast<size_t>(index)];
}

// Gives the values used for choosing a mode, with 640 x 480 and 16 bits in place of unset ones.
// Nothing is stored. A refresh of 0 passes through and means that any rate will do.
void CurrentScreen(int* width, int* height, int* bits, int* refresh) {
  const GraphicsSystemState& s = GetGraphicsSystemState();
  *width = s.screen_width;
  *height = s.screen_height;
  if (*width == 0 || *height == 0) {
    *width = 640;
    *height = 480;
  }
  *bits = s.screen_color_bits != 0 ? s.screen_color_bits : 16;
  *refresh = s.screen_refresh;
}

// The smallest whole multiple k of the screen among the display's modes that passes `accept`;
// 0 when there is none.
template <typename Accept>
const DisplayModeEntry* SmallestMultiple(const DisplayInfo& d, int width, int height,
                                         Accept accept) {
  // Both axes must scale by the same whole number. For a 640 x 480 screen, 1280 x 960 gives k = 2,
  // 1280 x 720 fails the remainder test, and 1280 x 1440 fails because its factors are 2 and 3.
  // Width and height must not be 0, which CurrentScreen ensures.
  const DisplayModeEntry* best = nullptr;
  int best_k = 0;
  for (int i = 0; i < d.mode_count; ++i) {
    const DisplayModeEntry& m = d.modes[i];
    if (m.width % width != 0 || m.height % height != 0) continue;
    const int k = m.width / width;
    if (k < 1 || m.height / height != k || !accept(m)) continue;
    if (best == nullptr || k < best_k) {
      best = &m;
      best_k = k;
      // No factor is smaller than 1, so the search can end. Among equal factors the first mode in
      // the list wins.
      if (k == 1) break;
    }
  }
  return best;
}

// The size of the selected display's desktop: the full-screen window's size in every fit, as
// the display mode is never switched.
void DisplaySize(int* width, int* height) {
  if (const DisplayInfo* d = CurrentDisplay()) {
    *width = d->desktop_width;
    *height = d->desktop_height;
    return;
  }
  // Without a table the window system is asked directly for its display 0; if that fails too, the
  // size is 0 x 0.
  platform::DisplayInfo info{};
  *width = *height = 0;
  if (platform::InitializeWindowSystem() == 0) {
    if (platform::GetDisplayInfo(0, &info) == 0) {
      *width = info.bounds.right - info.bounds.left;
      *height = info.bounds.bottom - info.bounds.top;
    }
    platform::TerminateWindowSystem();
  }
}

int TryStart() { return g_start != nullptr ? g_start() : StartGraphicsSystem(); }

// Writes the values that the next start works from, so it must run before TryStart. The memory
// images' screen format follows the depth: 32 bits gives the 32-bit format, anything else the
// 16-bit one.
void StoreScreen(int width, int height, int bits, int refresh) {
  SetScreenSizeValues(width, height);
  GraphicsSystemState& s = GetGraphicsSystemState();
  s.screen_color_bits = bits;
  s.screen_refresh = refresh;
  SetMemImgScreenFormat(bits == 32 ? kMemImgFormatXrgb8888 : kMemImgFormatRgb565);
}

// The output rectangle's size (recomputed) and the screen-mode size; false for fit mode 2,
// where display and screen points are the same.
bool OutputAndScreenSizes(int* width, int* height, int* screen_width, int* screen_height) {
  if (g_screen.fit_in_force == kFitMultiple) return false;
  // Recomputed on each call, so a conversion follows the present screen size and fit and not the
  // rectangle of the last frame.
  ComputeFullScreenOutputRect();
  GetScreenModeSize(screen_width, screen_height);
  *width = g_screen.output_right - g_screen.output_left;
  *height = g_screen.output_bottom - g_screen.output_top;
  return true;
}

}  // namespace screen_mode_detail

using namespace screen_mode_detail;

ScreenModeState& GetScreenModeState() { return g_screen; }

// Before the library is initialised the values are only stored for the start. Afterwards the mode
// is changed at once, and the result comes from comparing the stored screen with the request: 0
// when it was met, -2 when the change ended at the 640 x 480 fallback, -1 for a bad argument or
// another outcome.
int SetScreenMode(int width, int height, int color_bits, int refresh_rate) {
  if (color_bits == 0) color_bits = 16;
  // Half-resolution emulation overrides the caller's size, even a size that would otherwise be
  // refused.
  if (g_screen.half_resolution != 0) {
    width = 320;
    height = 240;
  } else if (width < 1 || height < 1) {
    return -1;
  }
  if (color_bits != 8 && color_bits != 16 && color_bits != 32) return -1;
  GraphicsSystemState& s = GetGraphicsSystemState();
  if (IsMediaLibraryInitialised() == 0) {
    SetScreenSizeValues(width, height);
    s.screen_refresh = refresh_rate;
    s.screen_color_bits = color_bits;
    SetMemImgScreenFormat(color_bits == 32 ? kMemImgFormatXrgb8888 : kMemImgFormatRgb565);
    return 0;
  }
  const int old_width = s.screen_width, old_height = s.screen_height;
  const int old_bits = s.screen_color_bits, old_refresh = s.screen_refresh;
  // The return value is not used, because ChangeGraphicsMode also gives 0 when a fallback mode
  // started. What the screen fields hold afterwards tells which mode is running.
  ChangeGraphicsMode(width, height, color_bits, 0, refresh_rate, 0);
  // Depth and refresh rate count only in a window or in full screen on the plain desktop; with
  // another fit, a matching size is enough for success.
  const bool windowed_like = GetWindowSystemState().window_mode != 0 || g_screen.fit_in_force == 0;
  if (s.screen_width == width && s.screen_height == height &&
      (!windowed_like || (s.screen_color_bits == color_bits && s.screen_refresh == refresh_rate)))
    return 0;
  // The -2 needs a real change: if 640 x 480 was already running and merely came back after a
  // failed request, the result is -1.
  const bool changed = s.screen_width != old_width || s.screen_height != old_height ||
                       s.screen_color_bits != old_bits || s.screen_refresh != old_refresh;
  if (changed && s.screen_width == 640 && s.screen_height == 480 &&
      (!windowed_like || (s.screen_color_bits == 16 && s.screen_refresh == 0)))
    return -2;
  return -1;
}

// The graphics state keeps the raw size, 0 included, while g_screen gets 640 or 480 in place of a
// 0, each axis on its own.
int SetScreenSizeValues(int width, int height) {
  GraphicsSystemState& s = GetGraphicsSystemState();
  s.screen_width = width;
  s.screen_height = height;
  g_screen.mode_width = width != 0 ? width : 640;
  g_screen.mode_height = height != 0 ? height : 480;
  // The default aspect of the projections follows the screen.
  SetProjectionScreenSize(g_screen.mode_width, g_screen.mode_height);
  return 0;
}

int GetScreenModeSize(int* width, int* height) {
  if (width != nullptr) *width = g_screen.mode_width;
  if (height != nullptr) *height = g_screen.mode_height;
  return 0;
}

int GetScreenSizeAndBitDepth(int* width, int* height, int* color_bits) {
  return GetScreenSize(width, height, color_bits);
}

int GetScreenColorBitDepth() {
  const int bits = GetGraphicsSystemState().screen_color_bits;
  return bits != 0 ? bits : 16;
}

// The same request again does nothing. In a window the new fit is only recorded; in full screen
// the graphics system is restarted to apply it.
int SetFullScreenFitMode(int mode) {
  if (mode == g_screen.requested_fit) return 0;
  g_screen.requested_fit = mode;
  g_screen.fit_in_force = mode;
  if (GetWindowSystemState().window_mode == 0) {
    ApplyWindowStyle();
    // Every value is -1, so nothing would count as changed and ChangeGraphicsMode would return
    // early; the final 1 forces the restart.
    ChangeGraphicsMode(-1, -1, -1, 0, -1, 1);
  }
  return 0;
}

int GetFullScreenFitModeInUse() { return g_screen.fit_in_force; }

// Tells from the window mode and the fit whether full screen uses something other than the plain
// desktop. It does not look at display_changed.
int IsFullScreenModeChanged() {
  return GetWindowSystemState().window_mode == 0 && g_screen.fit_in_force != 0 ? 1 : 0;
}

int SetFullScreenScalingMode(int mode, int) {
  g_screen.scaling_mode = mode;
  return 0;
}

// Works only before the library is initialised. The flag is set before SetScreenMode, which then
// takes 320 x 240 from it. Scaling mode 1 makes the software present stretch to the nearest pixel.
// Clearing the flag leaves the size and the scaling mode as they are.
int SetHalfResolutionEmulation(int flag) {
  if (IsMediaLibraryInitialised() != 0) return -1;
  g_screen.half_resolution = flag;
  if (flag != 0) {
    const GraphicsSystemState& s = GetGraphicsSystemState();
    SetScreenMode(320, 240, s.screen_color_bits, s.screen_refresh);
    g_screen.scaling_mode = 1;
  }
  return 0;
}

// Builds the table on the first call and returns 0 at once afterwards, so the query functions can
// call it freely. Displays changed later are seen only after ReleaseDisplayInfo.
int SetupDisplayInfo() {
  if (g_table.built) return 0;
  LogAddUtf16Text(u"ディスプレイ情報のセットアップ開始\n");
  IncreaseLogIndent();
  const int result = g_injected ? BuildFromInjected() : BuildFromWindowSystem();
  if (result != 0) {
    // Throws away a half-filled table, so that the next call starts from an empty one.
    g_table = DisplayTable{};
    DecreaseLogIndent();
    return -1;
  }
  for (size_t i = 0; i < g_table.displays.size(); ++i) {
    // Done after all rows are in place, when the mode lists no longer change. Without a display
    // marked primary, index 0 serves as the primary one.
    AdoptModes(g_table.displays[i], g_table.modes[i]);
    if (g_table.displays[i].primary != 0) g_table.primary = static_cast<int>(i);
  }
  g_table.built = true;
  DecreaseLogIndent();
  LogAddUtf16Text(u"ディスプレイ情報のセットアップ完了\n");
  return 0;
}

void ReleaseDisplayInfo() { g_table = DisplayTable{}; }

// A negative index selects the display under the mouse cursor. An index past the end, or a cursor
// outside all displays, keeps the earlier selection, and the result is 0 in each case.
int SelectDisplay(int index) {
  if (SetupDisplayInfo() != 0) return 0;
  const int count = static_cast<int>(g_table.displays.size());
  if (index < 0) {
    int x = 0, y = 0;
    platform::GetCursorScreenPosition(&x, &y);
    for (int i = 0; i < count; ++i) {
      const DisplayInfo& d = g_table.displays[static_cast<size_t>(i)];
      // Right and bottom edges are outside, so a shared edge belongs to one display: with displays
      // at 0..1920 and 1920..3840, x = 1920 selects the second.
      if (x >= d.left && x < d.right && y >= d.top && y < d.bottom) {
        g_screen.display_selected = 1;
        g_screen.display_index = i;
        break;
      }
    }
  } else if (index < count) {
    g_screen.display_selected = 1;
    g_screen.display_index = index;
  }
  return 0;
}

// Does not build the table, so without a selection it gives 0 until SetupDisplayInfo has found the
// primary display.
int GetSelectedDisplay() {
  return g_screen.display_selected != 0 ? g_screen.display_index : g_table.primary;
}

int GetDisplayCount() {
  if (SetupDisplayInfo() != 0) return -1;
  return static_cast<int>(g_table.displays.size());
}

int GetModeCountOfDisplay(int display) {
  if (SetupDisplayInfo() != 0 || display < 0 ||
      display >= static_cast<int>(g_table.displays.size()))
    return -1;
  return g_table.displays[static_cast<size_t>(display)].mode_count;
}

DisplayModeEntry GetModeOfDisplay(int mode, int display) {
  const DisplayModeEntry bad{-1, -1, -1, -1};
  if (SetupDisplayInfo() != 0 || display < 0 ||
      display >= static_cast<int>(g_table.displays.size()))
    return bad;
  const DisplayInfo& d = g_table.displays[static_cast<size_t>(display)];
  if (mode < 0 || mode >= d.mode_count) return bad;
  return d.modes[mode];
}

int GetDisplayRefreshRate() {
  const DisplayInfo* d = CurrentDisplay();
  // A rate under 20 counts as unknown: a display that reports 0 or 1 gives -1, one that reports 60
  // gives 60.
  if (d == nullptr || d->refresh_rate < 20) return -1;
  return d->refresh_rate;
}

int GetSelectedDisplayRect(int* left, int* top, int* right, int* bottom) {
  const DisplayInfo* d = CurrentDisplay();
  if (d == nullptr) return -1;
  *left = d->left;
  *top = d->top;
  *right = d->right;
  *bottom = d->bottom;
  return 0;
}

int GetMonitorRect(uintptr_t monitor, int* left, int* top, int* right, int* bottom) {
  if (SetupDisplayInfo() != 0) return -1;
  for (const DisplayInfo& d : screen_mode_detail::g_table.displays) {
    if (d.monitor != monitor) continue;
    *left = d.left;
    *top = d.top;
    *right = d.right;
    *bottom = d.bottom;
    return 0;
  }
  return -1;
}

// Tries the requested fit and moves on to another when it cannot be met: 2 may go to 1, and 1 may
// go to 3, which always ends the loop. The mode is left in g_screen.chosen and the fit that was
// reached in fit_in_force.
int SelectFullScreenDisplayMode() {
  // An unset screen takes the start's 640 x 480 and, without a depth, 16 bits.
  GraphicsSystemState& s = GetGraphicsSystemState();
  if (s.screen_width == 0 || s.screen_height == 0) SetScreenSizeValues(640, 480);
  if (s.screen_color_bits == 0) {
    s.screen_color_bits = 16;
    SetMemImgScreenFormat(kMemImgFormatRgb565);
  }
  int width = 0, height = 0, bits = 0, refresh = 0;
  CurrentScreen(&width, &height, &bits, &refresh);
  const DisplayInfo* d = CurrentDisplay();
  g_screen.fit_in_force = g_screen.requested_fit;
  if (g_screen.fit_in_force > 3 || g_screen.fit_in_force < 0) return -1;
  for (;;) {
    switch (g_screen.fit_in_force) {
      case kFitDesktop:
        if (d != nullptr) {
          g_screen.chosen = {d->desktop_width, d->desktop_height, d->color_bits, d->refresh_rate};
        } else {
          int w = 0, h = 0;
          DisplaySize(&w, &h);
          // Without a table there is no depth or rate to read, so 32 bits and 60 Hz stand in;
          // ApplyDisplayMode refuses depths other than 16 and 32.
          g_screen.chosen = {w, h, 32, 60};
        }
        return 0;
      case kFitDesktopIfLarger:
        // The desktop must hold the screen on both axes: 1920 x 1080 takes a 1280 x 720 screen,
        // but a 1600 x 1200 one goes on to the largest mode.
        if (d != nullptr && d->desktop_width >= width && d->desktop_height >= height) {
          g_screen.chosen = {d->desktop_width, d->desktop_height, d->color_bits, d->refresh_rate};
          return 0;
        }
        g_screen.fit_in_force = kFitLargest;
        break;
      case kFitMultiple: {
        const DisplayModeEntry* found = nullptr;
        if (d != nullptr) {
          found = SmallestMultiple(*d, width, height, [&](const DisplayModeEntry& m) {
            return m.color_bits == bits && (refresh == 0 || m.refresh_rate == refresh);
          });
          // Only a mode of the screen's own size with the right depth and rate keeps fit 2, under
          // which display and screen points are the same.
          if (found != nullptr && found->width == width) {
            g_screen.chosen = *found;
            return 0;
          }
          // Two looser searches follow: first any refresh rate at the same depth, then any depth.
          // They run only when the stricter search found nothing.
          if (found == nullptr)
            found = SmallestMultiple(*d, width, height,
                                     [&](const DisplayModeEntry& m) { return m.color_bits == bits; });
          if (found == nullptr)
            found = SmallestMultiple(*d, width, height, [](const DisplayModeEntry&) { return true; });
        }
        if (found != nullptr) {
          g_screen.chosen = *found;
          // The screen now has to be scaled, so the fit becomes 3. requested_fit stays 2, and that
          // pair tells ComputeFullScreenOutputRect to keep whole-multiple scaling.
          g_screen.fit_in_force = kFitLargest;
          return 0;
        }
        g_screen.fit_in_force = kFitDesktopIfLarger;
        break;
      }
      default: {  // kFitLargest
        const DisplayModeEntry* same = nullptr;
        const DisplayModeEntry* other = nullptr;
        for (int i = 0; d != nullptr && i < d->mode_count; ++i) {
          const DisplayModeEntry& m = d->modes[i];
          // Taken in 64 bits, so large sizes cannot overflow. Among equal areas the earlier mode
          // stays, as the comparison is strict.
          const int64_t area = int64_t{m.width} * m.height;
          const DisplayModeEntry*& slot = m.color_bits == bits ? same : other;
          if (slot == nullptr || area > int64_t{slot->width} * slot->height) slot = &m;
        }
        const auto area = [](const DisplayModeEntry* m) {
          return m == nullptr ? int64_t{-1} : int64_t{m->width} * m->height;
        };
        // The screen's own depth wins a tie; another depth is taken only for a larger area. With
        // 1024 x 768 at the screen's depth and 1920 x 1080 at another, the second is picked.
        const DisplayModeEntry* pick = area(other) > area(same) ? other : same;
        if (pick != nullptr) {
          g_screen.chosen = *pick;
        } else if (d != nullptr) {
          g_screen.chosen = {d->desktop_width, d->desktop_height, d->color_bits, d->refresh_rate};
        }
        return 0;
      }
    }
  }
}

// Centres the screen on the desktop at the largest size that keeps its aspect. A 640 x 480 screen
// on 1920 x 1080 becomes 640 * 1080 / 480 = 1440 wide and 1080 high, so left is 240 and right
// 1680. Fit 2 leaves the rectangle untouched, as nothing is scaled there.
int ComputeFullScreenOutputRect() {
  const int fit = g_screen.fit_in_force;
  if (fit == kFitMultiple) return 0;
  int display_width = 0, display_height = 0;
  DisplaySize(&display_width, &display_height);
  const GraphicsSystemState& s = GetGraphicsSystemState();
  int screen_width = s.screen_width, screen_height = s.screen_height;
  if (screen_width == 0 || screen_height == 0) {
    screen_width = 640;
    screen_height = 480;
  }
  int width = static_cast<int>(int64_t{screen_width} * display_height / screen_height);
  int height = display_height;
  // The full height would make the picture too wide, so the width decides: 640 x 480 on 1080 x
  // 1920 gives 1080 x 810.
  if (display_width <= width) {
    height = static_cast<int>(int64_t{screen_height} * display_width / screen_width);
    width = display_width;
  }
  // A mode chosen as a whole multiple of the screen keeps whole-multiple scaling on the
  // desktop: the largest multiple that fits it (the aspect fit above when none does).
  const DisplayModeEntry& chosen = g_screen.chosen;
  if (fit == kFitLargest && g_screen.requested_fit == kFitMultiple && chosen.width > 0 &&
      chosen.width % screen_width == 0 && chosen.height % screen_height == 0 &&
      chosen.width / screen_width == chosen.height / screen_height) {
    // For 640 x 480 on 1920 x 1080 the factors are 3 and 2, so k = 2: the picture is 1280 x 960,
    // with left 320 and top 60.
    const int k = std::min(display_width / screen_width, display_height / screen_height);
    if (k >= 1) {
      width = screen_width * k;
      height = screen_height * k;
    }
  }
  g_screen.output_left = (display_width - width) / 2;
  g_screen.output_top = (display_height - height) / 2;
  g_screen.output_right = g_screen.output_left + width;
  g_screen.output_bottom = g_screen.output_top + height;
  return 0;
}

// Takes off the output rectangle's corner, then scales down. With 640 x 480 shown at 240..1680 on
// 1920 x 1080, x = 960 becomes 720 * 640 / 1440 = 320. Points in the black bars are not clamped: x
// = 0 gives -106. Either result pointer may be null.
int ConvertDisplayPointToScreen(int x, int y, int* screen_x, int* screen_y) {
  int sx = x, sy = y;
  int width = 0, height = 0, screen_width = 0, screen_height = 0;
  if (OutputAndScreenSizes(&width, &height, &screen_width, &screen_height)) {
    // An empty output rectangle has no scale: the point stays as it is.
    if (width != 0) sx = static_cast<int>(int64_t{x - g_screen.output_left} * screen_width / width);
    if (height != 0) sy = static_cast<int>(int64_t{y - g_screen.output_top} * screen_height / height);
  }
  if (screen_x != nullptr) *screen_x = sx;
  if (screen_y != nullptr) *screen_y = sy;
  return 0;
}

// The reverse of ConvertDisplayPointToScreen: scales first and then adds the corner, so in the
// same layout x = 320 gives 1440 * 320 / 640 + 240 = 960. Division drops fractions, so a round
// trip can be off by a pixel.
int ConvertScreenPointToDisplay(int x, int y, int* display_x, int* display_y) {
  int dx = x, dy = y;
  int width = 0, height = 0, screen_width = 0, screen_height = 0;
  if (OutputAndScreenSizes(&width, &height, &screen_width, &screen_height)) {
    if (screen_width != 0)
      dx = static_cast<int>(int64_t{width} * x / screen_width) + g_screen.output_left;
    if (screen_height != 0)
      dy = static_cast<int>(int64_t{height} * y / screen_height) + g_screen.output_top;
  }
  if (display_x != nullptr) *display_x = dx;
  if (display_y != nullptr) *display_y = dy;
  return 0;
}

int ApplyDisplayMode() {
  int width = 0, height = 0, bits = 0, refresh = 0;
  CurrentScreen(&width, &height, &bits, &refresh);
  LogFormatUtf16(u"画面モードの変更処理を開始します %u x %u  %u bit ", width, height, bits);
  IncreaseLogIndent();
  SelectFullScreenDisplayMode();
  if (g_screen.chosen.color_bits != 16 && g_screen.chosen.color_bits != 32) {
    LogAddUtf16Text(u"失敗しました\n");
    SetLastErrorInfo(0x01020003, u"RUruridが対応していない画面カラーモードが指定されました\n");
    DecreaseLogIndent();
    return -1;
  }
  LogAddUtf16Text(u"画面解像度を変更します... ");
  // The full-screen window covers the display at its desktop mode; the choice is recorded
  // for the output rectangle and the present.
  g_screen.display_changed = 1;
  LogAddUtf16Text(u"成功しました\n");
  // Each full-screen software present counts this down and paints the window black first, so the
  // next ten presents clear what lay around the picture.
  g_screen.mode_change_counter = 10;
  DecreaseLogIndent();
  return 0;
}

// Ends the graphics system, stores the new values and starts it again. A result of 0 means that
// some mode is running, perhaps a fallback; -1 means that no start succeeded. mode_changing is
// cleared on every way out.
int ChangeGraphicsMode(int width, int height, int color_bits, int window_change, int refresh,
                       int force) {
  GraphicsSystemState& s = GetGraphicsSystemState();
  g_screen.mode_changing = 1;
  FlushPendingDrawing();
  if (width == -1) width = s.screen_width;
  if (height == -1) height = s.screen_height;
  if (color_bits == -1) color_bits = s.screen_color_bits;
  if (refresh == -1) refresh = s.screen_refresh;
  // Compared after the -1 values are filled in, so a request for the current mode costs no restart
  // unless window_change or force is set.
  if (width == s.screen_width && height == s.screen_height && color_bits == s.screen_color_bits &&
      refresh == s.screen_refresh && window_change == 0 && force == 0) {
    g_screen.mode_changing = 0;
    return 0;
  }
  LogAddUtf16Text(u"画面モード変更処理を開始します\n");
  IncreaseLogIndent();
  // The default font's settings are carried across the end and the start of the font module.
  const bool font_kept = s.started != 0 && KeepDefaultFontSettings() == 0;
  const int old_width = s.screen_width, old_height = s.screen_height;
  const int old_bits = s.screen_color_bits, old_refresh = s.screen_refresh;
  g_screen.width_before_change = old_width;
  g_screen.height_before_change = old_height;
  // With the library neither initialised nor starting there is nothing to restart, and the screen
  // values stay as they were.
  if (IsMediaLibraryInitialised() == 0 && IsMediaLibraryStarting() == 0) {
    DecreaseLogIndent();
    g_screen.mode_changing = 0;
    return 0;
  }
  if (s.started != 0) EndGraphicsSystem();
  StoreScreen(width, height, color_bits, refresh);
  // The last selection may have lowered the fit; the new screen starts again from the requested
  // one.
  g_screen.fit_in_force = g_screen.requested_fit;
  if (font_kept) RestoreDefaultFontSettings();
  if (TryStart() != 0) {
    struct Fallback {
      int width, height, bits, refresh;
    };
    // Tried in order until one starts: the mode that ran before, then 640 x 480 at 16 bits, then
    // at 32 bits. The values stored last are those of the mode that started.
    const Fallback fallbacks[] = {{old_width, old_height, old_bits, old_refresh},
                                  {640, 480, 16, 0},
                                  {640, 480, 32, 0}};
    bool started = false;
    if (width == 320 && height == 240) {
      StoreScreen(640, 480, color_bits, refresh);
      SetHalfResolutionEmulation(1);
      started = TryStart() == 0;
    }
    for (const Fallback& f : fallbacks) {
      if (started) break;
      StoreScreen(f.width, f.height, f.bits, f.refresh);
      started = TryStart() == 0;
    }
    if (!started) {
      LogAddUtf16Text(u"予期せぬ画面モード変更不能現象が起きました2\n");
      DecreaseLogIndent();
      g_screen.mode_changing = 0;
      return -1;
    }
  }
  if (GetWindowSystemState().window_mode != 0 || g_screen.fit_in_force == 0) {
    // Applied as a mode change, so that the window takes the new screen's size rather than
    // keeping its own.
    WindowSystemState& window = GetWindowSystemState();
    const int window_mode_changing = window.mode_changing;
    window.mode_changing = 1;
    ApplyWindowStyle();
    window.mode_changing = window_mode_changing;
  }
  DecreaseLogIndent();
  LogAddUtf16Text(u"画面モード変更処理は正常に終了しました\n");
  if (GetMainWindowHandle() != 0) PumpWindowMessagesBody();
  if (s.started != 0) {
    // A copy and not a reference, because the slot is being set from its own stored values.
    const RenderTargetSlot target = GetDrawSettings().render_targets[0];
    SetRenderTargetSlot(0, target.handle, target.surface, target.mip);
    // On a device every further render-target slot is emptied, on the device too.
    for (int slot = 1; IsHardwareImageMode() != 0 && slot < s.render_target_count && slot < kRenderTargetSlotLimit;
         ++slot) {
      ClearRenderTargetSlot(slot);
      Graphics_Platform_SetShaderRenderTarget(slot, -1, 0, 0);
    }
  }
  ApplyDragFileAcceptance();
  g_screen.mode_changing = 0;
  return 0;
}

// Drops the built table, so the next query builds from the injected displays. Displays are copied,
// but their mode arrays are still the caller's at this point. Null with a count of 0 or more goes
// back to the window system.
void SetDisplayTableForTest(const DisplayInfo* displays, int count) {
  g_table = DisplayTable{};
  g_injected = displays != nullptr || count < 0;
  g_injected_count = count;
  g_injected_displays.assign(displays, displays + (displays != nullptr && count > 0 ? count : 0));
}

void SetGraphicsStartForTest(int (*start)()) { g_start = start; }

void FailDisplayTableRoomForTest(bool fail) { g_fail_table_room = fail; }

// The projections' screen size is cleared apart from g_screen, because DefaultScreen resets only
// the state kept here.
void ResetScreenModeStateForTest() {
  DefaultScreen();
  SetProjectionScreenSize(0, 0);
  g_fail_table_room = false;
  g_table = DisplayTable{};
  g_injected = false;
  g_injected_displays.clear();
  g_start = nullptr;
}

}  // namespace ZiDiv
