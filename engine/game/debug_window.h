#pragma once
// The test-play debug window beside the game window: a second window of the window layer that
// shows the tail of the debug text (the last 2,000 bytes, its last lines in view) in a text area
// with a vertical and a horizontal scroll bar, a note that F3 toggles it and a button that saves
// the whole debug text to "DebugLog.txt". Its picture is drawn through the media layer into a
// screen graph and copied into the window. Opening it empties the debug text; closing it (its
// close box, F3, the restart command, shutdown) destroys the window. The text area behaves as a
// read-only edit control: each update keeps its horizontal scroll position and shows the end of
// the text; the mouse wheel and the scroll bars (their arrows, their tracks and their thumbs)
// scroll it. The keyboard focus stays with the game window.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct MonitorRect;

// The window's client area: 132 x 295 dialog units of an 8-point dialog font (1.5 x 1.625
// pixels each), the text area above, the note and the save button below it.
struct DebugWindowLayout {
  static constexpr int32_t kWidth = 198, kHeight = 480;
  // The text area with its sunken edge, and the part of it that shows text.
  static constexpr int32_t kAreaBottom = 439;
  static constexpr int32_t kEdge = 2;
  static constexpr int32_t kBar = 17;  // the thickness of a scroll bar and the side of its arrows
  static constexpr int32_t kTextLeft = kEdge, kTextTop = kEdge;
  static constexpr int32_t kTextRight = kWidth - kEdge - kBar, kTextBottom = kAreaBottom - kEdge - kBar;
  static constexpr int32_t kLineHeight = 14;
  // The save button.
  static constexpr int32_t kButtonLeft = 141, kButtonTop = 445, kButtonRight = 197, kButtonBottom = 474;
  static constexpr int32_t kNoteTop = 444;
};

// A scroll bar along one axis, in window pixels: the arrows at both ends, the track between them
// and the thumb in the track. Nothing to scroll (the whole text in view) disables the bar: it
// shows no thumb, and its arrows and track do nothing.
struct ScrollBarLayout {
  static constexpr int32_t kMinThumb = 8;

  int32_t start = 0, end = 0;                // the whole bar
  int32_t track_start = 0, track_end = 0;    // between the arrows
  int32_t thumb_start = 0, thumb_end = 0;    // equal when disabled
  bool enabled() const { return thumb_end > thumb_start; }

  // The bar from start to end for a text of `total` units of which `page` are in view from
  // `position` on: a thumb of track x page / total (at least kMinThumb, at most the track),
  // placed at (track - thumb) x position / (total - page) into the track.
  static ScrollBarLayout Make(int32_t start, int32_t end, int64_t total, int64_t page, int64_t position);
  // The position that puts the thumb's start at `thumb_start` (kept to the track), to the
  // nearest unit, for a text of `total` units of which `page` are in view.
  int64_t PositionAt(int32_t thumb_start, int64_t total, int64_t page) const;
};

// The text area's lines and where it is scrolled to.
struct DebugTextArea {
  // Characters of the window's face are 6 pixels wide (a double-byte one takes two).
  static constexpr int32_t kCharWidth = 6;
  static constexpr int32_t kVisibleLines =
      (DebugWindowLayout::kTextBottom - DebugWindowLayout::kTextTop) / DebugWindowLayout::kLineHeight;
  static constexpr int32_t kWidth = DebugWindowLayout::kTextRight - DebugWindowLayout::kTextLeft;

  std::vector<std::string> lines;  // in the game's code page
  int32_t first_line = 0;          // the first line in view
  int32_t scroll_x = 0;            // the horizontal scroll position in pixels

  // The last 2,000 bytes of the debug text (all of it when shorter), escapes undone. The
  // horizontal position is kept to whole characters; the end of the text comes into view.
  void SetText(const std::string& debug_text);
  // Scrolls by lines (down when positive) or pixels (right when positive), kept to the text.
  void ScrollLines(int32_t count);
  void ScrollPixels(int32_t count);
  // The width of the widest line in pixels.
  int64_t WidestPixels() const;
  // The two scroll bars as they stand now: the vertical one right of the text, the horizontal
  // one below it.
  ScrollBarLayout VerticalBar() const;
  ScrollBarLayout HorizontalBar() const;
};

// What a press of the left mouse button in the window does, found by where it is.
enum class DebugWindowPart {
  kNothing,
  kLineUp, kLineDown, kPageUp, kPageDown, kVerticalThumb,
  kColumnLeft, kColumnRight, kPageLeft, kPageRight, kHorizontalThumb,
  kSaveButton,
};
DebugWindowPart HitTestDebugWindow(const DebugTextArea& area, int32_t x, int32_t y);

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
  // The left edge of a window opened beside a game window whose frame's right edge is
  // main_right: two pixels to its right, but never beyond 200 pixels short of the monitor's
  // right edge. A monitor not known (all four sides 0) leaves it beside the game window.
  static int32_t LeftEdge(int32_t main_right, const MonitorRect& monitor);
  // The window's answer to a message of the window layer (its window procedure).
  static int64_t Procedure(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam);

 private:
  // Draws the window's picture and copies it into the window.
  static void DrawAndPresent();
};

}  // namespace engine
