// The map world's event commands: the transfer and its transition start, the move route with its
// argument resolution, wait and immediate step, the tile rectangle with its auto-tile shapes,
// the party operations and the scroll.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/file_helpers.h"
#include "engine/data/tile_set.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/map/map_commands.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "tests/engine/map/map_fixture.h"
#include "tests/support/database_writer.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/temp_folder.h"

namespace {

class MapCommandTest : public map_test_support::PartyWorldTest {
 protected:
  void SetUp() override {
    PartyWorldTest::SetUp();
    engine::GetSceneState() = engine::SceneState();
    auto& sets = engine::GetVariableStore().variableSets;
    if (sets.empty()) sets.resize(1);
    sets[0].assign(10, 0);
    interpreter = engine::EventInterpreter::Make(false);
  }
  // Runs a handler on a command made of the arguments (code first).
  bool Run(bool (*handler)(engine::EventInterpreter&), const engine::EventCommand& command) {
    interpreter->currentCommand = &command;
    const bool result = handler(*interpreter);
    interpreter->currentCommand = nullptr;
    return result;
  }
  static void SetVariable(int32_t k, int32_t value) { engine::GetVariableStore().SetNumber(2000000 + k, value); }

  engine::InterpreterHandle interpreter;
};

// ---------------------------------------------------------------------------------------------
// Transfer (130).

TEST_F(MapCommandTest, PlayerTransfersSetTheMapChangeRequest) {
  SetVariable(0, -2);
  SetVariable(1, 2000000000);
  SetVariable(2, -2000000000);
  struct Case {
    const char* what;
    std::vector<int32_t> arguments;
    std::array<int32_t, 4> request;
    int16_t facing;  // the player's, which the map change gives back
  };
  const std::vector<Case> cases = {
      {"tiles on the current map", {130, -1, 5, 7, -1}, {1, 1, 10, 14}, 4},
      {"half tiles by option bit 0", {130, -1, 5, 7, -1, 1}, {1, 1, 5, 7}, 8},
      {"another map", {130, -1, 2, 3, 4}, {1, 4, 4, 6}, 6},
      {"the player named through a variable stays on the map", {130, 2000000, 2, 3, 9}, {1, 1, 4, 6}, 9},
      {"positions past the int range are held to it", {130, -1, 2000001, 2000002, -1}, {1, 1, INT32_MAX, INT32_MIN}, 1},
  };
  for (const Case& c : cases) {
    engine::GetSceneState().transfer_request = {};
    engine::GetSceneState().transfer_direction = 2;
    hero->direction = c.facing;
    interpreter->waitFrames = 0;
    EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand(c.arguments))) << c.what;
    EXPECT_EQ(engine::GetSceneState().transfer_request, c.request) << c.what;
    EXPECT_EQ(engine::GetSceneState().transfer_direction, c.facing) << c.what;
    EXPECT_EQ(interpreter->waitFrames, 1) << c.what;
    EXPECT_EQ(hero->gridX, 10) << c.what;  // the map change moves the player, not the command
  }
}

TEST_F(MapCommandTest, APositionFromTheSystemDatabaseTakesEachItemByValue) {
  testsupport::TempFolder folder;
  testsupport::DbDatContent dat;
  testsupport::DbTypeBlockContent filler;
  filler.kinds = {1000};
  filler.entries = {testsupport::DbEntryContent{{0}, {}}};
  std::vector<testsupport::DbTypeDefinition> definitions(8);
  for (int t = 0; t < 7; ++t) {
    dat.types.push_back(filler);
    definitions[static_cast<size_t>(t)].item_names = {"item"};
    definitions[static_cast<size_t>(t)].data_names = {"entry"};
  }
  testsupport::DbTypeBlockContent positions;
  positions.kinds = {1000, 1001, 1002};
  positions.entries = {testsupport::DbEntryContent{{0, 0, 0}, {}}, testsupport::DbEntryContent{{3, 2000004, 6}, {}},
                       testsupport::DbEntryContent{{2000006, 1, 2000007}, {}}};
  dat.types.push_back(positions);
  definitions[7].item_names = {"map", "x", "y"};
  definitions[7].data_names = {"start", "gate", "cave"};
  folder.Write("Data/BasicData/SysDataBase.dat", testsupport::WriteDatabaseDat(dat));
  folder.Write("Data/BasicData/SysDataBase.project", testsupport::WriteDatabaseProject(definitions));
  engine::SetDataRoot(folder.path().string() + "/Data/");
  ASSERT_EQ(engine::SystemDatabase().Load("BasicData/SysDataBase"), 1);
  engine::SetDataRoot("Data/");
  SetVariable(4, 9);
  // The half-tile option is not used for database positions; the player keeps its facing.
  hero->direction = 7;
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -10001, 1, 0, 0, 1})));
  EXPECT_EQ(engine::GetSceneState().transfer_request, (std::array<int32_t, 4>{1, 3, 18, 12}));
  EXPECT_EQ(engine::GetSceneState().transfer_direction, 7);
  // The data number is taken by value too, and so are the map and the y of the entry it names.
  SetVariable(6, 5);
  SetVariable(7, 3);
  SetVariable(8, 2);
  engine::GetSceneState().transfer_request = {};
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -10001, 2000008, 0, 0})));
  EXPECT_EQ(engine::GetSceneState().transfer_request, (std::array<int32_t, 4>{1, 5, 2, 6}));
  engine::SystemDatabase() = engine::Database();
}

TEST_F(MapCommandTest, ASecondPlayerTransferWaitsUntilTheMapChangeIsMade) {
  ASSERT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -1, 5, 7, -1})));
  EXPECT_FALSE(Run(engine::CmdTransfer, engine::EventCommand({130, -1, 1, 1, 3})));
  EXPECT_EQ(engine::GetSceneState().transfer_request[1], 1);
  EXPECT_EQ(engine::GetSceneState().transfer_request[2], 10);
  engine::GetSceneState().transfer_request[0] = 0;  // the frame step made the change
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -1, 1, 1, 3})));
  EXPECT_EQ(engine::GetSceneState().transfer_request[1], 3);
  // A running transition holds a player transfer as well, with nothing pending.
  engine::GetSceneState().transfer_request = {0, 0, 0, 0};
  engine::GetSceneState().transition_running = 1;
  EXPECT_FALSE(Run(engine::CmdTransfer, engine::EventCommand({130, -1, 2, 2, 4})));
  EXPECT_EQ(engine::GetSceneState().transfer_request[0], 0);
  EXPECT_EQ(engine::GetSceneState().transfer_request[1], 0);
  engine::GetSceneState().transition_running = 0;
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -1, 2, 2, 4})));
  EXPECT_EQ(engine::GetSceneState().transfer_request[1], 4);
}

