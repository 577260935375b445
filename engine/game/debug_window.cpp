/*
 * Runs the test-play debug window: a separate native window that shows the end of the debug text
 * with two scroll bars and a save button. Window messages reach Procedure, which changes the one
 * shared text area and press state and then redraws. Drawing goes to an off-screen graph through
 * the media layer, and the pixels are copied from there to the window. Scroll bars are not stored:
 * drawing, hit testing and dragging each compute them from the text area, so they agree as long as
 * all of them use the same layout. Open must succeed before anything is shown, and Destroy returns
 * the shared state to its closed form.
 */
#include "engine/game/debug_window.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/game/game_options.h"
#include "engine/data/text_encoding.h"
#include "engine/shell/error_report.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/test_play_record.h"
#include "engine/text_sound/text_codes.h"
#include "media/core/handle.h"
#include "media/font/font_handle.h"
#include "media/core/char_code.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/soft/clip_rect.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "platform/win32/draw_context.h"
#include "platform/win32/window_system.h"

namespace engine {
namespace debug_window_detail {

using Layout = DebugWindowLayout;

constexpr int kFontSize = 12;
// Counted in bytes of the raw debug text, before its backslash escapes are undone.
constexpr size_t kShownBytes = 2000;
constexpr uint32_t kPaper = 0xFFFFFF, kInk = 0x000000, kPanel = 0xD4D0C8, kTrack = 0xECEAE6, kShade = 0x808080,
                   kDisabledInk = 0xA0A0A0;
constexpr const char* kFace = "MS Gothic";
// The labels as the window shows them, whatever the language.
constexpr const char* kNote = " F3:デバッグウィンドウ切換";
constexpr const char* kSaveButton = "ログ保存";
constexpr char16_t kClassName[] = u"OstelDebugWindow";
// The gap between the game window's frame and the debug window's.
constexpr int kGap = 2;

// Zero while no window exists; drawing and list updates test it before touching the window.
platform::WindowHandle window = 0;
// Stays true after the window is destroyed, since a window class outlives its windows and
// registering the same name twice fails.
bool class_registered = false;
DebugTextArea text_area;

// A press of the left button that is being followed: on a thumb (dragged, grabbed this many
// pixels from its start) or on the save button (which acts when the button comes up over it).
struct Press {
  DebugWindowPart part = DebugWindowPart::kNothing;
  int32_t grab = 0;
};
Press press;

uint8_t AlwaysRunSetting() {
  // An options list too short to hold the entry counts as the setting being off.
  const std::vector<uint8_t>& options = GetBasicData().options;
  return kOptionAlwaysRun < options.size() ? options[kOptionAlwaysRun] : 0;
}

platform::WindowHandle MainWindow() { return static_cast<platform::WindowHandle>(ZiDiv::GetMainWindowHandle()); }

// The save button: the debug text goes to "DebugLog.txt" (with the game kept running while the
// file opens), then the game's own always-run setting again, and the keyboard focus goes by
// the debug window back to the game window.
void SaveLog() {
  ZiDiv::SetAlwaysRunFlag(1);
  SaveDebugLog();
  ZiDiv::SetAlwaysRunFlag(AlwaysRunSetting());
  if (window != 0) platform::RaiseClassWindow(window);
  platform::RaiseClassWindow(MainWindow());
}

// Where a press lands on a scroll bar: an arrow, the track before or after the thumb, or the
// thumb; nothing on a disabled bar.
DebugWindowPart OnBar(const ScrollBarLayout& bar, int32_t along, DebugWindowPart back, DebugWindowPart forward,
                      DebugWindowPart page_back, DebugWindowPart page_forward, DebugWindowPart thumb) {
  // The tests run from the outer ends inwards, and each end is exclusive. With a track from 16 to
  // 184 and a thumb from 50 to 90, 49 pages back, 50 to 89 hold the thumb, and 90 pages forward.
  if (!bar.enabled()) return DebugWindowPart::kNothing;
  if (along < bar.track_start) return back;
  if (along >= bar.track_end) return forward;
  if (along < bar.thumb_start) return page_back;
  if (along >= bar.thumb_end) return page_forward;
  return thumb;
}

// Starts acting on a press of the left button at (x, y).
void PressAt(int32_t x, int32_t y) {
  const DebugWindowPart part = HitTestDebugWindow(text_area, x, y);
  press = Press{part, 0};
  // The text width cut down to whole characters, so that paging sideways does not split a column:
  // a width of 205 with 6-pixel characters would page by 204.
  constexpr int32_t kPageColumns = DebugTextArea::kWidth / DebugTextArea::kCharWidth * DebugTextArea::kCharWidth;
  switch (part) {
    case DebugWindowPart::kLineUp: text_area.ScrollLines(-1); break;
    case DebugWindowPart::kLineDown: text_area.ScrollLines(1); break;
    case DebugWindowPart::kPageUp: text_area.ScrollLines(-DebugTextArea::kVisibleLines); break;
    case DebugWindowPart::kPageDown: text_area.ScrollLines(DebugTextArea::kVisibleLines); break;
    case DebugWindowPart::kColumnLeft: text_area.ScrollPixels(-DebugTextArea::kCharWidth); break;
    case DebugWindowPart::kColumnRight: text_area.ScrollPixels(DebugTextArea::kCharWidth); break;
    case DebugWindowPart::kPageLeft: text_area.ScrollPixels(-kPageColumns); break;
    case DebugWindowPart::kPageRight: text_area.ScrollPixels(kPageColumns); break;
    // Remembers where inside the thumb the pointer took hold; without it the thumb's start would
    // jump to the pointer at the first move.
    case DebugWindowPart::kVerticalThumb: press.grab = y - text_area.VerticalBar().thumb_start; break;
    case DebugWindowPart::kHorizontalThumb: press.grab = x - text_area.HorizontalBar().thumb_start; break;
    case DebugWindowPart::kSaveButton:
    // Neither changes the picture, so there is no redraw; the save button waits for the release in
    // Procedure.
    case DebugWindowPart::kNothing: return;
  }
  DebugWindow::Redraw();
}

// Follows a dragged thumb to the pointer at (x, y).
void DragTo(int32_t x, int32_t y) {
  if (press.part == DebugWindowPart::kVerticalThumb) {
    const int64_t total = static_cast<int64_t>(text_area.lines.size());
    // Pointer less grab is where the thumb should start. Each move is worked out from the original
    // grab and not from the previous move, so rounding does not build up during a drag.
    const int64_t target = text_area.VerticalBar().PositionAt(y - press.grab, total, DebugTextArea::kVisibleLines);
    // PositionAt gives an absolute position while the scroll methods take a step, hence the
    // difference; they also clamp the result.
    text_area.ScrollLines(static_cast<int32_t>(target - text_area.first_line));
  } else if (press.part == DebugWindowPart::kHorizontalThumb) {
    const int64_t target =
        text_area.HorizontalBar().PositionAt(x - press.grab, text_area.WidestPixels(), DebugTextArea::kWidth);
    text_area.ScrollPixels(static_cast<int32_t>(target - text_area.scroll_x));
  } else {
    // Plain pointer movement, or a press on something other than a thumb, ends here without a
    // redraw.
    return;
  }
  DebugWindow::Redraw();
}

// Copies the whole of the current draw target (the window's size) into the window.
void PresentTarget() {
  const ZiDiv::IntRect rect{0, 0, Layout::kWidth, Layout::kHeight};
  ZiDiv::BASEIMAGE image{};
  // With no image to read there is nothing to copy, so the window keeps what it showed.
  if (ZiDiv::LockDrawTargetImage(&rect, &image) != 0) return;
  // Starts out black, which is what remains wherever the locked image is smaller than the window
  // or is not in a 32-bit format.
  std::vector<uint32_t> pixels(static_cast<size_t>(Layout::kWidth) * Layout::kHeight, 0);
  const ZiDiv::ColorFormat& format = image.color_format;
  if (format.bytes_per_pixel == 4 && image.pixels != nullptr) {
    for (int y = 0; y < Layout::kHeight && y < image.height; ++y) {
      // Rows are pitch bytes apart, which may be more than the width times four, so each row is
      // found by its byte offset.
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.pixels) +
                                                          static_cast<size_t>(y) * image.pitch);
      for (int x = 0; x < Layout::kWidth && x < image.width; ++x) {
        const uint32_t v = row[x];
        // The shifts come from the target's own format, and the channels are packed again as red,
        // green, blue to match the masks below. With shifts 0, 8 and 16, 0x112233 becomes
        // 0x332211.
        const uint32_t r = (v >> format.red_shift) & 0xFF, g = (v >> format.green_shift) & 0xFF,
                       b = (v >> format.blue_shift) & 0xFF;
        pixels[static_cast<size_t>(y) * Layout::kWidth + x] = (r << 16) | (g << 8) | b;
      }
    }
  }
  ZiDiv::UnlockDrawTargetImage();
  const platform::DrawContext context = platform::GetWindowDrawContext(window);
  if (context == 0) return;
  // The negative height marks the rows as running from the top down, the order they were copied
  // in; a positive one would show the picture upside down.
  const platform::BitFieldImageInfo info{Layout::kWidth, -Layout::kHeight, 32, 0xFF0000, 0xFF00, 0xFF};
  platform::CopyBitsToContext(context, 0, 0, Layout::kWidth, Layout::kHeight, 0, 0, pixels.data(), info);
  platform::ReleaseWindowDrawContext(window, context);
}

