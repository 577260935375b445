// The program's scene world at a restart: the text windows close and load their images anew, and
// the map view's mask screen is made again with mask drawing off.
#include "engine/game/scene_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/data/event_data.h"
#include "engine/data/map_data.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_store.h"
#include "engine/map/game_player.h"
#include "engine/map/map_event.h"
#include "engine/map/map_state.h"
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

// A map event of two pages: the first shows "first.png"; the second, at opacity 50 with
// "second.png", holds while V0 >= 1. The variable store holds one set of ten variables, V0 = 0,
// while the fixture lives, and gets its sets back after it.
class TwoPageEvent {
 public:
  TwoPageEvent() : sets_before_(engine::GetVariableStore().variableSets) {
    engine::GetVariableStore().variableSets.assign(1, std::vector<int32_t>(10, 0));
    data.id = 0;
    engine::EventPage first;
    first.graphic_file = "first.png";
    engine::EventPage second = first;
    second.graphic_file = "second.png";
    second.opacity = 50;
    second.condition_flags[0] = 0x01 | (engine::kConditionGreaterOrEqual << 4);
    second.condition_variables[0] = 2000000;
    second.condition_values[0] = 1;
    data.pages = {first, second};
  }
  ~TwoPageEvent() { engine::GetVariableStore().variableSets = sets_before_; }
  TwoPageEvent(const TwoPageEvent&) = delete;
  TwoPageEvent& operator=(const TwoPageEvent&) = delete;

  // The event added to the map with V0 at 0 (its first page), then V0 set to 1 for the next
  // refresh.
  engine::Game_Event& AddTo(engine::MapState& map) {
    engine::GetVariableStore().variableSets[0][0] = 0;
    map.events.push_back(std::make_unique<engine::Game_Event>(1, data));
    engine::GetVariableStore().variableSets[0][0] = 1;
    return *map.events.back();
  }

  engine::MapEventData data;

 private:
  const std::vector<std::vector<int32_t>> sets_before_;
};

// The map update right after a load picks the pages from the loaded variables, but an event whose
// page changes then keeps the look and movement the save restored; an ordinary update gives it
// the new page's.
TEST(MapSceneWorld, TheUpdateAfterALoadKeepsTheRestoredLookOfAnEventWhosePageChanges) {
  data_test_support::RecordedServices services;
  engine::TextWindows windows;
  engine::MapSceneWorld world(windows, testsupport::EngineEnvironment::Current().sound_manager());
  TwoPageEvent two_pages;
  for (const bool after_load : {true, false}) {
    SCOPED_TRACE(after_load ? "after a load" : "ordinary update");
    engine::MapState map;
    map.mapId = 1;
    engine::MapState* bound = engine::BindMapState(&map);
    engine::Game_Event& event = two_pages.AddTo(map);
    ASSERT_EQ(event.currentPage, 0);
    event.opacity = 120;  // the look the save restored
    map.refreshRequest = 1;
    if (after_load) {
      world.UpdateMapRestoringPages();
    } else {
      world.UpdateMap();
    }
    EXPECT_EQ(event.currentPage, 1);
    EXPECT_FALSE(map.restoringPages);
    EXPECT_EQ(event.opacity, after_load ? 120 : 50);
    EXPECT_EQ(event.graphicFile, after_load ? "first.png" : "second.png");
    engine::BindMapState(bound);
  }
}

// The map change's settling after it placed the player: an animated player stands in its pattern
// at rest with its timers and shown shadow started anew (one that does not animate keeps its
// pattern), and the map's pages are refreshed by one map update even on the same map.
TEST(MapSceneWorld, SettlingAfterAPlacementRestsThePlayerAndRefreshesThePages) {
  data_test_support::RecordedServices services;
  engine::TextWindows windows;
  engine::MapSceneWorld world(windows, testsupport::EngineEnvironment::Current().sound_manager());
  engine::Game_Player* player = engine::CurrentPlayer();
  ASSERT_NE(player, nullptr);
  TwoPageEvent two_pages;
  for (const uint8_t animated : {1, 0}) {
    SCOPED_TRACE(animated);
    engine::MapState& map = engine::CurrentMapState();
    const int32_t map_id = map.mapId;
    map.mapId = 1;
    two_pages.AddTo(map);
    player->walkAnim = animated;
    player->stepAnim = 0;
    player->basePattern = 1;
    player->pattern = 2;
    player->stopTimer = 30;
    player->animTimer = 4.5;
    player->imageShown = 3;
    world.SettlePlayerAfterPlacement();
    EXPECT_EQ(player->pattern, animated != 0 ? 1 : 2);
    EXPECT_EQ(player->stopTimer, 0);
    EXPECT_EQ(player->animTimer, 0.0);
    EXPECT_EQ(player->imageShown, -1);
    EXPECT_EQ(map.events.back()->currentPage, 1);
    map.events.clear();
    map.mapId = map_id;
  }
  player->walkAnim = 1;
}

// Preparing the tile view loads the tile set; with the tile-set switch on it is loaded once more.
// A base image of the wrong width is reported at each load, which counts the loads.
TEST(MapSceneWorld, PreparingTheTileViewLoadsTheTileSetAgainOnlyWithTheSwitch) {
  data_test_support::RecordedServices services;
  engine::TextWindows windows;
  engine::MapSceneWorld world(windows, testsupport::EngineEnvironment::Current().sound_manager());
  engine::MapState map;
  map.mapId = 1;
  map.baseTileImage = "MapChip/none.png";
  engine::MapState* bound = engine::BindMapState(&map);
  const auto loads = [&](bool load_again) {
    services.reports.clear();
    world.PrepareTileView(load_again);
    return std::count_if(services.reports.begin(), services.reports.end(), [](const std::string& r) {
      return r.find("基本タイルセットの横サイズ") != std::string::npos;
    });
  };
  loads(false);
  const auto plain = loads(false);
  EXPECT_GE(plain, 1);
  EXPECT_EQ(loads(true), plain + 1);
  EXPECT_EQ(loads(false), plain);
  engine::BindMapState(bound);
}

}  // namespace scene_world_test
