#pragma once
// What the parts of the window-system stand-in share among themselves.
#include <SDL.h>

#include "platform/win32/window_system.h"

namespace platform::window_system_detail {

// The window's SDL window, or null.
SDL_Window* SdlWindowOf(WindowHandle window);
// Gives back the window's renderer and texture; called when the window goes.
void ReleaseWindowDrawing(WindowHandle window);

}  // namespace platform::window_system_detail