TEST_F(MapCommandTest, OtherCharactersArePlacedAtOnce) {
  engine::Game_Event& self = Add(4, 0, 0, 0);
  engine::Game_Event& other = Add(6, 0, 0, 0);
  interpreter->mapEventId = 4;
  SetVariable(0, -1);
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, 2000000, 3, 2, -1})));
  EXPECT_EQ(self.gridX, 6);
  EXPECT_EQ(self.gridY, 4);
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, 6, 3, 2, 0, 1})));
  EXPECT_EQ(other.gridX, 3);
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -5, 8, 8, 0, 1})));  // follower 3
  EXPECT_EQ(hero->follower(2).gridX, 8);
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -1000, 8, 8, 0})));
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, 77, 8, 8, 0})));  // no such event
  EXPECT_EQ(engine::GetSceneState().transfer_request[0], 0);
}

TEST_F(MapCommandTest, TransitionModeTwoSetsTheTwoPhaseSwitchAndStartsAtOnce) {
  shell_test_support::RecordingGraphics graphics;
  engine::SceneState& scene = engine::GetSceneState();
  scene.transition_value = 30;
  scene.capture_screen = 7;
  // A capture of the freeze command is not used: the transfer captures the screen itself.
  scene.transition_flag = 1;
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -1, 5, 7, -1, 0x21})));
  EXPECT_EQ(scene.capture_request, 1);
  EXPECT_EQ(scene.transition_running, 1);
  EXPECT_EQ(scene.transition_flag, 0);
  EXPECT_EQ(scene.transition_remaining, 30);
  EXPECT_EQ(scene.transfer_request[2], 5);
  EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(),
                       "copy 0,0," + std::to_string(engine::ScreenWidth()) + "," +
                           std::to_string(engine::ScreenHeight()) + ",7"),
            1);
}

// While a message window is shown a transfer's transition starts none and does not wait: the
// transfer is made, nothing is captured, and the two-phase switch of mode 2 is set all the same.
// A transfer while the message window is shown starts no transition; a message handed over in
// this frame but not shown yet is not on the screen, and the transition starts.
TEST_F(MapCommandTest, ATransferWhileAMessageIsShownStartsNoTransition) {
  shell_test_support::RecordingGraphics graphics;
  engine::SceneState& scene = engine::GetSceneState();
  scene.message_shown = 1;
  for (const int32_t options : {0x10, 0x21}) {
    scene.transfer_request = {};
    scene.capture_request = 0;
    EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -1, 5, 7, -1, options}))) << options;
    EXPECT_EQ(scene.transfer_request[0], 1) << options;
    EXPECT_EQ(scene.transition_running, 0) << options;
    EXPECT_EQ(scene.capture_request, options == 0x21 ? 1 : 0) << options;
  }
  EXPECT_TRUE(graphics.calls.empty());
  scene.message_shown = 0;
  scene.pending_message = "handed over";
  scene.transfer_request = {};
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -1, 5, 7, -1, 0x10})));
  EXPECT_EQ(scene.transition_running, 1);
  scene.pending_message.clear();
}

// The start of a transition (162) captures the screen unless the message window is shown on it;
// a message handed over but not shown yet does not hold the capture back.
TEST_F(MapCommandTest, AStartCapturesTheScreenUnlessTheMessageWindowIsShown) {
  shell_test_support::RecordingGraphics graphics;
  engine::SceneState& scene = engine::GetSceneState();
  scene.message_shown = 1;
  EXPECT_TRUE(engine::StartScreenTransition());
  EXPECT_EQ(scene.transition_flag, 0) << "nothing captured under a shown window";
  scene.transition_running = 0;
  scene.message_shown = 0;
  scene.pending_message = "handed over";
  EXPECT_TRUE(engine::StartScreenTransition());
  EXPECT_EQ(scene.transition_running, 1);
  scene.pending_message.clear();
  scene.transition_running = 0;
  scene.transition_flag = 0;
}

TEST_F(MapCommandTest, AStartWaitsWhileATransitionRunsAndStartsOnceItEnded) {
  engine::SceneState& scene = engine::GetSceneState();
  scene.transition_running = 1;
  EXPECT_FALSE(engine::StartScreenTransition());
  EXPECT_EQ(scene.transition_flag, 0);  // nothing captured
  // A transfer with a transition while one runs starts none and does not wait.
  EXPECT_TRUE(Run(engine::CmdTransfer, engine::EventCommand({130, -2, 1, 1, 0, 0x10})));
  scene.transition_running = 0;
  EXPECT_TRUE(engine::StartScreenTransition());
  EXPECT_EQ(scene.transition_running, 1);
}

// ---------------------------------------------------------------------------------------------
// Move route (201).

engine::EventCommand RouteCommand(int32_t who, std::vector<engine::MoveCommand> steps, uint8_t option5) {
  engine::EventCommand command({201, who});
  engine::MoveRoute route;
  route.options[5] = option5;
  route.commands = std::move(steps);
  command.move_route.push_back(route);
  return command;
}

TEST_F(MapCommandTest, AMoveRouteForAMissingEventDoesNothingEvenWithTheWaitSwitch) {
  EXPECT_TRUE(Run(engine::CmdMoveRoute, RouteCommand(42, {{1, {}, ""}}, 4)));
  EXPECT_EQ(interpreter->waitCharacter, engine::kNoCharacterWait);
}

