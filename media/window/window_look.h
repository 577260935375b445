#pragma once
// How a window style kind looks to the window system, and the frame it puts around a client
// area. Shared by window start-up and the style application.
#include "media/window/window_geometry.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

platform::WindowLook LookOfStyle(const WindowStyle& style, int windowed);
// Stores the frame widths of the look in the window state and returns the outer rectangle
// around a client area of the given size whose corner is at (0, 0).
platform::ScreenRect MeasureWindowFrame(const platform::WindowLook& look, int client_width,
                                        int client_height);

}  // namespace ZiDiv
