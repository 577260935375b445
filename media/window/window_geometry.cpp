/*
 * Works out the place and size of the main window, windowed or covering a display, and maps screen
 * points back to drawing coordinates. Most setters store a wish in the shared WindowSystemState
 * and then run ApplyWindowStyle or ApplyWindowSize, which turn that state into a client rectangle,
 * place the window and read back the rectangles it really got. Both do nothing while there is no
 * main window, so wishes made earlier just stay stored. ApplyWindowStyle measures the frame
 * widths; ApplyWindowSize reuses the stored ones.
 */
#include "media/window/window_geometry.h"
#include "media/window/window_look.h"

#include <algorithm>
#include <cmath>

#include "media/core/log.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

namespace window_geometry_detail {

// The row number is the style kind given to SelectWindowStyle, so rows must keep their order and
// number kWindowStyleKinds.
constexpr WindowStyle kStyles[kWindowStyleKinds] = {
    {0x80CA0000u, 0x100, 5}, {0x80080000u, 0x100, 5}, {0x80080000u, 0x0, 5},
    {0x80CA0000u, 0x80, 5},  {0x80080000u, 0x80, 5},  {0x80C80000u, 0x100, 5},
    {0x80CA0000u, 0x100, 5}, {0x80CB0000u, 0x100, 5}, {0x81CB0000u, 0x100, 3},
    {0x80CA0000u, 0x100, 5}, {0x80CB0000u, 0x100, 5}, {0x80C00000u, 0x100, 5},
};

struct Display {
  int left, top, width, height, dpi_x, dpi_y;
};

Display SelectedDisplay() {
  Display display{0, 0, 640, 480, 96, 96};
  platform::DisplayInfo info;
  int index = CallModule(GetGraphicsModule().selected_display);
  // Display 0 is asked only when the chosen one gives no information; if both fail, the 640 x 480,
  // 96 dpi default stands.
  if (platform::GetDisplayInfo(index, &info) == 0 || platform::GetDisplayInfo(0, &info) == 0) {
    display = {info.bounds.left, info.bounds.top, info.bounds.right - info.bounds.left,
               info.bounds.bottom - info.bounds.top, info.dpi_x, info.dpi_y};
  }
  return display;
}

// Keeps stored rates above zero, because ScreenPointToDrawPoint divides by them.
double NormalisedRate(double rate) { return rate <= 0 ? 1.0 : rate; }

}  // namespace window_geometry_detail

// Has to run after StoreWindowRects, which would overwrite the client it stores. With fit 2 or 3,
// a 640 x 480 screen on a 1920 x 1080 display at 0, 0 gives the client 0, 0, 640, 480.
void StoreFullScreenClient(const WindowRectangle& display) {
  WindowSystemState& s = GetWindowSystemState();
  s.client = display;
  // Fits 2 and 3 draw the screen unscaled from the display's corner.
  const int fit = CallModule(GetGraphicsModule().full_screen_fit_mode);
  if (fit == 2 || fit == 3) {
    int width = 0, height = 0;
    GetWindowBaseSize(&width, &height);
    s.client.right = display.left + width;
    s.client.bottom = display.top + height;
  }
}

// Each rectangle is stored only if its query succeeds; otherwise the last known one stays.
void StoreWindowRects() {
  WindowSystemState& s = GetWindowSystemState();
  platform::ScreenRect rect;
  if (platform::GetWindowClientRect(s.main_window, &rect) == 0) s.client = {rect.left, rect.top, rect.right, rect.bottom};
  if (platform::GetWindowFrameRect(s.main_window, &rect) == 0)
    s.window_rect = {rect.left, rect.top, rect.right, rect.bottom};
}

