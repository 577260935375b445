// The program's scene world at a restart: the text windows close and load their images anew, and
// the map view's mask screen is made again with mask drawing off.
#include "engine/game/scene_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/events/event_neighbours.h"
#include "engine/text_sound/message_window.h"
#include "engine/text_sound/text_windows.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/recording_graphics.h"

namespace scene_world_test {

TEST(MapSceneWorld, ResetWindowsClosesTheTextWindowsAndRemakesTheMaskScreen) {
  data_test_support::RecordedServices services;
  shell_test_support::RecordingGraphics graphics;
  engine::TextWindows windows;
  engine::EventNeighbours& neighbours = engine::GetEventNeighbours();
  engine::MessageHandoff* before = neighbours.messages;
  neighbours.messages = &windows;

  engine::MapSceneWorld world(windows, testsupport::EngineEnvironment::Current().sound_manager());
  windows.ShowMessage("text", "text", {});
  world.UpdateWindows();
  ASSERT_NE(windows.message().showing, 0);

  graphics.calls.clear();
  world.ResetWindows();
  EXPECT_EQ(windows.message().showing, 0);
  const auto has = [&](const std::string& call) {
    return std::find(graphics.calls.begin(), graphics.calls.end(), call) != graphics.calls.end();
  };
  EXPECT_TRUE(has("makemask"));
  EXPECT_TRUE(has("maskuse 0"));
  neighbours.messages = before;
}

}  // namespace scene_world_test