// Option 5 of the route: bit 0 repeat and bit 1 skip belong to the character; bit 2 alone makes
// the interpreter wait for it.
TEST_F(MapCommandTest, OnlyBitTwoOfRouteOptionFiveMakesTheInterpreterWait) {
  engine::Game_Event& walker = Add(5, 4, 4, 0);
  walker.passThrough = 1;
  const struct {
    const char* name;
    uint8_t option5;
    bool waits;
  } rows[] = {{"none", 0, false}, {"repeat", 1, false}, {"skip", 2, false}, {"repeat and skip", 3, false},
              {"wait", 4, true},  {"wait and repeat", 5, true}, {"every bit but the wait", 0xFB, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    interpreter->waitCharacter = engine::kNoCharacterWait;
    ASSERT_TRUE(Run(engine::CmdMoveRoute, RouteCommand(5, {{23, {}, ""}}, row.option5)));
    EXPECT_EQ(interpreter->waitCharacter, row.waits ? 5 : engine::kNoCharacterWait);
  }
}

TEST_F(MapCommandTest, FromVersion230ArgumentsResolveWhenTheCommandRuns) {
  auto& numbers = engine::GetBasicData().numbers;
  if (numbers.size() <= 15) numbers.resize(16, 0);
  numbers[15] = 230;
  SetVariable(1, 2000002);  // a variable naming another variable
  SetVariable(2, 77);
  SetVariable(3, 120);
  engine::Game_Event& walker = Add(5, 4, 4, 0);
  // Opcode 28 keeps its target id and resolves its value twice; other opcodes resolve once.
  ASSERT_TRUE(Run(engine::CmdMoveRoute, RouteCommand(5, {{28, {2000005, 2000001}, ""}, {40, {2000003}, ""}}, 5)));
  ASSERT_EQ(walker.route.commands.size(), 2u);  // a repeating route stays installed
  EXPECT_EQ(walker.route.commands[0].arguments, (std::vector<int32_t>{2000005, 77}));
  EXPECT_EQ(walker.route.commands[1].arguments, (std::vector<int32_t>{120}));
  EXPECT_EQ(walker.routeTemporary, 1);
  EXPECT_EQ(interpreter->waitCharacter, 5);
  numbers[15] = 229;
  ASSERT_TRUE(Run(engine::CmdMoveRoute, RouteCommand(5, {{40, {2000003}, ""}}, 1)));
  ASSERT_EQ(walker.route.commands.size(), 1u);
  EXPECT_EQ(walker.route.commands[0].arguments, (std::vector<int32_t>{2000003}));  // read when stepped
}

// A character named by a variable is waited for by that id as stored; opcode 55, which writes
// a variable as opcode 28 does, keeps its target and resolves its value twice.
TEST_F(MapCommandTest, TheWaitKeepsAVariableCharacterIdAndOpcode55KeepsItsTarget) {
  auto& numbers = engine::GetBasicData().numbers;
  if (numbers.size() <= 15) numbers.resize(16, 0);
  numbers[15] = 230;
  SetVariable(1, 2000002);
  SetVariable(2, 77);
  SetVariable(4, 5);  // names map event 5
  engine::Game_Event& walker = Add(5, 4, 4, 0);
  ASSERT_TRUE(Run(engine::CmdMoveRoute, RouteCommand(2000004, {{55, {2000005, 2000001}, ""}}, 5)));
  ASSERT_EQ(walker.route.commands.size(), 1u);
  EXPECT_EQ(walker.route.commands[0].arguments, (std::vector<int32_t>{2000005, 77}));
  EXPECT_EQ(interpreter->waitCharacter, 2000004);
}

TEST_F(MapCommandTest, TheImmediateSwitchStepsTheNewRouteTwiceInItsFrame) {
  engine::Game_Event& walker = Add(5, 4, 4, 0);
  walker.passThrough = 1;
  const engine::EventCommand turns = RouteCommand(5, {{23, {}, ""}, {23, {}, ""}, {23, {}, ""}}, 0);
  engine::GetSystemState().move_route_value = 0;
  ASSERT_TRUE(Run(engine::CmdMoveRoute, turns));
  const int16_t once = walker.routeIndex;
  engine::GetSystemState().move_route_value = 1;
  ASSERT_TRUE(Run(engine::CmdMoveRoute, turns));
  EXPECT_GT(walker.routeIndex, once);
  engine::GetSystemState().move_route_value = 0;
}

TEST_F(MapCommandTest, AWaitOnThisEventWaitsForTheRunningEventsOwnCharacter) {
  engine::RegisterMapCommands();
  engine::GetSceneState().scene_index = 1;
  engine::Game_Event& self = Add(3, 4, 4, 0);
  self.passThrough = 1;
  // This event walks one step right with the wait switch; a transfer follows.
  interpreter->StartOwnCopy({RouteCommand(-1, {{3, {}, ""}}, 4), engine::EventCommand({130, -1, 2, 2, -1}),
                             engine::EventCommand({engine::kEndOfList})},
                            3, -1);
  interpreter->RunFrame();
  EXPECT_EQ(interpreter->waitCharacter, -1);
  ASSERT_TRUE(self.IsMoving());
  interpreter->RunFrame();
  EXPECT_EQ(engine::GetSceneState().transfer_request[0], 0);  // still walking
  for (int i = 0; i < 200 && self.IsMoving(); ++i) self.UpdateMotion();
  interpreter->RunFrame();
  EXPECT_EQ(interpreter->waitCharacter, engine::kNoCharacterWait);
  EXPECT_EQ(engine::GetSceneState().transfer_request[0], 1);
}

// ---------------------------------------------------------------------------------------------
// Tile rectangle (242).

TEST_F(MapCommandTest, AutoTilePatternDigitsFollowTheirNeighbours) {
  struct Case {
    std::array<bool, 9> same;
    int32_t pattern;
  };
  const std::vector<Case> cases = {
      {{false, false, false, false, true, false, false, false, false}, 0},
      {{true, true, true, true, true, true, true, true, true}, 4444},
      {{false, true, false, true, true, true, false, true, false}, 3333},
      {{false, false, false, false, true, true, false, true, true}, 214},
      {{false, true, false, false, true, false, false, false, false}, 1100},
      {{false, false, false, true, true, false, false, false, false}, 2020},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::AutoTilePattern(c.same), c.pattern);
}

class TileCommandTest : public MapCommandTest {
 protected:
  void SetUp() override {
    MapCommandTest::SetUp();
    MakeMap(8, 6);
    map.tileFlags.assign(64, 0);
  }
  void Paint(int32_t x, int32_t y, int32_t w, int32_t h, int32_t chip) {
    ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, x, y, w, h, chip})));
  }
  int32_t At(int32_t x, int32_t y) const { return map.mapData.Cell(0, x, y); }
};

TEST_F(TileCommandTest, ShapesOfASingleCellABlockAndAWholeMap) {
  SetVariable(0, 3);  // chip 3 by variable: taken as stored
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, 2, 2, 1, 1, 2000000})));
  EXPECT_EQ(At(2, 2), 400000);
  MakeMap(8, 6);
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, 2, 2, 3, 3, 2000000})));
  EXPECT_EQ(At(3, 3), 404444);
  EXPECT_EQ(At(2, 2), 400214);
  EXPECT_EQ(At(4, 4), 404120);
  // The middles of the edges (worked from the neighbour rule: a side neighbour alone gives 2, a
  // vertical one alone 1, both with the diagonal 4).
  EXPECT_EQ(At(3, 2), 402244);  // top
  EXPECT_EQ(At(3, 4), 404422);  // bottom
  EXPECT_EQ(At(2, 3), 401414);  // left
  EXPECT_EQ(At(4, 3), 404141);  // right
  EXPECT_EQ(At(1, 1), 0);  // the ring around keeps its plain tiles
  MakeMap(8, 6);
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, 0, 0, 8, 6, 2000000})));
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(At(x, 0), 404444) << x;  // the outside counts as the same
}

TEST_F(TileCommandTest, TheEmptyChipAndTheEdges) {
  SetVariable(0, 0);
  SetVariable(1, 3);
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, 0, 0, 8, 6, 2000001})));
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, 3, 3, 1, 1, 2000000})));
  EXPECT_EQ(At(3, 3), 104444);  // the empty chip keeps its value
  EXPECT_EQ(At(3, 2), 404422);  // the auto tile above counts it as different
  // Past the right edge: cut; starting outside: nothing.
  SetVariable(2, 40);  // chips of 16 and up by variable skip 16 in games before 2.30 or not UTF-8
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, 6, 0, 5, 1, 2000002})));
  EXPECT_EQ(At(7, 0), 40 + 16 - 32);
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, 8, 0, 1, 1, 2000002})));
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 4, 0, 0, 1, 1, 2000002})));
  SetVariable(3, 64);  // beyond the flag table
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, 0, 0, 1, 1, 2000003})));
  EXPECT_EQ(At(0, 0), 404444);
}