platform::WindowLook LookOfStyle(const WindowStyle& style, int windowed) {
  platform::WindowLook look{};
  // All bits of kStyleCaption must be set; a style with only some of them gets no caption.
  look.caption = (style.style & kStyleCaption) == kStyleCaption ? 1 : 0;
  look.resizable = (style.style & kStyleThickFrame) != 0 ? 1 : 0;
  look.topmost = (style.ex_style & kExStyleTopmost) != 0 ? 1 : 0;
  look.fullscreen = windowed == 0 ? 1 : 0;
  return look;
}

// Widens a client at 0, 0 to its outer rectangle and stores the overhang as the frame widths. If
// 640 x 480 becomes -8, -31, 648, 488, the frame is 8 left, 31 top, 8 right and 8 bottom. Callers
// convert between frame and client positions with these.
platform::ScreenRect MeasureWindowFrame(const platform::WindowLook& look, int client_width,
                                        int client_height) {
  WindowSystemState& s = GetWindowSystemState();
  platform::ScreenRect outer{0, 0, client_width, client_height};
  platform::AdjustClientToWindow(s.main_window, &outer, look);
  s.frame_left = -outer.left;
  s.frame_top = -outer.top;
  s.frame_right = outer.right - client_width;
  s.frame_bottom = outer.bottom - client_height;
  return outer;
}

// Full screen ignores the kind and the other flags. In a window, an unknown kind falls back to row
// 0, and the resize and visible bits are added to a copy of the row.
WindowStyle StyleOfKind(int kind, int windowed, int resize_allowed, int mode_changed) {
  if (windowed == 0) return {kStylePopup, kExStyleTopmost, 5};
  if (kind < 0 || kind >= kWindowStyleKinds) kind = 0;
  WindowStyle style = window_geometry_detail::kStyles[kind];
  if (resize_allowed != 0) style.style |= kStyleThickFrame;
  if (mode_changed != 0) style.style |= kStyleVisible;
  return style;
}

// Fractions are cut off, not rounded: 640 x 480 at 0.33 gives 211 x 158.
void ScaledClientSize(int base_width, int base_height, double rate_x, double rate_y,
                      int* width, int* height) {
  *width = static_cast<int>(base_width * rate_x);
  *height = static_cast<int>(base_height * rate_y);
}

// The screen size centres the picture, while the mode size sets its extent. A 640 x 480 screen and
// mode at rate 1.5 in a 1000 x 721 client give 20, 0, 980, 720, and the bottom then snaps to 721.
WindowRectangle FitScreenInClient(int screen_width, int screen_height, int mode_width, int mode_height,
                                  double rate_x, double rate_y, int client_width, int client_height) {
  WindowRectangle r{};
  r.left = (client_width - static_cast<int>(screen_width * rate_x)) / 2;
  r.top = (client_height - static_cast<int>(screen_height * rate_y)) / 2;
  r.right = r.left + static_cast<int>(mode_width * rate_x);
  r.bottom = r.top + static_cast<int>(mode_height * rate_y);
  // An edge within one pixel of the client's edge is moved onto it, which hides the loss from the
  // integer divisions above.
  const auto snap = [](int& edge, int client_edge) {
    if (edge - client_edge <= 1 && client_edge - edge <= 1) edge = client_edge;
  };
  snap(r.left, 0);
  snap(r.top, 0);
  snap(r.right, client_width);
  snap(r.bottom, client_height);
  return r;
}

