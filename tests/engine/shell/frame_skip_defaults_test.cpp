#include <gtest/gtest.h>

#include "engine/shell/game_ini.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/service_fakes.h"

namespace frame_skip_defaults_test {

using engine::SystemState;

class FrameSkipDefaultsTest : public ::testing::Test {
 protected:
  FrameSkipDefaultsTest() {
    engine::GetShellGlobals() = engine::ShellGlobals();
    shell_test_support::SizeSystemDatabase(3, 100);
  }
  ~FrameSkipDefaultsTest() override {
    engine::GetShellGlobals() = engine::ShellGlobals();
    engine::GetGameIniSettings() = engine::GameIniSettings();
  }

  testsupport::ScriptedRecordNeighbours records;
};

// A new system record takes the frame skip of "Game.ini" held to 0..2, and its speed factor
// follows the held value: 3 (one past the range, a single digit "Game.ini" can hold) counts as 2.
TEST_F(FrameSkipDefaultsTest, TheFrameSkipIsHeldToZeroThroughTwoWithItsSpeed) {
  struct Case {
    int setting, skip;
    float speed;
  };
  const Case cases[] = {{-1, 0, 1.0f}, {0, 0, 1.0f}, {1, 1, 0.5f}, {2, 2, 0.25f}, {3, 2, 0.25f}, {9, 2, 0.25f}};
  for (const Case& c : cases) {
    engine::GetGameIniSettings().frame_skip = c.setting;
    SystemState state;
    EXPECT_EQ(state.frame_skip, c.skip) << c.setting;
    EXPECT_EQ(state.speed_factor, c.speed) << c.setting;
  }
}

}  // namespace frame_skip_defaults_test