// A rectangle past the bottom edge is cut there: nothing reaches the top of the next column.
// By variable, chip 16 is the first that skips 16 (plain tile 0 in such a game); 15 stays an
// auto tile.
TEST_F(TileCommandTest, TheBottomEdgeCutsAndChip16IsTheFirstThatSkips) {
  SetVariable(1, 3);
  Paint(0, 0, 8, 6, 2000001);
  SetVariable(2, 40);
  Paint(2, 4, 1, 5, 2000002);
  EXPECT_EQ(At(2, 4), 24);
  EXPECT_EQ(At(2, 5), 24);
  EXPECT_EQ(At(3, 0) / 100000, 4);
  const struct {
    int32_t chip, stored;
  } chips[] = {{15, 1600000}, {16, 0}, {17, 1}};  // the lone auto tile has no like neighbour
  for (const auto& c : chips) {
    SCOPED_TRACE(c.chip);
    SetVariable(2, c.chip);
    Paint(5, 2, 1, 1, 2000002);
    EXPECT_EQ(At(5, 2), c.stored);
  }
}

// A rectangle past the right edge is cut at the last column: the cells a layer stores after the
// map's own (a column of markers here) are never written, while the rectangle's cells inside the
// map are, for several starts and widths that overrun by different amounts.
TEST_F(TileCommandTest, TheRightEdgeCutLeavesTheCellsPastTheLastColumnAlone) {
  constexpr int32_t kMarker = 7777777;
  const struct {
    int32_t x, y, width, height;
  } cases[] = {{6, 1, 5, 2}, {7, 0, 3, 6}, {0, 5, 9, 1}, {5, 2, 4, 3}};
  SetVariable(2, 40);  // plain tile 24 (40 + 16 - 32), which keeps its value in the ring
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    MakeMap(8, 6);
    map.mapData.layers[0].resize(8 * 6 + 6, kMarker);
    Paint(c.x, c.y, c.width, c.height, 2000002);
    for (size_t k = 8 * 6; k < map.mapData.layers[0].size(); ++k) EXPECT_EQ(map.mapData.layers[0][k], kMarker) << k;
    for (int32_t i = 0; i < 8; ++i) {
      for (int32_t j = 0; j < 6; ++j) {
        const bool inside = i >= c.x && j >= c.y && j < c.y + c.height;
        EXPECT_EQ(At(i, j), inside ? 24 : 0) << i << "," << j;
      }
    }
  }
}

// Layers are 1 to 3: any other number writes no cell of the three layers and nothing else of the
// map record (its events here, which a layer past the third would reach).
TEST_F(TileCommandTest, LayersOutsideOneToThreeWriteNothing) {
  MakeMap(8, 6);
  for (int32_t id = 1; id <= 4; ++id) {
    engine::MapEventData event;
    event.id = id;
    event.x = id;
    map.mapData.events.push_back(event);
  }
  const std::vector<engine::MapLayer> layers_before(std::begin(map.mapData.layers), std::end(map.mapData.layers));
  SetVariable(2, 40);
  for (const int32_t layer : {0, 4, -1, 1000}) {
    SCOPED_TRACE(layer);
    ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, layer, 0, 0, 8, 6, 2000002})));
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(map.mapData.layers[k] == layers_before[static_cast<size_t>(k)]) << "layer " << k + 1;
    ASSERT_EQ(map.mapData.events.size(), 4u);
    for (int32_t id = 1; id <= 4; ++id) {
      EXPECT_EQ(map.mapData.events[static_cast<size_t>(id - 1)].id, id);
      EXPECT_EQ(map.mapData.events[static_cast<size_t>(id - 1)].x, id);
    }
  }
}

// The chip argument: a literal is an editor chip number (0 to 7 stay, 8 and up move up by 24,
// -11 to -34 become 8 to 31); a chip from a variable moves up by 16 from 16 on only in a game
// before version 2.30 or not in UTF-8. One cell of a 7 x 5 map of plain tile 9 is painted; a lone
// auto tile a is stored as (a + 1) x 100,000 with no like neighbour, a plain chip c as c - 32.
TEST_F(TileCommandTest, TheChipArgumentIsAnEditorNumberOrAVariableInTheGamesNumbering) {
  engine::BasicData& basic = engine::GetBasicData();
  const int32_t kept_version = basic.numbers[15];
  const int32_t kept_utf8 = basic.utf8;
  struct Case {
    const char* row;
    int32_t version, utf8;
    int32_t argument, variable;  // the variable's value when the argument is a variable id
    int32_t stored;
  };
  const Case cases[] = {
      {"editor 0 to 7 stay: 5", 230, 1, 5, 0, 600000},
      {"editor 0 to 7 stay: 7", 230, 1, 7, 0, 800000},
      {"editor 8 and above: 8 gives plain tile 0", 230, 1, 8, 0, 0},
      {"editor 8 and above: 13 gives plain tile 5", 229, 0, 13, 0, 5},
      {"editor -11 to -34: -11 gives auto tile 8", 230, 1, -11, 0, 900000},
      {"editor -11 to -34: -34 gives auto tile 31", 229, 1, -34, 0, 3200000},
      {"variable below 16 in an older game", 229, 1, 2000001, 15, 1600000},
      {"variable 16 before version 2.30", 229, 1, 2000001, 16, 0},
      {"variable 16 not in UTF-8", 230, 0, 2000001, 16, 0},
      {"variable 16 in a UTF-8 game from 2.30", 230, 1, 2000001, 16, 1700000},
      {"variable 41 before version 2.30", 229, 1, 2000001, 41, 25},
      {"variable 41 in a UTF-8 game from 2.30", 231, 1, 2000001, 41, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    basic.numbers[15] = c.version;
    basic.utf8 = c.utf8;
    MakeMap(7, 5);
    std::fill(map.mapData.layers[0].begin(), map.mapData.layers[0].end(), 9);
    SetVariable(1, c.variable);
    Paint(3, 1, 1, 1, c.argument);
    EXPECT_EQ(At(3, 1), c.stored);
    EXPECT_EQ(At(2, 1), 9);
    EXPECT_EQ(At(3, 2), 9);
  }
  basic.numbers[15] = kept_version;
  basic.utf8 = kept_utf8;
}

TEST_F(TileCommandTest, AZeroSizedRectanglePaintsNothingButRecomputesTheRing) {
  SetVariable(1, 3);
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, 0, 0, 8, 6, 2000001})));
  map.mapData.Cell(0, 3, 3) = 5;  // a plain tile dropped in without fixing the ring
  ASSERT_TRUE(Run(engine::CmdSetTiles, engine::EventCommand({242, 1, 3, 3, 0, 0, 2000001})));
  EXPECT_EQ(At(3, 3), 5);
  EXPECT_EQ(At(3, 2), 404422);
}

// ---------------------------------------------------------------------------------------------
// Party (270).

