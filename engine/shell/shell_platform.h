#pragma once
// What the engine shell needs of the window stand-in, as a table of functions that the platform
// layer fills at start-up. Until it does (and in tests that leave them) each entry does nothing
// harmful: the message box prints to stderr and answers OK, the cursor calls do nothing, and
// the program counts as running in a window.
#include <functional>
#include <string>

namespace engine {

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct ShellPlatform {
  // A blocking message box with an OK button (texts in UTF-8).
  std::function<void(const std::string& text, const std::string& caption)> message_box;
  // Confines the mouse cursor to a rectangle in screen coordinates; null removes confinement.
  std::function<void(const ScreenRect* rect)> clip_cursor;
  // The client area's top-left corner in screen coordinates.
  std::function<void(int& x, int& y)> client_origin;
  // The window's scale rate (drawn size over screen size).
  std::function<double()> window_scale_rate;
  // 1 while the program runs in a window, 0 in full screen.
  std::function<int()> window_mode;
  // Shows (1) or hides (0) the mouse cursor over the window.
  std::function<void(int shown)> show_mouse_cursor;
};

// The table in use; entries are never empty.
ShellPlatform& GetShellPlatform();
void ResetShellPlatform();

}  // namespace engine
