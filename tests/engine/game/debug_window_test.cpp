// The debug window is absent: opening leaves it closed, and the refresh the error report and the
// frame step ask for only clears the pending flag.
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
    ASSERT_TRUE(engine::GetShellNeighbours().debug_window_update);
    engine::GetShellNeighbours().debug_window_update();
    EXPECT_EQ(engine::DebugWindow::UpdatePending(), 0);
  }
  engine::DebugWindow::Destroy();
  EXPECT_FALSE(engine::DebugWindow::IsOpen());
}

TEST(DebugWindow, F3InTestPlayTogglesNothingVisible) {
  engine::GetShellGlobals().test_play = 1;
  engine::InputState& input = engine::GetInputState();
  for (int i = 0; i < 2; ++i) {
    input.function_pressed[engine::kF3] = 1;
    engine::HandleHotKeys();
    input.function_pressed[engine::kF3] = 0;
    EXPECT_FALSE(engine::DebugWindow::IsOpen());
  }
  engine::GetShellGlobals().test_play = 0;
}

}  // namespace debug_window_test

// The engine fills every test-play tool the hot keys call, the reload of edited data (F11) too.
TEST(DebugWindow, TheEngineInstallsTheTestPlayTools) {
  testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(false);
  const engine::HotKeyServices& services = engine::GetHotKeyServices();
  EXPECT_TRUE(services.reload_game_data);
  EXPECT_TRUE(services.draw_picture_watch);
  EXPECT_TRUE(services.draw_watch_overlay);
  EXPECT_TRUE(services.open_debug_window);
}
