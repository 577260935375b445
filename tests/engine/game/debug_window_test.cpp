// The debug window before the media layer starts: opening leaves it closed, and the refresh the
// error report and the frame step ask for only clears the pending flag. Its text area's lines and
// scroll positions, and where it opens.
#include "engine/game/debug_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/game/game_options.h"
#include "engine/game/hot_keys.h"
#include "engine/game/program_restart.h"
#include "engine/shell/error_report.h"
#include "engine/shell/test_play_record.h"
#include "media/window/main_window.h"
#include "platform/win32/window_system.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/game/game_fakes.h"
#include "tests/support/engine_test_environment.h"
#include "engine/shell/input_state.h"
#include "engine/shell/shell_globals.h"

namespace debug_window_test {

TEST(DebugWindow, OpenLeavesItClosedAndTheRefreshClearsThePendingFlag) {
  engine::DebugWindow::Open();
  EXPECT_FALSE(engine::DebugWindow::IsOpen());
  for (int open_first : {0, 1}) {
    if (open_first) engine::DebugWindow::Open();
    engine::DebugWindow::UpdatePending() = 1;
    // The engine's refresh, as the error report reaches it.
    engine::GetShellNeighbours().UpdateDebugWindow();
    EXPECT_EQ(engine::DebugWindow::UpdatePending(), 0);
  }
  engine::DebugWindow::Destroy();
  EXPECT_FALSE(engine::DebugWindow::IsOpen());
}

// The restart of the whole program destroys an open debug window first.
TEST(DebugWindow, TheProgramRestartDestroysAnOpenWindow) {
  engine::GetTestPlayRecord().debug_window_open = true;
  engine::ProcessRestart restart;
  restart.DestroyDebugWindow();
  EXPECT_FALSE(engine::DebugWindow::IsOpen());
  restart.DestroyDebugWindow();  // a closed window stays closed
  EXPECT_FALSE(engine::DebugWindow::IsOpen());
}

// Without the media layer there is no window to open: F3 in test play asks for it each time and
// nothing opens.
TEST(DebugWindow, F3InTestPlayOpensNothingWithoutTheMediaLayer) {
  engine::GetShellGlobals().test_play = 1;
  engine::InputState& input = engine::GetInputState();
  for (int i = 0; i < 2; ++i) {
    input.function_pressed[engine::kF3] = 1;
    engine::HandleHotKeys();
    input.function_pressed[engine::kF3] = 0;
    EXPECT_FALSE(engine::DebugWindow::IsOpen());
    EXPECT_EQ(engine::DebugWindow::Handle(), 0u);
  }
  engine::GetShellGlobals().test_play = 0;
}

// The text area keeps the last 2,000 bytes, which may begin inside a line, and shows its end.
TEST(DebugTextArea, ShowsTheEndOfTheLastTwoThousandBytes) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += "line " + std::to_string(1000 + i) + "\r\n";  // 11 bytes each
  ASSERT_EQ(text.size(), 2750u);
  engine::DebugTextArea area;
  area.SetText(text);
  // 2,000 bytes: 181 whole lines and the last 9 bytes of another, then the empty line after
  // the final line end.
  ASSERT_EQ(area.lines.size(), 183u);
  EXPECT_EQ(area.lines.front(), "ne 1068");
  EXPECT_EQ(area.lines[1], "line 1069");
  EXPECT_EQ(area.lines[181], "line 1249");
  EXPECT_EQ(area.first_line, 183 - engine::DebugTextArea::kVisibleLines);