class PartyCommandTest : public MapCommandTest {
 protected:
  void Names(const std::vector<std::string>& names) {
    for (int k = 0; k < 6; ++k) Member(k + 1).SetGraphicFile(names[static_cast<size_t>(k)]);
  }
  engine::Game_Character& Member(int slot) { return slot == 1 ? *hero : hero->follower(slot - 2); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int k = 1; k <= 6; ++k) out.push_back(Member(k).graphicFile);
    return out;
  }
  void Party(int32_t word, int32_t slot, const std::string& name = std::string()) {
    engine::EventCommand command({270, word, slot});
    command.strings = {name};
    ASSERT_TRUE(Run(engine::CmdParty, command));
  }
};

TEST_F(PartyCommandTest, MemberOperations) {
  using Names6 = std::vector<std::string>;
  struct Case {
    const char* what;
    Names6 before;
    int32_t word, slot;
    std::string name;
    Names6 after;
  };
  const std::vector<Case> cases = {
      {"insert at slot 6 replaces member 6", {"a", "b", "c", "d", "e", "f"}, 1, 6, "x", {"a", "b", "c", "d", "e", "x"}},
      {"insert at slot 2 moves the rest down", {"a", "b", "c", "d", "e", "f"}, 1, 2, "x", {"a", "x", "b", "c", "d", "e"}},
      {"remove leaves a gap", {"a", "b", "c", "", "", ""}, 0, 2, "", {"a", "", "c", "", "", ""}},
      {"close gaps", {"A", "", "B", "", "", ""}, 0x04, 0, "", {"A", "B", "", "", "", ""}},
      {"remove by name, the player too", {"h", "x", "h", "", "h", ""}, 3, 0, "h", {"", "x", "", "", "", ""}},
      {"two typed backslashes reach the member as one", {"", "", "", "", "", ""}, 2, 1, "a\\\\b.png", {"a\\b.png", "", "", "", "", ""}},
      {"remove all", {"a", "b", "c", "d", "e", "f"}, 0x14, 0, "", {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    Names(c.before);
    Party(c.word, c.slot, c.name);
    EXPECT_EQ(Names(), c.after) << c.what;
  }
}

// With option bit 8 the name is the text of the variable argument 3 names; when argument 3
// names no text, the text of the variable whose id its value is.
TEST_F(PartyCommandTest, NamesFromTextVariablesDirectlyOrThroughANumber) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.stringVariables.assign(3, std::string());
  store.stringVariables[1] = "direct.png";
  store.stringVariables[2] = "through\\\\b.png";
  SetVariable(3, 3000002);
  Names({"a", "b", "c", "d", "e", "f"});
  engine::EventCommand direct({270, 0x100 | 2, 1, 3000001});
  ASSERT_TRUE(Run(engine::CmdParty, direct));
  engine::EventCommand through({270, 0x100 | 2, 6, 2000003});
  ASSERT_TRUE(Run(engine::CmdParty, through));
  EXPECT_EQ(Names(), (std::vector<std::string>{"direct.png", "b", "c", "d", "e", "through\\b.png"}));
}

// Every party command first makes each follower reload its image, with the player's shadow
// number of the system state; the follow switch goes on and off.
TEST_F(PartyCommandTest, EveryCommandRefreshesTheFollowersShadowsAndTheFollowSwitchGoesOnAndOff) {
  engine::GetSystemState().party_value = 3;
  for (int k = 0; k < 5; ++k) {
    hero->follower(k).imageShown = 7;
    hero->follower(k).pageExtras.assign(2, 9);
  }
  Party(0x94, 0);  // follow
  EXPECT_EQ(engine::GetSystemState().party_byte, 1);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(hero->follower(k).imageShown, -1) << k;
    EXPECT_EQ(hero->follower(k).pageExtras[0], 3) << k;
    EXPECT_EQ(hero->follower(k).pageExtras[1], 9) << k;
  }
  Party(0xA4, 0);  // stop following
  EXPECT_EQ(engine::GetSystemState().party_byte, 0);
  engine::GetSystemState().party_value = 0;
}