// A raised square button face from (x1, y1) to (x2, y2), right and bottom exclusive.
void DrawButtonFace(int x1, int y1, int x2, int y2) {
  ZiDiv::DrawBoxShape(x1, y1, x2, y2, kPanel, 1);
  ZiDiv::DrawLineShape(x1, y1, x2 - 1, y1, kPaper, 1);
  ZiDiv::DrawLineShape(x1, y1, x1, y2 - 1, kPaper, 1);
  // The shaded edges lie on x2 - 1 and y2 - 1, the last column and row inside the exclusive
  // bounds.
  ZiDiv::DrawLineShape(x1, y2 - 1, x2, y2 - 1, kShade, 1);
  ZiDiv::DrawLineShape(x2 - 1, y1, x2 - 1, y2, kShade, 1);
}

// One scroll bar: its track, its two arrows (each a triangle pointing away from the track) and
// its thumb. `vertical` bars run from top to bottom at x [across, across + kBar).
void DrawScrollBar(const ScrollBarLayout& bar, int across, bool vertical) {
  // Turns a stretch along the bar into left, top, right and bottom, so the rest of the function
  // serves both directions.
  const auto box = [&](int from, int to) {
    return vertical ? std::array<int, 4>{across, from, across + Layout::kBar, to}
                    : std::array<int, 4>{from, across, to, across + Layout::kBar};
  };
  const std::array<int, 4> track = box(bar.track_start, bar.track_end);
  ZiDiv::DrawBoxShape(track[0], track[1], track[2], track[3], kTrack, 1);
  const uint32_t arrow_ink = bar.enabled() ? kInk : kDisabledInk;
  for (const bool forward : {false, true}) {
    const std::array<int, 4> face = forward ? box(bar.track_end, bar.end) : box(bar.start, bar.track_start);
    DrawButtonFace(face[0], face[1], face[2], face[3]);
    // The sign d mirrors the triangle: for the back arrow it is -1, which puts the base at cy + 2
    // and the tip at cy - 2, pointing up.
    const int cx = (face[0] + face[2]) / 2, cy = (face[1] + face[3]) / 2, d = forward ? 1 : -1;
    if (vertical) {
      ZiDiv::DrawTriangleShape(cx - 4, cy - 2 * d, cx + 4, cy - 2 * d, cx, cy + 2 * d, arrow_ink, 1);
    } else {
      ZiDiv::DrawTriangleShape(cx - 2 * d, cy - 4, cx - 2 * d, cy + 4, cx + 2 * d, cy, arrow_ink, 1);
    }
  }
  if (bar.enabled()) {
    const std::array<int, 4> thumb = box(bar.thumb_start, bar.thumb_end);
    DrawButtonFace(thumb[0], thumb[1], thumb[2], thumb[3]);
  }
}

}  // namespace debug_window_detail

