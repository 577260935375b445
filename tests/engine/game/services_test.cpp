// The providers start-up installs into the engine's services: engine errors go to the error
// report, message boxes take the platform stand-in's one path, and the neighbours not built yet
// answer as idle.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/data/common_event.h"
#include "engine/data/engine_services.h"
#include "engine/data/event_data.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graph_functions.h"
#include "engine/events/error_location.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_world.h"
#include "engine/game/hot_keys.h"
#include "engine/map/game_player.h"
#include "engine/map/map_state.h"
#include "engine/messages/system_language.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"

namespace services_test {

class StartUpServices : public testing::Test {
 protected:
  StartUpServices() {
    SetSystemLanguage(kSystemLanguageJapanese);
    engine::SetExecutableFolder(folder.path().string());
  }
  ~StartUpServices() override { engine::SetExecutableFolder(""); }

  testsupport::TempFolder folder;
};

// Reports before the game scene runs are dropped by the error report; they reach only the
// standard error stream. (The game scene's reports are the error report's tests.)
TEST_F(StartUpServices, ReportsBeforeTheGameSceneReachOnlyStandardError) {
  testing::internal::CaptureStderr();
  engine::GetDataServices().ReportError("message", "detail", "location");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "message\ndetail\nlocation\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Game_ErrorLog.txt"));
}

// Headless, the platform stand-in prints the box and dismisses it; "Game.ini" reports a failed
// write through the same path.
TEST_F(StartUpServices, MessageBoxesTakeThePlatformPath) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(engine::GetDataServices().MessageBox("text", "caption", engine::kMessageBoxOkCancel), 0);
  folder.Write("Game.ini/in_the_way", "");
  EXPECT_EQ(engine::WriteGameIni(0, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[caption] text\n[書き込みエラー] Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。\n");
}

// The shell's test-play question follows the command line's flag as it is now.
TEST(ShellNeighbours, TestPlayFollowsTheCommandLineFlag) {
  for (const int32_t flag : {1, 0}) {
    engine::GetShellGlobals().test_play = flag;
    EXPECT_EQ(engine::TestPlayRunning(), flag != 0);
  }
}

// Once a load's sections are in the live game, the live neighbours ask the map for a page refresh
// and give the player the loaded party value as its party byte.
TEST(ShellNeighbours, TheLoadedWorldRefreshesThePagesAndTakesThePartyByte) {
  engine::MapState& map = engine::CurrentMapState();
  engine::Game_Player* player = engine::CurrentPlayer();
  ASSERT_NE(player, nullptr);
  const int16_t party_before = engine::GetSystemState().party_value;
  engine::GetSystemState().party_value = 7;
  map.refreshRequest = 0;
  player->pageExtras.assign(3, 0);
  engine::GetShellNeighbours().RefreshLoadedWorld();
  EXPECT_EQ(map.refreshRequest, 1);
  EXPECT_EQ(player->pageExtras[0], 7);
  map.refreshRequest = 0;
  engine::GetSystemState().party_value = party_before;
}

// A load into the live game empties the font cache (its fonts are made anew for the loaded faces)
// and loads the message icons again.
TEST(ShellNeighbours, ALoadEmptiesTheFontCache) {
  engine::FontCache& fonts = engine::GetFontCache();
  fonts.List(0, 0, 0).assign(engine::FontCache::kListLength, 0);
  fonts.List(0, 0, 0)[12] = 77;
  fonts.createdCount = 3;
  engine::GetShellNeighbours().ClearFontCacheAndReloadIcons();
  EXPECT_EQ(fonts.List(0, 0, 0), std::vector<int32_t>(engine::FontCache::kListLength, 0));
  EXPECT_EQ(fonts.createdCount, 0);
}

// A load into the running game and a reset to the title release every graph, the icons' too:
// both load the message icons again, so that texts show them through live graphs.
TEST_F(StartUpServices, ALoadAndAResetToTheTitleLoadTheMessageIconsAgain) {
  folder.Write("Data/BasicData/icon001.png", "icon");
  testsupport::ScriptedGraphFunctions graphs;
  int32_t next = 100;
  graphs.make_graph_from_memory = [&next](const void*, int32_t) { return next++; };
  graphs.get_graph_size = [](int32_t, int32_t& w, int32_t& h) {
    w = 24;
    h = 17;
    return int32_t{0};
  };
  graphs.release_graph = [](int32_t) {};
  const struct {
    const char* name;
    std::function<void()> reload;
  } cases[] = {
      {"a load into the game", [] { engine::GetShellNeighbours().ClearFontCacheAndReloadIcons(); }},
      {"a reset to the title", [] { engine::PlayHotKeyNeighbours().ResetForTitle(); }},
  };
  engine::FontCache& fonts = engine::GetFontCache();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fonts.iconHandles = {0, 0, 7};  // the graphs of the icons before: released with the rest
    fonts.iconWidths.assign(engine::FontCache::kIconCount, 0);
    fonts.iconHeights.assign(engine::FontCache::kIconCount, 0);
    fonts.iconWidths[2] = 5;
    const int32_t made = next;
    c.reload();
    EXPECT_EQ(fonts.iconHandles, (std::vector<int32_t>{0, made}));
    EXPECT_EQ(fonts.iconWidths[1], 24);
    EXPECT_EQ(fonts.iconHeights[1], 17);
    EXPECT_EQ(fonts.iconWidths[2], 0);
  }
  fonts = engine::FontCache();
}