// Centres the w x h window in the part of the display that the task bar leaves free. On 1920 x
// 1080 at 0, 0 with a bar from 1040 to 1080 along the bottom, a 656 x 519 window goes to 632, 260.
// A bar that matches no side gives the fallback position.
void CentreWindowOnDisplay(int L0, int T0, int W, int H, int w, int h,
                           const WindowRectangle* task_bar, int fallback_left, int fallback_top,
                           int* left, int* top) {
  if (task_bar == nullptr) {
    *left = L0 + (W - w) / 2;
    *top = T0 + (H - h) / 2;
    return;
  }
  const int l = task_bar->left, t = task_bar->top, r = task_bar->right, b = task_bar->bottom;
  const int tw = r - l, th = b - t;
  if (l <= 0 && t <= 0 && r >= W) {  // along the top
    *left = L0 + (W - w) / 2;
    *top = T0 + th + (H - th - h) / 2;
  } else if (l > 0 && t <= 0 && r >= W && b >= H) {  // along the right
    *left = L0 + (W - tw - w) / 2;
    *top = T0 + (H - h) / 2;
  } else if (l <= 0 && t > 0 && r >= W && b >= H) {  // along the bottom
    *left = L0 + (W - w) / 2;
    *top = T0 + (H - th - h) / 2;
  } else if (l <= 0 && t <= 0 && r < W && b >= H) {  // along the left
    *left = L0 + tw + (W - tw - w) / 2;
    *top = T0 + (H - h) / 2;
  } else {
    *left = fallback_left;
    *top = fallback_top;
  }
}

// A window larger than the display would start before its corner: 1200 high on 1080 gives top -60,
// raised here to 0. The excess then hangs over the right or bottom.
void PlaceWindowOnDisplay(int L0, int T0, int W, int H, int w, int h, const WindowRectangle* task_bar,
                          int fallback_left, int fallback_top, int* left, int* top) {
  CentreWindowOnDisplay(L0, T0, W, H, w, h, task_bar, fallback_left, fallback_top, left, top);
  *left = std::max(*left, L0);
  *top = std::max(*top, T0);
}

// Rewrites the dragged outer rectangle to the aspect of sw x sh and returns the new scale. The
// edge numbers are those of WM_SIZING: 1 left, 2 right, 3 top, 6 bottom, the rest corners. With a
// frame of 16 x 39 and a 640 x 480 screen, dragging the right edge to an outer width of 816 gives
// a client of 800 x 600 and the rate 1.25.
double KeepAspectWhileSizing(int W, int H, int sw, int sh, int fw, int fh, int edge,
                             WindowRectangle* rect) {
  if (sw <= 0 || sh <= 0) return 1.0;  // no screen to keep the aspect of: the drag stands
  int cw = rect->right - rect->left > W ? W - fw : rect->right - rect->left - fw;
  int ch = rect->bottom - rect->top > H ? H - fh : rect->bottom - rect->top - fh;
  bool width_driven;
  if (edge == 1 || edge == 2) {
    width_driven = true;
  } else if (edge == 3 || edge == 6) {
    width_driven = false;
  } else {
    // At a corner the side with the larger scale leads, so the window follows the direction pulled
    // furthest.
    width_driven = static_cast<double>(cw) / sw > static_cast<double>(ch) / sh;
  }
  double rate;
  if (width_driven) {
    if (cw + fw > W) cw = W - fw;
    ch = cw * sh / sw;
    rate = static_cast<double>(cw) / sw;
  } else {
    if (ch + fh > H) ch = H - fh;
    cw = ch * sw / sh;
    rate = static_cast<double>(ch) / sh;
  }
  // The side that follows the aspect never passes the display either: it is held to the
  // display, and the driving side follows it.
  if (width_driven && ch + fh > H) {
    // For a 640 x 480 screen, H 1080 and fh 39, the height is held to 1041 and the width follows
    // as 1388.
    ch = H - fh;
    cw = ch * sw / sh;
    rate = static_cast<double>(ch) / sh;
  } else if (!width_driven && cw + fw > W) {
    cw = W - fw;
    ch = cw * sh / sw;
    rate = static_cast<double>(cw) / sw;
  }
  // The screen's shorter side is held at 16 pixels, so a 640 x 480 screen shrinks no further than
  // 21 x 16.
  if (cw < 16 || ch < 16) {
    if (sw > sh) {
      ch = 16;
      cw = sw * 16 / sh;
    } else {
      cw = 16;
      ch = sh * 16 / sw;
    }
    rate = static_cast<double>(cw) / sw;
  }
  // The side opposite the drag stays fixed. Where the drag moves no left or top edge, the
  // correction goes to the right or bottom.
  if (edge == 1 || edge == 4 || edge == 7) {
    rect->left = rect->right - cw - fw;
  } else {
    rect->right = rect->left + cw + fw;
  }
  if (edge == 3 || edge == 4 || edge == 5) {
    rect->top = rect->bottom - ch - fh;
  } else {
    rect->bottom = rect->top + ch + fh;
  }
  return rate;
}

