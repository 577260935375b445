#pragma once
// The test-play debug window beside the game window: a second window of the window layer that
// shows the tail of the debug text (the last 2,000 bytes, its last lines in view), a note that F3
// toggles it and a button that saves the whole debug text to "DebugLog.txt". Its picture is drawn
// through the media layer into a screen graph and copied into the window. Opening it empties the
// debug text; closing it (its close box, F3, the restart command, shutdown) destroys the window.
#include <cstdint>

namespace engine {

class DebugWindow {
 public:
  static void Open();
  // Shows the text's tail when the window is open; clears the pending flag in any case.
  static void UpdateList();
  // Draws the window again (on every update and when the window system asks).
  static void Redraw();
  static void Destroy();
  static bool IsOpen();
  // 1 when the debug text has grown since the window last showed it.
  static int32_t& UpdatePending();
  // The window of the window layer (0 while closed).
  static uintptr_t Handle();
};

}  // namespace engine
