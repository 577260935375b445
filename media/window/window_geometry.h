#pragma once
// The main window's style kinds, windowed and full-screen modes, size, scale and position.
#include <cstdint>

#include "media/window/window_state.h"

namespace ZiDiv {

inline constexpr int kWindowStyleKinds = 12;
inline constexpr uint32_t kStylePopup = 0x80000000u, kStyleThickFrame = 0x40000u,
                          kStyleVisible = 0x10000000u, kStyleCaption = 0xC00000u,
                          kStyleMaximised = 0x1000000u, kExStyleTopmost = 0x8u;

struct WindowStyle {
  uint32_t style;
  uint32_t ex_style;
  int show_command;  // 5 show, 3 show maximised
};
// The windowed style of a kind with the resize and mode-changed additions; or the full-screen
// style when `windowed` is 0.
WindowStyle StyleOfKind(int kind, int windowed, int resize_allowed, int mode_changed);

// Settings and queries.
int ChangeWindowMode(int flag);
int SetWindowModeFlag(int flag);
int SelectWindowStyle(int kind);
int SetWindowResizeAllowed(int allow, int second);
int SetWindowScaleRate(double x, double y);
double GetWindowScaleRate(double* x, double* y);
int SetWindowPosition(int left, int top);
int ApplyWindowStyle();
int ApplyWindowSize();
int ScreenPointToDrawPoint(int x, int y, int* out_x, int* out_y);
// The window moved: the client rectangle lies at (x, y) with its size; while the front screen is
// the draw target, the mask screen is switched off and back on to follow the window. 0.
int ProcessWindowMove(int x, int y);
// Stores the window's client rectangle and its framed rectangle, as the window system has them.
void StoreWindowRects();
// Stores the client rectangle of a full-screen window on the display's rectangle: the display's
// own, or with fits 2 and 3 the screen's size from its top left corner.
void StoreFullScreenClient(const WindowRectangle& display);
// Asks for a client size and applies it; 0 x 0 withdraws the request. 0.
int SetWindowClientSize(int width, int height);
// The automatic-fit case: the window is maximised, the user may resize it and no client size
// is kept; its scale rates then follow the maximised client area and the screen is centred in it.
int IsAutomaticFitWindow();
// The size the window's client area shows at scale 1: the screen-mode size, or 640 x 480 in a
// window while the half-resolution emulation shows a 320 x 240 screen at twice its size. Returns
// the height.
int GetWindowBaseSize(int* width, int* height);
int GetMonitorDpi(int* x, int* y, int display);
// The selected display's desktop; any out may be null. 0, or -1 without a display.
int GetDisplayDesktopState(int* width, int* height, int* color_bits, int* refresh_rate,
                           int* left, int* top, int* dpi_x, int* dpi_y);

// ---- The arithmetic, on its own ------------------------------------------------------------

// Client size of a base size at a scale rate, truncated.
void ScaledClientSize(int base_width, int base_height, double rate_x, double rate_y,
                      int* width, int* height);

// Where the screen's image lies in a client area of client_width x client_height in the
// automatic-fit case: centred, left = (client width - int(screen width x rate x)) / 2 and top
// likewise, right = left + int(mode width x rate x) and bottom likewise (the mode size is the
// screen's with 0 read as 640 x 480); then each edge within 1 pixel of the client's edge is taken
// to it, so that the rate's rounding leaves no band of a single pixel. Client coordinates.
WindowRectangle FitScreenInClient(int screen_width, int screen_height, int mode_width, int mode_height,
                                  double rate_x, double rate_y, int client_width, int client_height);

// Centres an outer size (w, h) on a display (left, top, width, height), keeping clear of a
// task bar (null: none). `fallback_left` and `fallback_top` are used when the task bar lies
// along no edge.
void CentreWindowOnDisplay(int display_left, int display_top, int display_width,
                           int display_height, int w, int h, const WindowRectangle* task_bar,
                           int fallback_left, int fallback_top, int* left, int* top);
// Where a framed window of outer size (w, h) goes when no position was asked for: centred as
// above, and then moved right and down as far as it takes to keep its top-left corner (and so
// its title bar) on the display, as a window bigger than the display needs.
void PlaceWindowOnDisplay(int display_left, int display_top, int display_width, int display_height,
                          int w, int h, const WindowRectangle* task_bar, int fallback_left,
                          int fallback_top, int* left, int* top);

// The aspect-keeping correction of a frame drag. `edge` is the sizing edge (1 left, 2 right,
// 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left, 8 bottom-right); `rect` is the
// proposed window rectangle, rewritten in place; the new scale rate is returned. Without a
// screen size the rectangle stays as proposed and the rate is 1.
double KeepAspectWhileSizing(int display_width, int display_height, int screen_width,
                             int screen_height, int frame_width, int frame_height, int edge,
                             WindowRectangle* rect);

}  // namespace ZiDiv