TEST_F(PartyCommandTest, SlotsOutsideOneToSixAreReportedAndChangeNothing) {
  Names({"a", "b", "c", "d", "e", "f"});
  for (const int32_t slot : {0, 7}) {
    services.reports.clear();
    services.details.clear();
    Party(2, slot, "x");
    ASSERT_EQ(services.reports.size(), 1u) << slot;
    EXPECT_NE(services.reports[0].find(slot == 0 ? "「0」" : "「7」"), std::string::npos);
    EXPECT_EQ(services.reports[0], slot == 0 ? "キャラ操作エラー：「0」人目以下の値が指定されました"
                                             : "キャラ操作エラー：「7」人目以上の値が指定されました");
    ASSERT_EQ(services.details.size(), 1u) << slot;
    EXPECT_EQ(services.details[0], slot == 0 ? "この指定は「1」人目以上でなければなりません"
                                             : "この指定は「6」人目以下でなければなりません");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

// Remove, insert and replace each check the member slot the same way: below 1 and above 6 are
// reported with their own texts, and the party is left as it was.
TEST_F(PartyCommandTest, RemoveInsertAndReplaceReportASlotOutsideOneToSix) {
  const std::vector<std::string> party = {"a", "b", "c", "", "e", "f"};
  const std::string low = "キャラ操作エラー：「0」人目以下の値が指定されました";
  const std::string low_detail = "この指定は「1」人目以上でなければなりません";
  const std::string high = "キャラ操作エラー：「7」人目以上の値が指定されました";
  const std::string high_detail = "この指定は「6」人目以下でなければなりません";
  struct Case {
    const char* row;
    int32_t word, slot;
    bool below;
  };
  const Case cases[] = {
      {"remove member, slot 0", 0, 0, true},        {"remove member, slot 7", 0, 7, false},
      {"insert member, slot -3", 1, -3, true},      {"insert member, slot 7", 1, 7, false},
      {"insert member, slot 0", 1, 0, true},        {"replace member, slot 11", 0x100 | 2, 11, false},
      {"replace member, slot -1", 2, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Names(party);
    services.reports.clear();
    services.details.clear();
    Party(c.word, c.slot, "x");
    ASSERT_EQ(services.reports.size(), 1u);
    EXPECT_EQ(services.reports[0], c.below ? low : high);
    ASSERT_EQ(services.details.size(), 1u);
    EXPECT_EQ(services.details[0], c.below ? low_detail : high_detail);
    EXPECT_EQ(Names(), party);
  }
}

// Operations 5 to 15, and party-wide operations 11 to 15, change no member, opacity, lockstep,
// follow switch or saved list (the followers' shadow refresh still runs first).
TEST_F(PartyCommandTest, OperationsOutsideTheTableChangeNothing) {
  const std::vector<std::string> party = {"a", "b", "", "d", "e", "f"};
  const struct {
    const char* row;
    int32_t word;
  } cases[] = {
      {"operation 5", 5},          {"operation 9 with a name", 9},
      {"operation 15", 15},        {"party-wide 11", 0xB4},
      {"party-wide 13", 0xD4},     {"party-wide 15 with bit 8", 0x1F4},
      {"operation 7 under bits 4-7 of a remove all", 0x17},
  };
  engine::SystemState& system = engine::GetSystemState();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Names(party);
    system.party_names = {"s1", "s2", "s3"};
    system.party_byte = 1;
    hero->lockstep = 1;
    hero->lockstepDirection = 6;
    for (int k = 1; k <= 6; ++k) Member(k).opacity = 77;
    hero->follower(2).imageShown = 5;
    services.reports.clear();
    Party(c.word, 3, "a");
    EXPECT_EQ(Names(), party);
    EXPECT_EQ(system.party_names, (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(system.party_byte, 1);
    EXPECT_EQ(hero->lockstep, 1);
    EXPECT_EQ(hero->lockstepDirection, 6);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(Member(k).opacity, 77) << k;
    EXPECT_EQ(hero->follower(2).imageShown, -1);
    EXPECT_TRUE(services.reports.empty());
  }
  for (int k = 1; k <= 6; ++k) Member(k).opacity = 255;
  hero->lockstep = 0;
  hero->lockstepDirection = 0;
}

TEST_F(PartyCommandTest, SaveRestoreLockstepShowHideAndFollow) {
  engine::GetSystemState().party_names.clear();
  Names({"a", "b", "", "", "", ""});
  Party(0x84, 0);  // restore before any save: the party disappears
  EXPECT_EQ(Names(), (std::vector<std::string>(6)));
  Names({"a", "b", "", "", "", "f"});
  Party(0x74, 0);
  Names({"", "", "", "", "", ""});
  Party(0x84, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "", "", "", "f"}));
  hero->lockstepDirection = 4;
  Party(0x34, 0);
  EXPECT_EQ(hero->lockstep, 1);
  EXPECT_EQ(hero->lockstepDirection, 0);
  hero->lockstepDirection = 6;
  Party(0x44, 0);  // lockstep off
  EXPECT_EQ(hero->lockstep, 0);
  EXPECT_EQ(hero->lockstepDirection, 0);
  Party(0x54, 0);
  EXPECT_EQ(hero->opacity, 0);
  EXPECT_EQ(hero->follower(4).opacity, 0);
  Party(0x64, 0);
  EXPECT_EQ(hero->opacity, 255);
  EXPECT_EQ(hero->follower(4).opacity, 255);
  Party(0xA4, 0);
  EXPECT_EQ(engine::GetSystemState().party_byte, 0);
  Stand(*hero, 6, 8);
  Party(0x24, 0);
  EXPECT_EQ(hero->follower(3).gridX, 6);
  EXPECT_EQ(hero->trail.size(), 100u);
  EXPECT_EQ(hero->follower(0).imageShown, -1);
}

// ---------------------------------------------------------------------------------------------
// Chip passage setting (240), tile set change (241), screen shake (280).

TEST_F(MapCommandTest, ChipSettingsChangeOneEntryOrGoBackToTheTileSets) {
  MakeMap(20, 15);
  map.tileSetFlags = map.tileFlags;
  SetVariable(1, 5);
  SetVariable(2, 20);
  SetVariable(3, 16);
  SetVariable(4, 15);
  struct Case {
    const char* what;
    int32_t chip_argument;
    int32_t entry;  // -1: none changes
  };
  // An editor chip number converts to the internal one; a chip from a variable of 16 or more
  // moves up by 16 in an older game's numbering (before version 2.30, or not UTF-8); past the
  // table nothing changes.
  engine::BasicData& basic = engine::GetBasicData();
  const int32_t kept_version = basic.numbers[15];
  const int32_t kept_utf8 = basic.utf8;
  const struct {
    int32_t version, utf8;
    bool older;
  } games[] = {{229, 1, true}, {230, 1, false}, {230, 0, true}};
  for (const auto& game : games) {
    SCOPED_TRACE(testing::Message() << "version " << game.version << " utf8 " << game.utf8);
    basic.numbers[15] = game.version;
    basic.utf8 = game.utf8;
    const bool older = game.older;
    const Case cases[] = {
        {"an editor chip number", 9, engine::ConvertChipNumber(9)},
        {"a small chip from a variable", 2000001, 5},
        {"a chip from a variable in the older numbering", 2000002, older ? 36 : 20},
        {"chip 16 from a variable, the first the older numbering moves", 2000003, older ? 32 : 16},
        {"chip 15 from a variable, below the ones it moves", 2000004, 15},
        {"a chip past the table", 2000, -1},
    };
    for (const Case& c : cases) {
      map.tileFlags = map.tileSetFlags;
      engine::GetSceneState().tile_set_change_request = 0;
      std::vector<int32_t> expected = map.tileFlags;
      if (c.entry >= 0) expected[static_cast<size_t>(c.entry)] = 0x2000001;
      ASSERT_TRUE(Run(engine::CmdChipSetting, engine::EventCommand({240, c.chip_argument, 0x2000001})));
      EXPECT_EQ(map.tileFlags, expected) << c.what;
      EXPECT_EQ(engine::GetSceneState().tile_set_change_request, 1) << c.what;
    }
  }
  basic.numbers[15] = kept_version;
  basic.utf8 = kept_utf8;
  ASSERT_TRUE(Run(engine::CmdChipSetting, engine::EventCommand({240, 9, 7})));
  ASSERT_TRUE(Run(engine::CmdChipSetting, engine::EventCommand({240, -1000000, 0})));
  EXPECT_EQ(map.tileFlags, map.tileSetFlags);
}

TEST_F(MapCommandTest, ATileSetChangeTakesTheSetsImagesTagsAndPassage) {
  MakeMap(20, 15);
  std::vector<engine::TileSet>& sets = engine::GetTileSetList().sets;
  sets.resize(2);
  sets[1].file_names.assign(32, std::string());
  sets[1].file_names[0] = "MapChip/base.png";
  sets[1].file_names[3] = "MapChip/auto3.png";
  sets[1].flags.assign(80, 0x10);
  sets[1].tags.assign(80, 4);
  SetVariable(1, 1);
  map.tileFlags[2] = 99;
  // A number outside the list changes nothing.
  ASSERT_TRUE(Run(engine::CmdChangeTileSet, engine::EventCommand({241, 2})));
  EXPECT_EQ(map.tileFlags[2], 99);
  EXPECT_EQ(engine::GetSceneState().tile_set_change_request, 0);
  ASSERT_TRUE(Run(engine::CmdChangeTileSet, engine::EventCommand({241, 2000001})));
  EXPECT_EQ(map.baseTileImage, "MapChip/base.png");
  EXPECT_EQ(map.autoTileImages[2], "MapChip/auto3.png");
  EXPECT_EQ(map.tileFlags, sets[1].flags);
  EXPECT_EQ(map.tileSetFlags, sets[1].flags);
  EXPECT_EQ(map.tileTags, sets[1].tags);
  EXPECT_EQ(engine::GetSceneState().tile_set_change_request, 1);
}

TEST_F(MapCommandTest, ShakeStartsOneAxisOrStopsBoth) {
  SetVariable(1, 40);
  // Vertical: power 2^3, speed 2^2, for the value of argument 2 plus one frames.
  ASSERT_TRUE(Run(engine::CmdShake, engine::EventCommand({280, 0x23, 2000001})));
  EXPECT_EQ((std::array<int32_t, 4>{map.shakePowerY, map.shakeSpeedY, map.shakeFramesY, map.shakeSignY}),
            (std::array<int32_t, 4>{8, 4, 41, 1}));
  EXPECT_EQ(map.shakeFramesX, 0);
  ASSERT_TRUE(Run(engine::CmdShake, engine::EventCommand({280, 0x100 | 0x51, 9})));
  EXPECT_EQ((std::array<int32_t, 4>{map.shakePowerX, map.shakeSpeedX, map.shakeFramesX, map.shakeSignX}),
            (std::array<int32_t, 4>{2, 32, 10, 1}));
  // Each nibble is a whole exponent: 15 gives 2^15 (the flag word 0x123 shakes across with
  // power 8 and speed 4).
  ASSERT_TRUE(Run(engine::CmdShake, engine::EventCommand({280, 0x100 | 0xF9, 9})));
  EXPECT_EQ((std::array<int32_t, 2>{map.shakePowerX, map.shakeSpeedX}), (std::array<int32_t, 2>{512, 32768}));
  ASSERT_TRUE(Run(engine::CmdShake, engine::EventCommand({280, 0x123, 9})));
  EXPECT_EQ((std::array<int32_t, 2>{map.shakePowerX, map.shakeSpeedX}), (std::array<int32_t, 2>{8, 4}));
  // Another kind does nothing; 0x200 stops both axes.
  ASSERT_TRUE(Run(engine::CmdShake, engine::EventCommand({280, 0x300 | 0x11, 5})));
  EXPECT_EQ(map.shakeFramesX, 10);
  EXPECT_EQ(map.shakeFramesY, 41);
  ASSERT_TRUE(Run(engine::CmdShake, engine::EventCommand({280, 0x200, 0})));
  EXPECT_EQ(map.shakeFramesX, 0);
  EXPECT_EQ(map.shakeFramesY, 0);
  // Shaking moves the view, and the shake dies away once its frames are spent.
  ASSERT_TRUE(Run(engine::CmdShake, engine::EventCommand({280, 0x100 | 0x33, 30})));
  int32_t largest = 0;
  for (int frame = 0; frame < 30; ++frame) {
    map.UpdateShake();
    largest = std::max(largest, std::abs(map.shakeValueX));
  }
  EXPECT_GT(largest, 0);
  for (int frame = 0; frame < 600 && map.shakeValueX != 0; ++frame) map.UpdateShake();
  EXPECT_EQ(map.shakeValueX, 0);
}

// ---------------------------------------------------------------------------------------------
// Scroll (281).

TEST_F(MapCommandTest, ScrollModes) {
  const int32_t t = engine::TileSize();
  ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 0x100, 3, 0})));
  EXPECT_EQ(map.scrollRemainX, 3 * t * 4);
  EXPECT_TRUE(interpreter->waitScroll);
  ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 0x200, 3, 0})));
  EXPECT_EQ(map.scrollRemainX, 12);
  EXPECT_FALSE(interpreter->waitScroll);
  // Back to the player: a 20 x 15 map that does not loop always targets (0, 0).
  MakeMap(20, 15);
  map.scrollX = 640;
  map.scrollY = 0;
  Stand(*hero, 30, 20);
  ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 1, 0, 0})));
  EXPECT_EQ(map.scrollRemainX, 640);
  EXPECT_EQ(map.scrollDirX, 4);
  EXPECT_EQ(map.scrollRemainY, 0);
  // Locking leaves the scroll where it is.
  ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 2, 0, 0})));
  EXPECT_TRUE(map.scrollLocked);
  EXPECT_EQ(map.scrollX, 640);
  ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 3, 0, 0})));
  EXPECT_FALSE(map.scrollLocked);
}

