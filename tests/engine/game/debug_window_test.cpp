// The debug window before the media layer starts: opening leaves it closed, and the refresh the
// error report and the frame step ask for only clears the pending flag.
#include "engine/game/debug_window.h"

#include <gtest/gtest.h>

#include "engine/game/hot_keys.h"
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
