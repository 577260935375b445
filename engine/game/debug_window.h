#pragma once
// The test-play debug window beside the game window: a second window of the window layer that
// shows the tail of the debug text (the last 2,000 bytes, its last lines in view), a note that F3
// toggles it and a button that saves the whole debug text to "DebugLog.txt". Its picture is drawn
// through the media layer into a screen graph and copied into the window. Opening it empties the
// debug text; closing it (its close box, F3, the restart command, shutdown) destroys the window.
// The text area behaves as a read-only edit control: each update keeps its horizontal scroll
// position and shows the end of the text; the mouse wheel scrolls it.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct MonitorRect;

// The text area's lines and where it is scrolled to.
struct DebugTextArea {
  // Characters of the window's face are 6 pixels wide (a double-byte one takes two).
  static constexpr int32_t kCharWidth = 6;
  static constexpr int32_t kVisibleLines = 31;
  static constexpr int32_t kWidth = 194;

  std::vector<std::string> lines;  // in the game's code page
  int32_t first_line = 0;          // the first line in view
  int32_t scroll_x = 0;            // the horizontal scroll position in pixels

  // The last 2,000 bytes of the debug text (all of it when shorter), escapes undone. The
  // horizontal position is kept to whole characters; the end of the text comes into view.
  void SetText(const std::string& debug_text);
  // Scrolls by lines (down when positive) or pixels (right when positive), kept to the text.
  void ScrollLines(int32_t count);
  void ScrollPixels(int32_t count);
};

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
  // The text area of the open window (empty while closed).
  static DebugTextArea& TextArea();
  // The left edge of a window opened beside a game window whose right edge is main_right: two
  // pixels to its right, but never beyond 200 pixels short of the monitor's right edge. A
  // monitor not known (all four sides 0) leaves it beside the game window.
  static int32_t LeftEdge(int32_t main_right, const MonitorRect& monitor);
};

}  // namespace engine