// Scrolling by distances: x from argument 2 and y from argument 3 (each from a variable or
// literal, signed), times 4 T in tiles or 4 in pixels; the speed nibble sets the step: 2^(speed +
// 1) quarter pixels a frame for speeds 0 to 7 along one axis (the other axis, at rest, steps 1),
// the whole distance for speed 8.
TEST_F(MapCommandTest, ScrollByDistancesTakesEachAxisItsOwnArgumentAndTheSpeed) {
  const int64_t t = engine::TileSize();
  SetVariable(1, -5);
  struct Case {
    const char* row;
    int32_t word, x_argument, y_argument;
    int64_t dx, dy;  // quarter pixels
    int32_t step_x, step_y;
  };
  const Case cases[] = {
      {"tiles, x only, speed 0", 0x00, 3, 0, 3 * 4 * t, 0, 2, 1},
      {"tiles, y only from a variable, speed 3", 0x30, 0, 2000001, 0, -5 * 4 * t, 1, 16},
      {"pixels, x only, speed 7", 0x200 | 0x70, -7, 0, -28, 0, 256, 1},
      {"pixels, y only, speed 5", 0x200 | 0x50, 0, 9, 0, 36, 1, 64},
      {"pixels, x only, speed 8: all at once", 0x200 | 0x80, 13, 0, 52, 0, static_cast<int32_t>(2 * t * 52), 1},
      {"pixels, both axes, 3 by 4", 0x200 | 0x10, 3, -4, 12, -16, 2, 3},  // 4 x 12/20, 4 x 16/20
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, c.word, c.x_argument, c.y_argument})));
    EXPECT_EQ(map.scrollRemainX, std::llabs(c.dx));
    EXPECT_EQ(map.scrollRemainY, std::llabs(c.dy));
    EXPECT_EQ(map.scrollDirX, c.dx > 0 ? 6 : 4);
    EXPECT_EQ(map.scrollDirY, c.dy > 0 ? 2 : 8);
    EXPECT_EQ(map.scrollStepX, c.step_x);
    EXPECT_EQ(map.scrollStepY, c.step_y);
  }
}

// After the lock, the player walks away and the view stays where it was; after the unlock the
// same walk moves the view with the player again.
TEST_F(MapCommandTest, ALockedScrollStaysWhileThePlayerWalksAwayAndFollowsOnceUnlocked) {
  MakeMap(61, 45);
  const int64_t t = engine::TileSize();
  Stand(*hero, 61, 45);  // the middle of the map
  map.scrollX = static_cast<int32_t>(((61 + 1) * t - engine::MapState::ScreenPixelWidth()) * 2);
  map.scrollY = static_cast<int32_t>(((45 + 1) * t - engine::MapState::ScreenPixelHeight()) * 2);
  const int32_t x0 = map.scrollX, y0 = map.scrollY;
  const auto walk = [&](int32_t direction, int frames) {
    engine::GetInputState().direction4 = direction;
    for (int i = 0; i < frames; ++i) hero->Update(1, 1);
    engine::GetInputState().direction4 = 0;
  };
  ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 2, 0, 0})));
  walk(6, 48);
  walk(2, 48);
  ASSERT_GT(hero->gridX, 61);
  ASSERT_GT(hero->gridY, 45);
  EXPECT_EQ(map.scrollX, x0);
  EXPECT_EQ(map.scrollY, y0);
  ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 3, 0, 0})));
  const int32_t gx = hero->gridX;
  walk(6, 48);
  ASSERT_GT(hero->gridX, gx);
  EXPECT_GT(map.scrollX, x0);
}