// The thumb takes the same share of the track as the page takes of the total, and its offset the
// same share of the free track as the position of the scroll range. With a 200-pixel track, total
// 100, page 25 and position 30, the thumb is 50 long (if kMinThumb is no more) and starts (200 -
// 50) * 30 / 75 = 60 pixels in. At the last position, 75, it ends exactly at the track's end.
ScrollBarLayout ScrollBarLayout::Make(int32_t start, int32_t end, int64_t total, int64_t page, int64_t position) {
  ScrollBarLayout bar;
  bar.start = start;
  bar.end = end;
  bar.track_start = start + DebugWindowLayout::kBar;
  // A bar too short for its two arrows gets an empty track instead of a negative one.
  bar.track_end = std::max(bar.track_start, end - DebugWindowLayout::kBar);
  bar.thumb_start = bar.thumb_end = bar.track_start;
  const int64_t track = bar.track_end - bar.track_start;
  // When everything fits, the thumb stays empty at the track's start. Past this line total is
  // above page and page above 0, so neither division below can be by zero.
  if (total <= page || page <= 0 || track <= 0) return bar;
  // The lower bound is itself limited to the track, because std::clamp needs its lower bound to be
  // no higher than its upper one.
  const int64_t thumb = std::clamp<int64_t>(track * page / total, std::min<int64_t>(kMinThumb, track), track);
  const int64_t offset = (track - thumb) * std::clamp<int64_t>(position, 0, total - page) / (total - page);
  bar.thumb_start = static_cast<int32_t>(bar.track_start + offset);
  bar.thumb_end = static_cast<int32_t>(bar.thumb_start + thumb);
  return bar;
}