// Before a map is loaded the live neighbours answer as neighbours that hold nothing, and the
// graphics before the media layer starts make nothing.
TEST(StartUpNeighbours, AnswerAsNeighboursThatHoldNothingBeforeAMapIsLoaded) {
  engine::VariableWorld& world = engine::GetVariableWorld();
  EXPECT_EQ(world.CurrentMapId(), -1);
  EXPECT_EQ(world.MapEvent(0), nullptr);
  // The party is the player's record's once it has joined the map state; none before.
  EXPECT_EQ(world.PartyMember(0), engine::CurrentPlayer());
  EXPECT_EQ(world.FollowerCount(), 5);
  engine::MapState no_party;
  engine::MapVariableWorld before_the_player(no_party);
  EXPECT_EQ(before_the_player.PartyMember(0), nullptr);
  EXPECT_EQ(before_the_player.FollowerCount(), 0);
  engine::ShellGraphics& graphics = engine::GetShellGraphics();
  EXPECT_EQ(graphics.MakeEmptyGraph(8, 8, 0), -1);
  EXPECT_EQ(graphics.LoadPatternGraph("mask.png"), -1);
  EXPECT_EQ(engine::GetGraphFunctions().MakeGraphFromMemory("x", 1, "x"), -1);
  const engine::InterpreterHandle parallel = engine::GetRecordNeighbours().MakeParallelInterpreter();
  ASSERT_NE(parallel, nullptr);  // the interpreter is built: a reset one, not the main one
  EXPECT_FALSE(parallel->isMain);
  EXPECT_FALSE(parallel->Running());
  engine::EventWorld& events = *engine::GetEventNeighbours().world;
  EXPECT_TRUE(events.EventIds().empty());
  EXPECT_EQ(events.PageCommands(0, 0), nullptr);
  EXPECT_FALSE(engine::GetEventNeighbours().messages->Busy());
  // The text front expands event texts, older save texts and typed forms.
  engine::TextFront& text = *engine::GetEventNeighbours().text;
  EXPECT_EQ(text.ExpandTextCodes("<C>\\.", -1, -1, 0, engine::TextExpansion::kPlain),
            std::string("\x01\x02\x14\x01\x02\x0e"));
  EXPECT_EQ(engine::GetRecordNeighbours().ExpandEscapes(std::string("\x01\x14")), std::string("\x01\x02\x14"));
  EXPECT_EQ(text.UnescapeControlCodes(std::string("\x01\x02\x14")), "<C>");
  // The location text is event execution's own: no interpreter runs, so the recorded one.
  EXPECT_EQ(engine::GetDataServices().ErrorLocation(), engine::ErrorLocationText());
}

}  // namespace services_test
