#pragma once
// The screen's size, colour depth and refresh rate; the displays and their modes; the display
// mode full screen would use and where the screen lies on the display; the point conversions
// of full screen; and the change of screen mode while the program runs.
//
// The display mode is never switched here: the full-screen window covers its display at the
// desktop's own mode, so ApplyDisplayMode records the mode it chose and succeeds, and the
// present scales the screen into the output rectangle.
#include <cstdint>

namespace ZiDiv {

struct DisplayModeEntry {
  int32_t width;
  int32_t height;
  int32_t color_bits;
  int32_t refresh_rate;
};

inline constexpr int kDisplayNameUnits = 128;

struct DisplayInfo {
  int primary;
  uintptr_t monitor;
  int dpi_x, dpi_y;  // 0: unknown
  int left, top, right, bottom;
  int desktop_width, desktop_height;
  int physical_width, physical_height;
  int color_bits;
  int refresh_rate;
  char16_t device_name[kDisplayNameUnits];
  const DisplayModeEntry* modes;
  int mode_count;
};

// How full screen uses the display: 0 the desktop as it is, 1 the desktop when it is large
// enough, 2 a mode that is a whole multiple of the screen, 3 the largest mode.
enum FullScreenFitMode { kFitDesktop = 0, kFitDesktopIfLarger = 1, kFitMultiple = 2, kFitLargest = 3 };

struct ScreenModeState {
  int mode_width, mode_height;  // the screen size with 0 read as 640 x 480
  int requested_fit;
  int fit_in_force;
  int scaling_mode;
  int half_resolution;  // the 320 x 240 screen shown at 640 x 480
  DisplayModeEntry chosen;
  int output_left, output_top, output_right, output_bottom;
  int display_selected;
  int display_index;
  int mode_changing;
  int width_before_change, height_before_change;
  int display_changed;
  int mode_change_counter;  // black presents still owed after a display-mode change
};

ScreenModeState& GetScreenModeState();

int SetScreenSizeValues(int width, int height);
int GetScreenModeSize(int* width, int* height);
int GetScreenSizeAndBitDepth(int* width, int* height, int* color_bits);
int GetScreenColorBitDepth();
int SetFullScreenFitMode(int mode);
int GetFullScreenFitModeInUse();
int IsFullScreenModeChanged();
int SetFullScreenScalingMode(int mode, int unused);
int SetHalfResolutionEmulation(int flag);

int SetupDisplayInfo();
void ReleaseDisplayInfo();
int SelectDisplay(int index);
int GetSelectedDisplay();
int GetDisplayCount();
int GetModeCountOfDisplay(int display);
// The mode of a display, in this argument order; all -1 for a bad index.
DisplayModeEntry GetModeOfDisplay(int mode, int display);
int GetDisplayRefreshRate();
// The desktop rectangle of the selected display, else the default one; -1 without a display table.
int GetSelectedDisplayRect(int* left, int* top, int* right, int* bottom);
// The desktop rectangle of the display whose monitor handle is `monitor`, as the monitor's
// information gives it; -1 when no display of the table has that handle.
int GetMonitorRect(uintptr_t monitor, int* left, int* top, int* right, int* bottom);

int SelectFullScreenDisplayMode();
int ComputeFullScreenOutputRect();
int ConvertDisplayPointToScreen(int x, int y, int* screen_x, int* screen_y);
int ConvertScreenPointToDisplay(int x, int y, int* display_x, int* display_y);
int ApplyDisplayMode();
// -1 for a value keeps the current one.
int ChangeGraphicsMode(int width, int height, int color_bits, int window_change, int refresh,
                       int force);

// For tests: the display table to use instead of the window system's (count -1: the table
// cannot be built; null: the window system's again), and the graphics start that
// ChangeGraphicsMode calls (null: StartGraphicsSystem).
void SetDisplayTableForTest(const DisplayInfo* displays, int count);
void SetGraphicsStartForTest(int (*start)());
// For tests: the display table's memory cannot be had (until switched off or reset).
void FailDisplayTableRoomForTest(bool fail);
void ResetScreenModeStateForTest();

}  // namespace ZiDiv