// The inverse of Make's offset, rounded to the nearest position. With 150 pixels of room and a
// scroll range of 75, an offset of 61 stands for 30.5 and gives (2 * 61 * 75 + 150) / 300 = 31,
// while 60 gives back 30.
int64_t ScrollBarLayout::PositionAt(int32_t thumb_start_at, int64_t total, int64_t page) const {
  const int64_t room = (track_end - track_start) - (thumb_end - thumb_start);
  if (!enabled() || room <= 0 || total <= page) return 0;
  // A pointer dragged beyond either end of the track holds the thumb at that end.
  const int64_t offset = std::clamp<int64_t>(int64_t{thumb_start_at} - track_start, 0, room);
  return (2 * offset * (total - page) + room) / (2 * room);
}

void DebugTextArea::SetText(const std::string& debug_text) {
  using namespace debug_window_detail;
  // The cut is made by bytes, so the first line shown may start partway through a line of the full
  // text.
  const std::string tail =
      UnescapeBackslashes(debug_text.size() > kShownBytes ? debug_text.substr(debug_text.size() - kShownBytes) : debug_text);
  // There is at least one line, even for empty text, and a final newline leaves an empty line at
  // the end: "a\r\nb\n" becomes "a", "b" and "".
  lines.assign(1, std::string());
  for (const char c : tail) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  // Dragging can leave the sideways scroll inside a character; new text brings it back to a column
  // start, and ScrollPixels then limits it to the new widest line.
  const int32_t kept = scroll_x / kCharWidth * kCharWidth;
  scroll_x = 0;
  ScrollPixels(kept);
  first_line = 0;
  // Asks for more lines than can be scrolled, so the clamp lands on the last page and the newest
  // text is in view.
  ScrollLines(static_cast<int32_t>(lines.size()));
}

void DebugTextArea::ScrollLines(int32_t count) {
  // Zero when all lines fit, which pins the first line at 0. The sum below is made in 64 bits so
  // that a large step cannot overflow before it is clamped.
  const int64_t last = std::max<int64_t>(0, static_cast<int64_t>(lines.size()) - kVisibleLines);
  first_line = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(first_line) + count, 0, last));
}

// Counts bytes in the game's code page, not characters, so a two-byte character takes two columns.
int64_t DebugTextArea::WidestPixels() const {
  size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  return static_cast<int64_t>(widest) * kCharWidth;
}

void DebugTextArea::ScrollPixels(int32_t count) {
  // The range depends on the lines held now, so the lines must be replaced before the scroll is
  // adjusted, as SetText does.
  const int64_t last = std::max<int64_t>(0, WidestPixels() - kWidth);
  scroll_x = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(scroll_x) + count, 0, last));
}

ScrollBarLayout DebugTextArea::VerticalBar() const {
  using Layout = DebugWindowLayout;
  // This bar measures in lines and the horizontal one in pixels; DragTo must pass PositionAt the
  // same units.
  return ScrollBarLayout::Make(Layout::kTextTop, Layout::kTextBottom, static_cast<int64_t>(lines.size()),
                               kVisibleLines, first_line);
}

ScrollBarLayout DebugTextArea::HorizontalBar() const {
  using Layout = DebugWindowLayout;
  return ScrollBarLayout::Make(Layout::kTextLeft, Layout::kTextRight, WidestPixels(), kWidth, scroll_x);
}