int SetWindowModeFlag(int flag) {
  GetWindowSystemState().window_mode = flag;
  LogAddUtf16Text(flag != 0 ? u"ウインドウモードフラグが立てられました\n"
                            : u"ウインドウモードフラグが倒されました\n");
  return 0;
}

// mode_changing is set around both calls so that ApplyWindowStyle computes the client size afresh
// instead of keeping that of the full-screen window. Without a main window only the flags are
// stored.
int ChangeWindowMode(int flag) {
  WindowSystemState& s = GetWindowSystemState();
  LogAddUtf16Text(u"ChangeWindowMode実行 \n");
  if (flag == s.window_mode) return 0;
  s.mode_changed = 1;
  SetWindowModeFlag(flag);
  if (s.main_window == 0) return 0;
  s.mode_changing = 1;
  ApplyWindowStyle();
  int result = CallModule(GetGraphicsModule().change_graphics_mode);
  s.mode_changing = 0;
  return result;
}

int SelectWindowStyle(int kind) {
  if (kind < 0 || kind >= kWindowStyleKinds) return -1;
  WindowSystemState& s = GetWindowSystemState();
  s.style_kind = kind;
  if (s.window_mode != 0 || IsDesktopFullScreen() != 0) ApplyWindowStyle();
  return 0;
}

int SetWindowResizeAllowed(int allow, int second) {
  WindowSystemState& s = GetWindowSystemState();
  // Only a second argument of exactly 1 lets the client size follow the scale; any other value
  // keeps the current size.
  int keep = second != 1 ? 1 : 0;
  bool changed = s.resize_allowed != allow || s.keep_client_size != keep;
  s.resize_allowed = allow;
  s.keep_client_size = keep;
  if (changed && IsExclusiveFullScreen() == 0) ApplyWindowStyle();
  return 0;
}

// A y of zero or less takes x. scale_applying is needed when returning to 1.0: ApplyWindowStyle
// would otherwise take that rate as a reason to keep the current client, leaving a 640 x 480
// screen at its old 960 x 720.
int SetWindowScaleRate(double x, double y) {
  WindowSystemState& s = GetWindowSystemState();
  if (y <= 0) y = x;
  if (x == s.scale_x && y == s.scale_y) return 0;
  s.scale_set = 1;
  s.scale_x = window_geometry_detail::NormalisedRate(x);
  s.scale_y = window_geometry_detail::NormalisedRate(y);
  if (s.window_mode != 0 || IsDesktopFullScreen() != 0) {
    s.scale_applying = 1;
    ApplyWindowStyle();
    s.scale_applying = 0;
  }
  return 0;
}

double GetWindowScaleRate(double* x, double* y) {
  WindowSystemState& s = GetWindowSystemState();
  s.scale_x = window_geometry_detail::NormalisedRate(s.scale_x);
  s.scale_y = window_geometry_detail::NormalisedRate(s.scale_y);
  double rx = s.scale_x, ry = s.scale_y;
  if (IsExclusiveFullScreen() != 0) {
    rx = ry = 1.0;
  } else if (s.maximised != 0 && s.keep_client_size == 0) {
    int bw = 0, bh = 0;
    GetWindowBaseSize(&bw, &bh);
    double a = static_cast<double>(s.maximised_client.right - s.maximised_client.left - 1) / bw;
    double b = static_cast<double>(s.maximised_client.bottom - s.maximised_client.top - 1) / bh;
    rx = ry = a < b ? a : b;
  }
  if (x != nullptr) *x = rx;
  if (y != nullptr) *y = ry;
  return rx;
}