// Modes 4 to 15 start no scroll, leave the lock and do not wait, even with the wait bit.
TEST_F(MapCommandTest, ScrollModesOutsideTheTableDoNothing) {
  for (const int32_t mode : {4, 7, 15}) {
    SCOPED_TRACE(mode);
    for (const bool locked : {false, true}) {
      map.scrollRemainX = map.scrollRemainY = 0;
      map.scrollLocked = locked;
      interpreter->waitScroll = false;
      ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 0x100 | 0x30 | mode, 3, -5})));
      EXPECT_EQ(map.scrollRemainX, 0);
      EXPECT_EQ(map.scrollRemainY, 0);
      EXPECT_EQ(map.scrollLocked, locked);
      EXPECT_FALSE(interpreter->waitScroll);
    }
  }
  map.scrollLocked = false;
}

// Locking and unlocking never make the event wait, even with the wait bit.
TEST_F(MapCommandTest, LockAndUnlockNeverWaitEvenWithTheWaitBit) {
  for (const int32_t mode : {2, 3}) {
    SCOPED_TRACE(mode);
    interpreter->waitScroll = false;
    ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 0x100 | mode, 0, 0})));
    EXPECT_FALSE(interpreter->waitScroll);
    EXPECT_EQ(map.scrollLocked, mode == 2);
  }
}

// Back to the player on a map larger than the screen: the target is
// ((grid + 1) x T - screen - 2 x camera offset) x 2 on each axis, held to 0 .. (tiles - 20 or
// 15) x T x 4, and the scroll asked for is its difference from the present scroll.
TEST_F(MapCommandTest, ScrollBackToThePlayerTargetsItsGridWithTheCameraOffsetWithinTheMap) {
  MakeMap(40, 30);
  auto& numbers = engine::GetBasicData().numbers;
  if (numbers.size() < 18) numbers.resize(18, 0);
  const auto saved = numbers;
  numbers[16] = 640;  // the screen, 640 x 480
  numbers[17] = 480;
  const int64_t t = engine::TileSize();
  const int64_t w = engine::MapState::ScreenPixelWidth(), h = engine::MapState::ScreenPixelHeight();
  engine::GetSystemState().scroll_values = {8, -4};
  struct Case {
    int32_t grid_x, grid_y;
    int64_t target_x, target_y;
  };
  const Case cases[] = {
      {30, 20, ((30 + 1) * t - w - 16) * 2, ((20 + 1) * t - h + 8) * 2},
      {79, 59, 20 * t * 4, 15 * t * 4},  // held at the far edges
      {1, 1, 0, 0},                      // held at 0
  };
  for (const Case& c : cases) {
    map.scrollX = 100;
    map.scrollY = 36;
    Stand(*hero, c.grid_x, c.grid_y);
    ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 1 | 0x100, 0, 0})));
    const int64_t dx = c.target_x - 100, dy = c.target_y - 36;
    EXPECT_EQ(map.scrollRemainX, std::llabs(dx)) << c.grid_x;
    EXPECT_EQ(map.scrollDirX, dx > 0 ? 6 : 4) << c.grid_x;
    EXPECT_EQ(map.scrollRemainY, std::llabs(dy)) << c.grid_y;
    EXPECT_EQ(map.scrollDirY, dy > 0 ? 2 : 8) << c.grid_y;
    EXPECT_TRUE(interpreter->waitScroll);
  }
  engine::GetSystemState().scroll_values = {0, 0};
  numbers = saved;
}

TEST_F(MapCommandTest, ScrollBackOnALoopingMapIsNotClamped) {
  MakeMap(20, 15);
  map.loopX = 1;
  map.scrollX = 0;
  Stand(*hero, 0, 0);
  ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 1, 0, 0})));
  // (1 x T - screen width) x 2 is negative: the scroll goes left.
  EXPECT_EQ(map.scrollDirX, 4);
  EXPECT_EQ(map.scrollRemainX, -((engine::TileSize() - engine::MapState::ScreenPixelWidth()) * 2));
}

// On a map narrower and lower than the screen (13 x 9 tiles) the upper bounds, (13 - 20) x T x 4
// and (9 - 15) x T x 4, are negative and 0 wins: the view goes back to 0, 0 wherever the player
// stands.
TEST_F(MapCommandTest, ScrollBackOnAMapSmallerThanTheScreenTargetsZero) {
  MakeMap(13, 9);
  for (const auto& [grid_x, grid_y] : {std::pair{0, 0}, std::pair{25, 17}, std::pair{11, 3}}) {
    map.scrollX = 100;
    map.scrollY = 36;
    Stand(*hero, grid_x, grid_y);
    ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 1, 0, 0})));
    EXPECT_EQ(map.scrollDirX, 4) << grid_x;
    EXPECT_EQ(map.scrollRemainX, 100) << grid_x;
    EXPECT_EQ(map.scrollDirY, 8) << grid_y;
    EXPECT_EQ(map.scrollRemainY, 36) << grid_y;
  }
}

TEST_F(MapCommandTest, ScrollBackOnAVerticallyLoopingMapIsNotClamped) {
  MakeMap(20, 15);
  map.loopY = 1;
  map.scrollX = 0;
  map.scrollY = 0;
  Stand(*hero, 0, 0);
  ASSERT_TRUE(Run(engine::CmdScroll, engine::EventCommand({281, 1, 0, 0})));
  // (1 x T - screen height) x 2 is negative: the scroll goes up; across, the flat axis holds 0.
  EXPECT_EQ(map.scrollDirY, 8);
  EXPECT_EQ(map.scrollRemainY, -((engine::TileSize() - engine::MapState::ScreenPixelHeight()) * 2));
  EXPECT_EQ(map.scrollRemainX, 0);
}

TEST_F(MapCommandTest, TheCommandsAreInTheDispatchersTable) {
  engine::RegisterMapCommands();
  engine::GetSceneState().scene_index = 1;
  interpreter->StartOwnCopy({engine::EventCommand({130, -1, 2, 2, -1}), engine::EventCommand({engine::kEndOfList})}, -1, -1);
  interpreter->RunFrame();
  EXPECT_EQ(engine::GetSceneState().transfer_request[0], 1);
  EXPECT_EQ(engine::GetSceneState().transfer_request[2], 4);
}

}  // namespace