DebugWindowPart HitTestDebugWindow(const DebugTextArea& area, int32_t x, int32_t y) {
  using Layout = DebugWindowLayout;
  using Part = DebugWindowPart;
  using debug_window_detail::OnBar;
  // Right and bottom edges are exclusive, and the square where the two bars meet belongs to
  // neither of them.
  if (x >= Layout::kTextRight && x < Layout::kTextRight + Layout::kBar && y >= Layout::kTextTop &&
      y < Layout::kTextBottom) {
    return OnBar(area.VerticalBar(), y, Part::kLineUp, Part::kLineDown, Part::kPageUp, Part::kPageDown,
                 Part::kVerticalThumb);
  }
  if (y >= Layout::kTextBottom && y < Layout::kTextBottom + Layout::kBar && x >= Layout::kTextLeft &&
      x < Layout::kTextRight) {
    return OnBar(area.HorizontalBar(), x, Part::kColumnLeft, Part::kColumnRight, Part::kPageLeft, Part::kPageRight,
                 Part::kHorizontalThumb);
  }
  if (x >= Layout::kButtonLeft && x < Layout::kButtonRight && y >= Layout::kButtonTop && y < Layout::kButtonBottom) {
    return Part::kSaveButton;
  }
  return Part::kNothing;
}

int64_t DebugWindow::Procedure(uintptr_t handle, uint32_t message, uint64_t wparam, int64_t lparam) {
  using namespace debug_window_detail;
  // Read as signed, since the pointer can have negative coordinates left of or above the client
  // area.
  const int x = platform::LowWordSigned(lparam), y = platform::HighWordSigned(lparam);
  switch (message) {
    case platform::kWmClose:
      Destroy();
      return 0;
    case platform::kWmLButtonDown:
      PressAt(x, y);
      return 0;
    case platform::kWmMouseMove:
      DragTo(x, y);
      return 0;
    case platform::kWmLButtonUp: {
      // Saving needs both the press and the release on the button, so sliding off it before
      // letting go cancels.
      const bool on_button = press.part == DebugWindowPart::kSaveButton &&
                             HitTestDebugWindow(text_area, x, y) == DebugWindowPart::kSaveButton;
      // Cleared before saving, so that pointer moves handled in the meantime find no press to
      // follow.
      press = Press{};
      if (on_button) SaveLog();
      return 0;
    }
    case platform::kWmPaint:
      Redraw();
      return 0;
    case platform::kWmMouseWheel:
    case platform::kWmMouseHWheel: {
      // A notch (120) is three lines down the text, or three characters across it.
      const int notches = -static_cast<int16_t>((wparam >> 16) & 0xFFFF) / platform::kWheelDelta;
      if (message == platform::kWmMouseWheel) {
        text_area.ScrollLines(3 * notches);
      } else {
        // A positive sideways delta means right, so this second minus undoes the first: 120 moves
        // three characters to the right.
        text_area.ScrollPixels(-3 * notches * DebugTextArea::kCharWidth);
      }
      Redraw();
      return 0;
    }
    default:
      return platform::DefaultWindowProcedure(static_cast<platform::WindowHandle>(handle), message, wparam, lparam);
  }
}

int32_t DebugWindow::LeftEdge(int32_t main_right, const MonitorRect& monitor) {
  // A monitor rectangle of all zeros stands for an unknown monitor, and then no limit is applied.
  const bool known = monitor.left != 0 || monitor.top != 0 || monitor.right != 0 || monitor.bottom != 0;
  // Keeps the left edge at least 200 pixels inside the monitor's right edge. A game window ending
  // at 1000 gives 1002, but on a monitor ending at 1100 the result is 900, over the game window.
  return known ? std::min(main_right + debug_window_detail::kGap, monitor.right - 200) : main_right + debug_window_detail::kGap;
}

// This is the live area; changes made through it show at the next redraw.
DebugTextArea& DebugWindow::TextArea() { return debug_window_detail::text_area; }

