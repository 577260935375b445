#pragma once
// The process-wide record of the main window, its geometry and the message pump.
#include <cstdint>

namespace ZiDiv {

inline constexpr int kActivationQueueSize = 512;
inline constexpr int kWindowTextBytes = 512;
inline constexpr int kOsDescriptionUnits = 256;

struct WindowRectangle {
  int left, top, right, bottom;
};

struct ActivationRequest {
  uint64_t wparam;
  int64_t lparam;
  int from_activate_app;
};

struct WindowSystemState {
  // Identity and threads.
  uintptr_t main_window;
  uint32_t main_thread_id;
  int processor_count;  // kept
  int os_version_code;  // kept
  char16_t os_description[kOsDescriptionUnits];  // kept

  // Settings made before start-up (kept).
  int window_mode;  // 1 windowed, 0 full screen
  int always_run;
  char16_t title[kWindowTextBytes / 2];
  int title_set;
  // The class name a titled window takes, made from every byte of the title (see SetWindowTitle).
  char16_t title_class_name[kWindowTextBytes / 2];
  char16_t class_name[kWindowTextBytes / 2];
  int icon_resource_id;
  int64_t (*user_hook)(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam);
  int style_kind;
  int resize_allowed;
  int keep_client_size;
  double scale_x, scale_y;
  int scale_set;
  int explicit_left, explicit_top, explicit_position_set;

  // State, cleared at start-up.
  int cursor_visible;
  int cursor_shown;
  int use_hook_result;
  uintptr_t dialog_window;
  int active;
  int minimised;
  int quit;
  int close_requested;
  int window_destroyed;
  int closing_stage;  // 0 running, 1 library ending, 4 after a close message
  int creating;
  int painting;
  int modal_pause;
  // 1 while an activation change is handled (reads of the input made meanwhile do not wait).
  int handling_activation;
  // Full screen with a display-mode change was left by a deactivation that paused the program
  // (until the activation restores it).
  int fullscreen_pause;
  int represent_pending;
  int last_represent_time;
  int inactive_wait_start;
  uint32_t timer_period;  // the timer period begun at start-up, ended at termination (0: none)
  int inactive_wait_started;
  WindowRectangle client;  // screen coordinates
  WindowRectangle window_rect;
  int wheel_vertical;
  int wheel_horizontal;
  char16_t last_char;
  int last_char_time;
  int last_sys_char;
  // The desktop composition as last asked for (the desktop here has no composition to switch).
  int desktop_composition;
  ActivationRequest activation_queue[kActivationQueueSize];
  int activation_read, activation_write, activation_count;

  // Geometry.
  int mode_changed;
  int mode_changing;
  int scale_applying;
  int frame_left, frame_top, frame_right, frame_bottom;
  int maximised;
  WindowRectangle maximised_client, maximised_window;
  // A client size asked for through SetWindowClientSize (0 x 0: none).
  int requested_client_width, requested_client_height;
  // Set when the window's size or contents were disturbed (a new size, a repaint); the device
  // present that letterboxes the screen in a maximised window clears it and paints the margins.
  int margin_repaint_trigger;

  // Message pump.
  int pump_running;
  int key_input_guard;

  // Window looks this system never switches on (no setting makes them), kept for the presents
  // that test them: the image shown in place of the screen while the window is inactive (a
  // graph handle, 0 none) with the flag that it is being drawn, and the per-pixel transparent
  // window, whose present hands the back screen to the window instead of copying it.
  int inactive_image;
  int inactive_image_drawing;
  int per_pixel_transparent;
};

WindowSystemState& GetWindowSystemState();

// Window-mode flag 0 with a fit mode that changes the display mode.
int IsExclusiveFullScreen();
// Window-mode flag 0 with the desktop kept.
int IsDesktopFullScreen();

}  // namespace ZiDiv
