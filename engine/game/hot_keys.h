#pragma once
// The play-time hot keys: F3 debug window, F4 window size, F5 frame skip, F7 picture watch, F8
// title-bar display, F9 mouse clip and variable watch, F11 full screen or test-play reload, F12
// reset to the title, recovery after the Windows key, and screenshots saved as PNG files.
// HandleHotKeys reads the input state of the last poll; everything it asks of the window, the
// clock and the layers around it goes through HotKeyServices, whose null members are skipped.
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The "Game.dat" option bytes that allow each hot key.
inline constexpr size_t kOptionKeyF4 = 22;
inline constexpr size_t kOptionKeyF5 = 23;
inline constexpr size_t kOptionKeyF8 = 24;
inline constexpr size_t kOptionKeyF11 = 25;
inline constexpr size_t kOptionKeyF12 = 26;
inline constexpr size_t kOptionKeyScreenshot = 27;

inline constexpr int kWindowStyleCaptioned = 7;
inline constexpr int kWindowStyleBorderless = 2;
inline constexpr int kCommandRestore = 0;
inline constexpr int kCommandMaximise = 1;

struct HotKeyServices {
  // The window (media layer).
  std::function<void(int flag)> change_window_mode;
  std::function<void(int kind)> select_window_style;
  std::function<void(double x, double y)> set_window_scale_rate;
  std::function<double()> window_scale_rate;                  // 1.0 when null
  std::function<void(int* left, int* top)> main_window_position;
  std::function<void(int left, int top)> set_window_position;
  std::function<void(int id)> set_window_icon;
  std::function<void(const std::string& title)> set_window_title;
  std::function<bool()> window_active;                        // true when null
  std::function<void(int visible)> set_mouse_cursor_visible;
  std::function<void(int command)> send_window_command;       // kCommandRestore / kCommandMaximise
  std::function<void(int* width, int* height)> usable_bounds;  // the desktop a window may fill
  std::function<bool()> print_screen_down;
  std::function<void()> wait_any_key;
  std::function<LocalTime()> local_time;
  // The layers around.
  std::function<bool()> debug_window_open;
  std::function<void()> open_debug_window;
  std::function<void()> close_debug_window;
  std::function<void()> draw_picture_watch;
  std::function<void(int reset_offset)> draw_watch_overlay;
  std::function<void()> reload_all_graphics;
  std::function<void()> reload_game_data;   // with the cleared-screen request of the next frame
  std::function<void()> abort_download;
  std::function<void()> reset_for_title;    // graphic cells, font cache, pictures, icon list
  std::function<void(int cause)> set_reset_cause;
};

HotKeyServices& GetHotKeyServices();
// The window operations of the media layer, the wall clock and the Print Screen key.
void FillMediaHotKeyServices(HotKeyServices& services);

// The screenshot file name for a local time.
std::string ScreenshotFileName(const LocalTime& time);

// Saves the whole draw screen as a PNG file; false when nothing was written.
bool SaveScreenToPng(const std::string& file_name);

void HandleHotKeys();

// The Windows-key pending flag back to 0 (a new game).
void ResetHotKeyState();

}  // namespace engine