void DebugWindow::Open() {
  using namespace debug_window_detail;
  // Opening again replaces the window, so two never share the state above.
  if (window != 0) Destroy();
  if (ZiDiv::IsMediaLibraryInitialised() == 0) return;
  if (!class_registered) {
    // Zero means success here; after a failure the next Open tries again.
    class_registered = platform::RegisterWindowClass(kClassName, &DebugWindow::Procedure) == 0;
  }
  if (!class_registered) return;
  const platform::WindowHandle main_window = MainWindow();
  // Its frame two pixels right of the game window's frame, level with its top, kept on the
  // monitor the game started on. The window is made there with the frame an earlier window got,
  // and moved once it shows the frame it gets itself.
  platform::ScreenRect main{};
  // If the frame cannot be read, the window is placed as if the game window ended at the screen's
  // origin.
  if (platform::GetWindowFrameRect(main_window, &main) != 0) main = {};
  const int left = LeftEdge(main.right, GetShellGlobals().monitor), top = main.top;
  const platform::WindowLook look{1, 0, 0, 0};
  platform::ScreenRect framed{0, 0, Layout::kWidth, Layout::kHeight};
  // Grows the rectangle outwards, leaving framed.left and framed.top at or below zero. Subtracting
  // them moves the client area in by the frame's thickness: with a left edge of 1002 and an
  // 8-pixel border the client area starts at 1010.
  platform::AdjustClientToWindow(0, &framed, look);
  const std::u16string title = u"\u30C7\u30D0\u30C3\u30B0\u30A6\u30A3\u30F3\u30C9\u30A6";  // the window's Japanese title
  window = platform::CreateClassWindow(kClassName, title.c_str(), look,
                                       {left - framed.left, top - framed.top, left - framed.left + Layout::kWidth,
                                        top - framed.top + Layout::kHeight});
  if (window == 0) return;
  // Its messages reach it as a dialog's, through the media layer's pump.
  ZiDiv::SetDialogWindowHandle(window);
  press = Press{};
  text_area = DebugTextArea();
  platform::ShowClassWindow(window, 0);
  platform::ScreenRect client{}, frame{};
  if (platform::GetWindowClientRect(window, &client) == 0 && platform::GetWindowFrameRect(window, &frame) == 0) {
    // The actual frame thickness is added to the wanted frame corner, and the window is moved only
    // if its client area is not already there.
    const int client_left = left + (client.left - frame.left), client_top = top + (client.top - frame.top);
    if (client_left != client.left || client_top != client.top) {
      platform::PlaceWindow(window, client_left, client_top, Layout::kWidth, Layout::kHeight);
    }
  }
  // The keyboard stays with the game.
  platform::RaiseClassWindow(main_window);
  // Each opening starts with an empty debug text, and the changed mark asks for the list to be
  // updated from it.
  DebugText().clear();
  GetTestPlayRecord().debug_text_changed = 1;
  GetTestPlayRecord().debug_window_open = true;
  Redraw();
}

void DebugWindow::UpdateList() {
  if (IsOpen() && debug_window_detail::window != 0) {
    debug_window_detail::text_area.SetText(DebugText());
    Redraw();
  }
  // Cleared even when no window is open, so text added while it is closed leaves no update
  // waiting.
  GetTestPlayRecord().debug_text_changed = 0;
}

void DebugWindow::Redraw() {
  using namespace debug_window_detail;
  if (window == 0 || ZiDiv::IsMediaLibraryInitialised() == 0) return;
  // The window draws itself whatever window has the keyboard: a click on it makes the game window
  // inactive, and the media layer's drawing would otherwise wait (pumping messages) until the
  // game window is active again, so that its scroll bars, its wheel and its paints showed
  // nothing new until then.
  const int always_run = ZiDiv::GetAlwaysRunFlag();
  ZiDiv::SetAlwaysRunFlag(1);
  DrawAndPresent();
  ZiDiv::SetAlwaysRunFlag(always_run);
}