  // A short text is in view whole.
  area.SetText("one\r\ntwo");
  EXPECT_EQ(area.lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(area.first_line, 0);
}

// A backslash the debug text holds coded shows as one backslash; a typed one stays as it is.
TEST(DebugTextArea, CodedBackslashesShowAsOneBackslash) {
  engine::DebugTextArea area;
  area.SetText(std::string("a\x01\x02\x01") + "b\r\nc\\d");
  EXPECT_EQ(area.lines, (std::vector<std::string>{"a\\b", "c\\d"}));
}

// Each new text keeps the horizontal position, to whole characters and within the widest line
// (less the area's width); lines scroll within the text.
TEST(DebugTextArea, KeepsTheHorizontalPositionAndScrollsWithinTheText) {
  const struct {
    int32_t before;
    size_t widest;  // characters
    int32_t after;
  } kCases[] = {{100, 100, 96}, {500, 100, 100 * 6 - engine::DebugTextArea::kWidth}, {30, 10, 0}, {0, 100, 0},
                {17, 40, 12}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.before);
    engine::DebugTextArea area;
    area.scroll_x = c.before;
    area.SetText("short\r\n" + std::string(c.widest, 'x') + "\r\nend");
    EXPECT_EQ(area.scroll_x, c.after);
  }

  engine::DebugTextArea area;
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::string(46, 'y') + "\r\n";  // 1,920 bytes
  area.SetText(text);
  const int32_t last = 41 - engine::DebugTextArea::kVisibleLines;
  EXPECT_EQ(area.first_line, last);
  const struct {
    int32_t lines, pixels;
    int32_t first_line, scroll_x;
  } kScrolls[] = {{-3, 0, last - 3, 0},  {-100, 0, 0, 0},   {2, 50, 2, 50},
                  {100, 1000, last, 46 * 6 - engine::DebugTextArea::kWidth}, {0, -1000, last, 0}};
  for (const auto& s : kScrolls) {
    area.ScrollLines(s.lines);
    area.ScrollPixels(s.pixels);
    EXPECT_EQ(area.first_line, s.first_line) << s.lines;
    EXPECT_EQ(area.scroll_x, s.scroll_x) << s.pixels;
  }
}

// The text area is what the window's layout leaves beside and above the two scroll bars: 177
// pixels of 29 lines.
TEST(DebugTextArea, TakesWhatTheScrollBarsLeave) {
  EXPECT_EQ(engine::DebugTextArea::kWidth, 198 - 2 * 2 - 17);
  EXPECT_EQ(engine::DebugTextArea::kVisibleLines, (439 - 2 * 2 - 17) / 14);
  EXPECT_EQ(engine::DebugTextArea::kVisibleLines, 29);
}

// A scroll bar's thumb against a model of the bar: arrows of 17 pixels at both ends, a thumb of
// track x page / total pixels (at least 8), placed at (track - thumb) x position / (total -
// page); a text that fits shows no thumb. Sizes that do not divide evenly included.
TEST(ScrollBarLayout, TheThumbStandsForThePartInView) {
  const struct {
    int32_t start, end;
    int64_t total, page, position;
    int32_t thumb_start, thumb_end;  // equal: disabled
  } kCases[] = {
      // 418 pixels: a track of 384.
      {2, 420, 100, 29, 0, 19, 19 + 111},                    // 384 x 29 / 100 = 111.36
      {2, 420, 100, 29, 71, 19 + 273, 19 + 384},             // at the end
      {2, 420, 100, 29, 35, 19 + 273 * 35 / 71, 19 + 273 * 35 / 71 + 111},
      {2, 420, 30, 29, 1, 19 + 13, 19 + 384},                // 384 x 29 / 30 = 371
      {2, 420, 29, 29, 0, 19, 19},                           // all in view
      {2, 420, 3, 29, 0, 19, 19},
      {2, 420, 100000, 29, 50000, 19 + 376 * 50000 / 99971, 19 + 376 * 50000 / 99971 + 8},  // the smallest thumb
      {2, 179, 1000, 177, 100, 19 + (143 - 25) * 100 / 823, 19 + (143 - 25) * 100 / 823 + 25},  // 143 x 177 / 1000
      {2, 179, 1000, 177, 5000, 19 + 118, 19 + 143},         // beyond the end: at the end
      {2, 30, 100, 29, 0, 19, 19},                           // no room for a track
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.total) + " at " + std::to_string(c.position));
    const engine::ScrollBarLayout bar = engine::ScrollBarLayout::Make(c.start, c.end, c.total, c.page, c.position);
    EXPECT_EQ(bar.track_start, c.start + 17);
    EXPECT_EQ(bar.thumb_start, c.thumb_start);
    EXPECT_EQ(bar.thumb_end, c.thumb_end);
    EXPECT_EQ(bar.enabled(), c.thumb_end > c.thumb_start);
    if (!bar.enabled()) continue;
    // Dragging the thumb back to where it stands gives the position back, to the nearest unit
    // of the room it moves in.
    const int64_t back = bar.PositionAt(bar.thumb_start, c.total, c.page);
    const int64_t room = (bar.track_end - bar.track_start) - (bar.thumb_end - bar.thumb_start);
    const int64_t units = c.total - c.page;
    EXPECT_LE(std::llabs(back - std::min(c.position, units)), (units + room - 1) / room) << back;
    EXPECT_EQ(bar.PositionAt(bar.track_start - 50, c.total, c.page), 0);
    EXPECT_EQ(bar.PositionAt(bar.track_end + 50, c.total, c.page), units);
  }
}

