// The debug window before the media layer starts: opening leaves it closed, and the refresh the
// error report and the frame step ask for only clears the pending flag. Its text area's lines and
// scroll positions, and where it opens.
#include "engine/game/debug_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/game/hot_keys.h"
#include "engine/game/program_restart.h"
#include "engine/shell/test_play_record.h"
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

// Each new text keeps the horizontal position, to whole characters and within the widest line
// (less the area's width); lines scroll within the text.
TEST(DebugTextArea, KeepsTheHorizontalPositionAndScrollsWithinTheText) {
  const struct {
    int32_t before;
    size_t widest;  // characters
    int32_t after;
  } kCases[] = {{100, 100, 96}, {500, 100, 100 * 6 - 194}, {30, 10, 0}, {0, 100, 0}, {17, 40, 12}};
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
                  {100, 1000, last, 46 * 6 - 194}, {0, -1000, last, 0}};
  for (const auto& s : kScrolls) {
    area.ScrollLines(s.lines);
    area.ScrollPixels(s.pixels);
    EXPECT_EQ(area.first_line, s.first_line) << s.lines;
    EXPECT_EQ(area.scroll_x, s.scroll_x) << s.pixels;
  }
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