void DebugWindow::DrawAndPresent() {
  using namespace debug_window_detail;
  // Made afresh for each drawing and released at the end, so no graph or font is held between
  // redraws.
  const int graph = ZiDiv::MakeScreenGraph(Layout::kWidth, Layout::kHeight, 0);
  if (graph < 0) return;
  const int font = ZiDiv::CreateFontToHandle(kFace, kFontSize, -1, 0, -1, 0, 0, -1);
  // The lines are converted to UTF-8 before drawing, so the font has to read its text as UTF-8.
  if (font > 0) ZiDiv::SetFontTextFormat(ZiDiv::kCharCodeUtf8, font);
  const int target = ZiDiv::GetDrawTargetScreen();
  ZiDiv::SetDrawTargetScreen(graph);
  ZiDiv::DrawBoxShape(0, 0, Layout::kWidth, Layout::kHeight, kPanel, 1);
  // The text area's sunken edge, its paper and the lines in view, kept inside the paper.
  ZiDiv::DrawBoxShape(0, 0, Layout::kWidth, Layout::kAreaBottom, kShade, 1);
  // Inset by one pixel, which leaves the shaded box visible as a thin border.
  ZiDiv::DrawBoxShape(1, 1, Layout::kWidth - 1, Layout::kAreaBottom - 1, kPaper, 1);
  if (font > 0) {
    // Long or sideways-scrolled lines would otherwise run over the border and the scroll bars; the
    // full area is set again after the lines.
    ZiDiv::SetDrawAreaRect(Layout::kTextLeft, Layout::kTextTop, Layout::kTextRight, Layout::kTextBottom);
    int y = Layout::kTextTop;
    const size_t end = std::min(text_area.lines.size(), static_cast<size_t>(text_area.first_line) +
                                                            static_cast<size_t>(DebugTextArea::kVisibleLines));
    for (size_t i = static_cast<size_t>(text_area.first_line); i < end; ++i) {
      ZiDiv::DrawTextWithFontHandle(Layout::kTextLeft - text_area.scroll_x, y,
                                    CodePageToUtf8(text_area.lines[i], GameLocale()).c_str(), kInk, font, 0, 0);
      y += Layout::kLineHeight;
    }
    ZiDiv::SetDrawAreaRect(0, 0, Layout::kWidth, Layout::kHeight);
  }
  DrawScrollBar(text_area.VerticalBar(), Layout::kTextRight, true);
  DrawScrollBar(text_area.HorizontalBar(), Layout::kTextBottom, false);
  // Fills the corner between the bars, which neither of them draws.
  ZiDiv::DrawBoxShape(Layout::kTextRight, Layout::kTextBottom, Layout::kTextRight + Layout::kBar,
                      Layout::kTextBottom + Layout::kBar, kPanel, 1);
  if (font > 0) {
    ZiDiv::DrawTextWithFontHandle(2, Layout::kNoteTop + 6, kNote, kInk, font, 0, 0);
    // The button stands over the note's end.
    ZiDiv::DrawBoxShape(Layout::kButtonLeft, Layout::kButtonTop, Layout::kButtonRight, Layout::kButtonBottom, kPanel, 1);
    ZiDiv::DrawBoxOutlineShape(Layout::kButtonLeft, Layout::kButtonTop, Layout::kButtonRight, Layout::kButtonBottom, kInk);
    ZiDiv::DrawTextWithFontHandle(Layout::kButtonLeft + 4, Layout::kButtonTop + 8, kSaveButton, kInk, font, 0, 0);
  }
  // Has to come before the old target is put back, because it reads whichever target is current.
  PresentTarget();
  // The caller's target returns before the graph is released, so the graph being deleted is no
  // longer drawn to.
  ZiDiv::SetDrawTargetScreen(target);
  if (font > 0) ZiDiv::DeleteHandle(font);
  ZiDiv::ReleaseGraphHandle(graph);
}

void DebugWindow::Destroy() {
  using namespace debug_window_detail;
  GetTestPlayRecord().debug_window_open = false;
  if (window != 0) {
    const platform::WindowHandle closing = window;
    // The handle is cleared first because destroying a window sends it messages at once; a redraw
    // caused by one of them then finds no window and returns.
    window = 0;
    text_area = DebugTextArea();
    press = Press{};
    // Detached before the window goes, so the media layer's message pump is not left with a dead
    // handle.
    ZiDiv::SetDialogWindowHandle(0);
    platform::DestroyClassWindow(closing);
  }
}

// Reads the flag in the test-play record, not the handle, which is why UpdateList checks both.
bool DebugWindow::IsOpen() { return GetTestPlayRecord().debug_window_open; }

// Returned by reference so that callers can set the mark as well as read it; UpdateList resets it.
int32_t& DebugWindow::UpdatePending() { return GetTestPlayRecord().debug_text_changed; }

uintptr_t DebugWindow::Handle() { return debug_window_detail::window; }

}  // namespace engine