// Presses of the left button by where they land: the arrows move a line or a character, the
// tracks a page, the thumbs are dragged; a bar with nothing to scroll does nothing, and the
// save button is its own.
TEST(DebugWindowParts, APressActsByWhereItLands) {
  using Part = engine::DebugWindowPart;
  engine::DebugTextArea area;
  std::string text;
  for (int i = 0; i < 45; ++i) text += std::string(40, 'x') + "\r\n";  // 1,890 bytes: 46 lines of 240 pixels
  area.SetText(text);
  area.ScrollLines(-10);
  area.ScrollPixels(30);
  ASSERT_EQ(area.first_line, 46 - 29 - 10);
  const engine::ScrollBarLayout v = area.VerticalBar(), h = area.HorizontalBar();
  ASSERT_TRUE(v.enabled());
  ASSERT_TRUE(h.enabled());
  const struct {
    int32_t x, y;
    Part part;
  } kCases[] = {
      {188, 5, Part::kLineUp},
      {188, 410, Part::kLineDown},
      {188, v.thumb_start - 1, Part::kPageUp},
      {188, v.thumb_end, Part::kPageDown},
      {188, (v.thumb_start + v.thumb_end) / 2, Part::kVerticalThumb},
      {5, 428, Part::kColumnLeft},
      {170, 428, Part::kColumnRight},
      {h.thumb_start - 1, 428, Part::kPageLeft},
      {h.thumb_end, 428, Part::kPageRight},
      {(h.thumb_start + h.thumb_end) / 2, 428, Part::kHorizontalThumb},
      {188, 428, Part::kNothing},  // the corner between the bars
      {100, 200, Part::kNothing},  // the text
      {150, 460, Part::kSaveButton},
      {100, 460, Part::kNothing},  // the note
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(engine::HitTestDebugWindow(area, c.x, c.y), c.part) << c.x << "," << c.y;
  }
  engine::DebugTextArea fits;
  fits.SetText("one\r\ntwo");
  EXPECT_EQ(engine::HitTestDebugWindow(fits, 188, 5), Part::kNothing);
  EXPECT_EQ(engine::HitTestDebugWindow(fits, 5, 428), Part::kNothing);
}

// The window opens two pixels right of the game window, but no further right than 200 pixels
// short of the right edge of the monitor the game started on, on any monitor; with no monitor
// known it stays beside the game window.
TEST(DebugWindow, OpensBesideTheGameWindowWithinItsMonitor) {
  const struct {
    int32_t main_right;
    engine::MonitorRect monitor;
    int32_t left;
  } kCases[] = {{800, {0, 0, 1920, 1080}, 802},     {1900, {0, 0, 1920, 1080}, 1720},
                {1718, {0, 0, 1920, 1080}, 1720},   {3000, {1920, 0, 3840, 1080}, 3002},
                {3800, {1920, 0, 3840, 1080}, 3640}, {-100, {-1280, 0, 0, 1024}, -200},
                {1900, {0, 0, 0, 0}, 1902}};
  for (const auto& c : kCases) {
    EXPECT_EQ(engine::DebugWindow::LeftEdge(c.main_right, c.monitor), c.left) << c.main_right;
  }
}