// Takes the corner of the outer frame, not of the client. If ApplyWindowSize returns early, the
// position stays pending for a later call.
int SetWindowPosition(int left, int top) {
  WindowSystemState& s = GetWindowSystemState();
  s.explicit_left = left;
  s.explicit_top = top;
  s.explicit_position_set = 1;
  ApplyWindowSize();
  return 0;
}

// The height is also the return value.
int GetWindowBaseSize(int* width, int* height) {
  int w = 0, h = 0;
  GetModuleScreenMode(&w, &h, nullptr);
  // A window shows the half-resolution screen at twice its size.
  if (GetWindowSystemState().window_mode != 0 && CallModule(GetGraphicsModule().half_resolution_emulation) != 0) {
    w = 640;
    h = 480;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return h;
}

int GetMonitorDpi(int* x, int* y, int display) {
  if (display < 0) display = CallModule(GetGraphicsModule().selected_display);
  platform::DisplayInfo info;
  if (display >= platform::GetDisplayCount() || platform::GetDisplayInfo(display, &info) != 0)
    return -1;
  if (x != nullptr) *x = info.dpi_x;
  if (y != nullptr) *y = info.dpi_y;
  return 0;
}

int GetDisplayDesktopState(int* width, int* height, int* color_bits, int* refresh_rate,
                           int* left, int* top, int* dpi_x, int* dpi_y) {
  platform::DisplayInfo info;
  if (platform::GetDisplayInfo(CallModule(GetGraphicsModule().selected_display), &info) != 0)
    return -1;
  // The order must match outs below, since the loop pairs them by index.
  const int values[] = {info.bounds.right - info.bounds.left, info.bounds.bottom - info.bounds.top,
                        info.color_bits, info.refresh_rate, info.bounds.left, info.bounds.top,
                        info.dpi_x, info.dpi_y};
  int* outs[] = {width, height, color_bits, refresh_rate, left, top, dpi_x, dpi_y};
  for (int i = 0; i < 8; ++i) {
    if (outs[i] != nullptr) *outs[i] = values[i];
  }
  return 0;
}

int ApplyWindowStyle() {
  using namespace window_geometry_detail;
  WindowSystemState& s = GetWindowSystemState();
  if (s.main_window == 0) return 0;
  Display d = SelectedDisplay();
  int bw = 0, bh = 0;
  GetWindowBaseSize(&bw, &bh);
  if (s.window_mode == 0) {
    LogAddUtf16Text(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
    platform::SetWindowLook(s.main_window, LookOfStyle(StyleOfKind(0, 0, 0, 0), 0));
    platform::ShowClassWindow(s.main_window, 0);
    platform::PlaceWindow(s.main_window, d.left, d.top, d.width, d.height);
    StoreWindowRects();
    // Replaces the client just read with the part of the display that the fit mode draws on.
    StoreFullScreenClient({d.left, d.top, d.left + d.width, d.top + d.height});
    SetMouseCursorVisible(0);
    LogAddUtf16Text(u"完了\n");
    platform::RaiseClassWindow(s.main_window);
    ApplyDragFileAcceptance();
    platform::PostWindowMessage(s.main_window, platform::kWmSetCursor, 0, 0);
    return 0;
  }
  LogAddUtf16Text(u"ウインドウスタイルをウインドウモード用に変更します... ");
  WindowStyle style = StyleOfKind(s.style_kind, 1, s.resize_allowed, s.mode_changed);
  platform::WindowLook look = LookOfStyle(style, 1);
  platform::SetWindowLook(s.main_window, look);
  double rx = 1, ry = 1;
  GetWindowScaleRate(&rx, &ry);
  // True at scale 1, or at the display's own scale: 144 dpi makes 1.5 exact.
  bool exact = (std::fabs(rx - 1.0) < 1e-7 && std::fabs(ry - 1.0) < 1e-7) ||
               ((d.dpi_x != 96 || d.dpi_y != 96) && std::fabs(rx - d.dpi_x / 96.0) < 1e-7 &&
                std::fabs(ry - d.dpi_y / 96.0) < 1e-7);
  platform::ScreenRect current;
  platform::GetWindowClientRect(s.main_window, &current);
  int cw = 0, ch = 0;
  // An exact rate keeps the client as it stands, unless the window is being created, rescaled or
  // switched between modes; then the size comes from the base size and rate.
  if (s.keep_client_size != 0 ||
      (exact && s.scale_applying == 0 && s.mode_changing == 0 && s.creating == 0)) {
    cw = current.right - current.left;
    ch = current.bottom - current.top;
  } else {
    ScaledClientSize(bw, bh, rx, ry, &cw, &ch);
  }
  platform::ScreenRect outer = MeasureWindowFrame(look, cw, ch);
  int w = outer.right - outer.left, h = outer.bottom - outer.top;
  platform::ScreenRect bar;
  WindowRectangle task_bar;
  bool has_bar = platform::FindTaskBarRect(CallModule(GetGraphicsModule().selected_display), &bar) == 0;
  if (has_bar) task_bar = {bar.left, bar.top, bar.right, bar.bottom};
  int left = 0, top = 0;
  // The fallback is the negated left and top frame widths, which on a display at 0, 0 are raised
  // to its corner.
  PlaceWindowOnDisplay(d.left, d.top, d.width, d.height, w, h, has_bar ? &task_bar : nullptr, outer.left,
                       outer.top, &left, &top);
  // An explicit position wins over centring and is not held to the display.
  if (s.explicit_position_set != 0) {
    left = s.explicit_left;
    top = s.explicit_top;
  }
  // The client area's position: our window system places the client, the frame is its own.
  const int client_left = left + s.frame_left, client_top = top + s.frame_top;
  platform::PlaceWindow(s.main_window, client_left, client_top, cw, ch);
  StoreWindowRects();
  SetMouseCursorVisible(-1);
  LogAddUtf16Text(u"完了\n");
  platform::RaiseClassWindow(s.main_window);
  ApplyDragFileAcceptance();
  platform::PostWindowMessage(s.main_window, platform::kWmSetCursor, 0, 0);
  return 0;
}

// Later sources override earlier ones: the scaled base size, then a requested client size, then
// the maximised client, which also overrides an explicit position.
int ApplyWindowSize() {
  WindowSystemState& s = GetWindowSystemState();
  if (IsExclusiveFullScreen() != 0 || s.main_window == 0) return 0;
  int cw = 0, ch = 0;
  if (IsDesktopFullScreen() != 0) {
    window_geometry_detail::Display d = window_geometry_detail::SelectedDisplay();
    cw = d.width;
    ch = d.height;
  } else {
    int bw = 0, bh = 0;
    double rx = 1, ry = 1;
    GetWindowBaseSize(&bw, &bh);
    GetWindowScaleRate(&rx, &ry);
    ScaledClientSize(bw, bh, rx, ry, &cw, &ch);
    if (s.requested_client_width > 0 && s.requested_client_height > 0) {
      cw = s.requested_client_width;
      ch = s.requested_client_height;
    }
  }
  platform::ScreenRect current;
  if (platform::GetWindowClientRect(s.main_window, &current) != 0) return 0;
  s.client = {current.left, current.top, current.right, current.bottom};
  int left = current.left, top = current.top;
  // The frame widths turn the outer corner into the client's: 100, 50 with a frame of 8 and 31
  // gives 108, 81. The request is used once, except during creation, where later calls still need
  // it.
  if (s.explicit_position_set != 0) {
    left = s.explicit_left + s.frame_left;
    top = s.explicit_top + s.frame_top;
    if (s.creating == 0) s.explicit_position_set = 0;
  }
  if (s.maximised != 0) {
    left = s.maximised_client.left;
    top = s.maximised_client.top;
    cw = s.maximised_client.right - s.maximised_client.left;
    ch = s.maximised_client.bottom - s.maximised_client.top;
  }
  platform::PlaceWindow(s.main_window, left, top, cw, ch);
  StoreWindowRects();
  // The first sizing also applies the style. The flag is set beforehand because StyleOfKind adds
  // the visible bit from it, and it keeps later calls from repeating this.
  if ((s.window_mode != 0 || IsDesktopFullScreen() != 0) && s.mode_changed == 0) {
    s.mode_changed = 1;
    ApplyWindowStyle();
  }
  return 0;
}

// The position is the client's, and its size is carried over unchanged.
int ProcessWindowMove(int x, int y) {
  WindowSystemState& s = GetWindowSystemState();
  const int w = s.client.right - s.client.left, h = s.client.bottom - s.client.top;
  s.client = {x, y, x + w, y + h};
  GraphicsModule& graphics = GetGraphicsModule();
  if (CallModule(graphics.get_draw_target_screen) == kFrontScreenTarget) {
    // The setting is read before mask use goes off, so that it can be put back after the move.
    const int enabled = CallModule(graphics.is_mask_screen_enabled);
    CallModule(graphics.enable_mask_screen, 0);
    CallModule(graphics.enable_mask_screen, enabled);
  }
  return 0;
}

// One side of zero or less drops the whole request, and the scaled base size applies again.
int SetWindowClientSize(int width, int height) {
  WindowSystemState& s = GetWindowSystemState();
  const bool none = width <= 0 || height <= 0;
  s.requested_client_width = none ? 0 : width;
  s.requested_client_height = none ? 0 : height;
  ApplyWindowSize();
  return 0;
}

int IsAutomaticFitWindow() {
  const WindowSystemState& s = GetWindowSystemState();
  return s.window_mode != 0 && s.maximised != 0 && s.resize_allowed != 0 && s.keep_client_size == 0 ? 1 : 0;
}

// In full screen without a conversion entry, a point outside desktop full screen passes through
// unchanged.
int ScreenPointToDrawPoint(int x, int y, int* out_x, int* out_y) {
  WindowSystemState& s = GetWindowSystemState();
  int rx_x = x, rx_y = y;
  int (*full_screen)(int, int, int*, int*) = GetGraphicsModule().display_point_to_screen;
  if (s.window_mode == 0 && full_screen != nullptr) {
    // The window covers its display: the point goes through the screen's place on it.
    full_screen(x - s.client.left, y - s.client.top, &rx_x, &rx_y);
  } else if (s.window_mode != 0 || IsDesktopFullScreen() != 0) {
    double rate_x = 1, rate_y = 1;
    GetWindowScaleRate(&rate_x, &rate_y);
    double px = x - s.client.left, py = y - s.client.top;
    // A maximised client has borders around the centred picture, taken off before scaling. In a
    // 1921 x 961 client over 640 x 480, the rate is 2 and the left border 320, so client point
    // 960, 480 becomes 320, 240.
    if (s.maximised != 0 && s.keep_client_size == 0) {
      int bw = 0, bh = 0, sw = 0, sh = 0;
      GetWindowBaseSize(&bw, &bh);
      ScaledClientSize(bw, bh, rate_x, rate_y, &sw, &sh);
      px -= (s.maximised_client.right - s.maximised_client.left - sw) / 2;
      py -= (s.maximised_client.bottom - s.maximised_client.top - sh) / 2;
    }
    // The cast cuts toward zero, so a point one pixel left of the picture at rate 2 gives 0, not
    // -1.
    rx_x = static_cast<int>(px / rate_x);
    rx_y = static_cast<int>(py / rate_y);
  }
  if (out_x != nullptr) *out_x = rx_x;
  if (out_y != nullptr) *out_y = rx_y;
  return 0;
}

}  // namespace ZiDiv
