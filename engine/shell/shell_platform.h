#pragma once
// What the engine shell needs of the window stand-in, as a table of functions: the platform
// member of the engine's services, which engine/game fills at start-up. Message boxes take the
// one path of the data services (DataServices::message_box).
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
  // Puts a text (UTF-8) on the clipboard as plain text; a clipboard that cannot be opened is
  // left alone.
  std::function<void(const std::string& text)> set_clipboard_text;
  // Handles the window's pending messages; non-zero when the program must end.
  std::function<int()> pump_messages;
  // Waits, pumping the window's messages.
  std::function<void(int milliseconds)> wait_milliseconds;
  // True once the main window has been asked to close.
  std::function<bool()> close_requested;
  // Opens a file of the current folder with the desktop's program for it; does nothing
  // without a display.
  std::function<void(const std::string& file_name)> open_with_associated_program;
};

// The table in use: the member of the installed services.
ShellPlatform& GetShellPlatform();

}  // namespace engine