// The save button ("ログ保存"): a press and a release over it write the debug text to
// "DebugLog.txt" and open it with always-run on, so that a game window left inactive by the click
// still saves; afterwards always-run is the game's own setting from "Game.dat" again, whatever it
// was before the press.
TEST(DebugWindow, TheSaveButtonSavesWithAlwaysRunOnAndThenTakesTheGamesSetting) {
  testsupport::TempFolder folder;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  data_test_support::RecordedServices services;
  testsupport::ScriptedShellPlatform platform;
  std::vector<int> always_run_when_opened;
  platform.open_with_associated_program = [&](const std::string& name) {
    EXPECT_EQ(name, "DebugLog.txt");
    always_run_when_opened.push_back(ZiDiv::GetAlwaysRunFlag());
  };
  const int32_t at_button = (460 << 16) | 150;
  std::vector<uint8_t>& options = engine::GetBasicData().options;
  if (options.size() <= engine::kOptionAlwaysRun) options.resize(engine::kOptionAlwaysRun + 1);
  const struct {
    uint8_t setting;
    int before_press;
  } kCases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (const auto& c : kCases) {
    options[engine::kOptionAlwaysRun] = c.setting;
    ZiDiv::SetAlwaysRunFlag(c.before_press);
    engine::DebugText() = "line\r\n";
    always_run_when_opened.clear();
    engine::DebugWindow::Procedure(0, platform::kWmLButtonDown, 0, at_button);
    engine::DebugWindow::Procedure(0, platform::kWmLButtonUp, 0, at_button);
    EXPECT_EQ(always_run_when_opened, std::vector<int>{1}) << int{c.setting} << " " << c.before_press;
    EXPECT_EQ(ZiDiv::GetAlwaysRunFlag(), c.setting) << int{c.setting} << " " << c.before_press;
    EXPECT_EQ(folder.Read("DebugLog.txt"), "line\n");
  }
  // A press that ends away from the button saves nothing.
  std::filesystem::remove(folder.path() / "DebugLog.txt");
  engine::DebugWindow::Procedure(0, platform::kWmLButtonDown, 0, at_button);
  engine::DebugWindow::Procedure(0, platform::kWmLButtonUp, 0, (200 << 16) | 100);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "DebugLog.txt"));
  ZiDiv::SetAlwaysRunFlag(0);
  std::filesystem::current_path(before);
}

// The window's close box closes it: the next F3 in test play asks for a new window instead of
// closing one.
TEST(DebugWindow, TheCloseBoxClosesItSoThatF3OpensANewOne) {
  engine::GetShellGlobals().test_play = 1;
  engine::GetTestPlayRecord().debug_window_open = true;
  EXPECT_EQ(engine::DebugWindow::Procedure(0, platform::kWmClose, 0, 0), 0);
  EXPECT_FALSE(engine::DebugWindow::IsOpen());
  game_test_support::ScriptedHotKeyNeighbours keys;
  std::vector<std::string> asked;
  keys.open_debug_window = [&] { asked.push_back("open"); };
  keys.close_debug_window = [&] { asked.push_back("close"); };
  engine::InputState& input = engine::GetInputState();
  input.function_pressed[engine::kF3] = 1;
  engine::HandleHotKeys();
  input.function_pressed[engine::kF3] = 0;
  EXPECT_EQ(asked, std::vector<std::string>{"open"});
  engine::GetShellGlobals().test_play = 0;
}

}  // namespace debug_window_test

// The hot keys reach the test-play tools and the reload of edited data (F11) through the
// program's own neighbours, with the media layer in use or not.
TEST(DebugWindow, TheEngineInstallsTheTestPlayTools) {
  for (const bool front_end : {false, true}) {
    testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(front_end);
    EXPECT_NE(dynamic_cast<engine::PlayHotKeyNeighbours*>(&engine::GetHotKeyNeighbours()), nullptr) << front_end;
  }
  testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(false);
}
