// Move routes: steps, turns and settings in one frame, retries and skips, repeats, temporary
// routes and what they give back, waits, jumps and the rewriting of self-variable arguments.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

#include "engine/events/variable_store.h"
#include "engine/map/map_event.h"
#include "engine/shell/game_random.h"
#include "engine/shell/system_state.h"
#include "tests/engine/map/map_fixture.h"
#include "tests/engine/map/map_view_fixture.h"

namespace {

using map_test_support::MapWorldTest;

engine::MoveCommand Op(uint8_t opcode, std::vector<int32_t> arguments = {}) {
  engine::MoveCommand command;
  command.opcode = opcode;
  command.arguments = std::move(arguments);
  return command;
}

engine::MoveRoute Route(std::vector<engine::MoveCommand> commands, uint8_t flags = 0) {
  engine::MoveRoute route;
  route.options[5] = flags;
  route.commands = std::move(commands);
  return route;
}

class MoveRouteTest : public MapWorldTest {
 protected:
  void SetUp() override {
    MapWorldTest::SetUp();
    MakeFourWayMap();
    Stand(player, 30, 30);
    engine::GetSystemState().move_route_value = 0;
    auto& sets = engine::GetVariableStore().variableSets;
    if (sets.empty()) sets.resize(1);
    sets[0].assign(10, 0);
  }
  static void Settle(engine::Game_Character& c) {
    for (int i = 0; i < 400 && c.IsMoving(); ++i) c.UpdateMotion();
  }
};

TEST_F(MoveRouteTest, SettingsRunInTheFrameOfTheStepAndTheNextStepWaitsForRest) {
  engine::Game_Event& event = AddEvent(1, 4, 4);
  event.route = Route({Op(29, {5}), Op(36), Op(40), Op(2), Op(2)});
  event.StepMoveRoute();
  EXPECT_EQ(event.moveSpeed, 5);
  EXPECT_TRUE(event.fixedDirection);
  EXPECT_TRUE(event.above);
  EXPECT_EQ(event.gridX, 5);
  EXPECT_EQ(event.routeIndex, 4);
  event.StepMoveRoute();  // still moving
  EXPECT_EQ(event.gridX, 5);
  Settle(event);
  event.StepMoveRoute();
  EXPECT_EQ(event.gridX, 6);
}

TEST_F(MoveRouteTest, BlockedStepsWaitUnlessTheRouteSkipsThem) {
  struct Case {
    uint8_t flags;
    int32_t index_after;
  };
  for (const Case& c : {Case{0, 0}, Case{2, 1}}) {
    map.events.clear();
    engine::Game_Event& event = AddEvent(1, 4, 4);
    AddEvent(2, 5, 4);  // a solid event to the right
    event.route = Route({Op(2), Op(10)}, c.flags);
    event.StepMoveRoute();
    event.StepMoveRoute();
    EXPECT_EQ(event.gridX, 4);
    EXPECT_EQ(event.routeIndex, c.index_after + (c.flags != 0 ? 1 : 0)) << int(c.flags);
  }
}

TEST_F(MoveRouteTest, ARepeatingRouteStartsAgainTheFrameAfterItsEnd) {
  engine::Game_Event& event = AddEvent(1, 4, 4);
  event.route = Route({Op(10), Op(8)}, 1);
  event.StepMoveRoute();
  event.StepMoveRoute();
  EXPECT_EQ(event.routeIndex, 2);
  event.StepMoveRoute();
  EXPECT_EQ(event.routeIndex, 0);
  event.StepMoveRoute();
  EXPECT_EQ(event.direction, 6);
}

TEST_F(MoveRouteTest, TemporaryRoutesGiveBackThePageRouteWhereItStopped) {
  engine::Game_Event& event = AddEvent(1, 4, 4);
  event.route = Route({Op(10), Op(8), Op(9), Op(11)});
  event.StepMoveRoute();
  event.StepMoveRoute();
  ASSERT_EQ(event.routeIndex, 2);
  // The facing kept to turn back to after an event is forgotten: the route decides the facing.
  event.savedDirection = 8;
  event.SetMoveRoute(Route({Op(29, {1}), Op(31, {4}), Op(11), Op(30, {2})}));
  EXPECT_EQ(event.routeTemporary, 1);
  EXPECT_EQ(event.savedDirection, 0);
  // A second temporary route replaces the first; the page route stays the saved one.
  event.SetMoveRoute(Route({Op(9), Op(29, {2})}));
  EXPECT_EQ(event.direction, 4);
  event.StepMoveRoute();  // the setting, then the end
  EXPECT_EQ(event.moveSpeed, 2);
  EXPECT_EQ(event.routeTemporary, 0);
  EXPECT_EQ(event.routeIndex, 2);
  ASSERT_EQ(event.route.commands.size(), 4u);
  EXPECT_TRUE(event.savedRoute.commands.empty());
  event.StepMoveRoute();
  EXPECT_EQ(event.direction, 4);  // page command 2 (face left)
  EXPECT_EQ(event.routeIndex, 3);
}

// Opcode 25 faces the way the next random value names: with eight-direction movement r & 7
// gives 8, 6, 4, 2 and then the faces of opcodes 12 to 15 (the diagonals themselves with an
// eight-direction sheet); with four-direction movement r & 3 gives 8, 6, 4, 2; any other
// movement mode, or a fixed facing, keeps the facing.
TEST_F(MoveRouteTest, FacingARandomWayFollowsTheRandomValueAndTheMovementMode) {
  const int16_t straight[4] = {8, 6, 4, 2}, diagonal[4] = {1, 3, 7, 9};
  struct Case {
    uint8_t mode;
    bool fixed;
  } cases[] = {{8, false}, {4, false}, {0, false}, {8, true}, {4, true}};
  for (const Case& k : cases) {
    SetOption(2, k.mode);
    std::set<int> seen;
    for (uint32_t seed = 1; seed <= 64; ++seed) {
      engine::GameRandom(engine::kGameRandomSet, seed);
      const uint32_t r = engine::GameRandom(engine::kGameRandomNext);
      engine::GameRandom(engine::kGameRandomSet, seed);
      engine::Game_Character c;
      c.eightDirSheet = 1;
      c.direction = 5;  // no way of its own: any change shows
      c.fixedDirection = k.fixed ? 1 : 0;
      c.route = Route({Op(25)});
      c.StepMoveRoute();
      const int16_t expected = k.fixed || (k.mode != 8 && k.mode != 4) ? 5
                               : k.mode == 4                          ? straight[r & 3]
                               : (r & 7) < 4                          ? straight[r & 7]
                                                                      : diagonal[(r & 7) - 4];
      EXPECT_EQ(c.direction, expected) << "mode " << int(k.mode) << " r " << r;
      EXPECT_EQ(c.routeIndex, 1);
      seen.insert(c.direction);
    }
    if (!k.fixed && k.mode == 8) {
      EXPECT_EQ(seen.size(), 8u);  // every row of the table was met
    }
    if (!k.fixed && k.mode == 4) {
      EXPECT_EQ(seen.size(), 4u);
    }
  }
  SetOption(2, 4);
}

TEST_F(MoveRouteTest, JumpsAdvanceAtOnceAndWaitsCountFrames) {
  engine::Game_Event& event = AddEvent(1, 4, 4);
  event.route = Route({Op(21, {0, 0}), Op(47, {30}), Op(10)});
  event.StepMoveRoute();
  EXPECT_GT(event.jumpRemaining, 0);
  EXPECT_EQ(event.routeIndex, 1);
  Settle(event);
  while (event.jumpRemaining > 0) event.UpdateMotion();
  event.StepMoveRoute();
  EXPECT_EQ(event.routeWait, 30);
  EXPECT_EQ(event.routeIndex, 2);
  for (int i = 0; i < 29; ++i) event.UpdateMotion();
  event.StepMoveRoute();
  EXPECT_EQ(event.direction, 2);  // still waiting
  event.UpdateMotion();
  event.StepMoveRoute();
  EXPECT_EQ(event.direction, 6);
}

TEST_F(MoveRouteTest, StoredSpeedsStayAsGivenAndAreClampedWhereUsed) {
  engine::Game_Event& event = AddEvent(1, 4, 4);
  event.route = Route({Op(29, {99}), Op(30, {-4}), Op(31, {1000})});
  event.StepMoveRoute();
  EXPECT_EQ(event.moveSpeed, 99);
  EXPECT_EQ(event.moveFrequency, -4);
  EXPECT_EQ(event.animSpeed, 1000);
  EXPECT_EQ(engine::MoveSpeedTable(event.moveSpeed, false), engine::MoveSpeedTable(6, false));
  EXPECT_EQ(engine::MoveFrequencyWait(event.moveFrequency), 320);  // (-4) x (-4) x 20
  EXPECT_EQ(engine::AnimationInterval(event.animSpeed), engine::AnimationInterval(6));
}

TEST_F(MoveRouteTest, SelfVariableArgumentsOnThePlayerReadZero) {
  // Variable 2,000,000 := self variable 3 (of this character). The player has none: 0.
  engine::GetVariableStore().SetNumber(2000000, 55);
  player.route = Route({Op(28, {2000000, 1100003})});
  player.StepMoveRoute();
  EXPECT_EQ(engine::GetVariableStore().GetNumber(2000000), 0);
  // A common self variable reads 0 in any route.
  engine::Game_Event& event = AddEvent(12, 4, 4);
  engine::GetVariableStore().SetNumber(2000000, 55);
  event.route = Route({Op(28, {2000000, 1600001})});
  event.StepMoveRoute();
  EXPECT_EQ(engine::GetVariableStore().GetNumber(2000000), 0);
  // Opcode 55 adds.
  engine::GetVariableStore().SetNumber(2000000, 40);
  event.route = Route({Op(55, {2000000, 2})});
  event.routeIndex = 0;
  event.StepMoveRoute();
  EXPECT_EQ(engine::GetVariableStore().GetNumber(2000000), 42);
  EXPECT_EQ(map.refreshRequest, 1);
}

// The rewriting of arguments, a row each: this character's self variable becomes its own id's
// (or an error and 0 on the player), a common self variable an error and 0 in any route, and a
// value of this character by its id in both forms when the opcode reads it.
TEST_F(MoveRouteTest, ArgumentsAreRewrittenForTheCharacterThatRunsTheRoute) {
  engine::Game_Event& event = AddEvent(12, 4, 4);
  struct Case {
    const char* name;
    bool on_player;
    int32_t argument;
    int32_t read_id;      // the variable whose value the height takes; 0 none
    const char* report;   // the error reported, or empty
  } cases[] = {
      {"self variable of map event 12", false, 1100003, 1000123, ""},
      {"self variable on the player", true, 1100003, 0, "[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。"},
      {"common self variable", false, 1600001, 0, "[動作指定]ではコモンセルフ変数を利用できません。"},
      {"plain variable", false, 2000003, 2000003, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.read_id != 0) engine::GetVariableStore().SetNumber(k.read_id, 77);
    engine::Game_Character& c = k.on_player ? static_cast<engine::Game_Character&>(player) : event;
    c.height = 5;
    c.route = Route({Op(58, {k.argument})});
    c.routeIndex = 0;
    // Outside a running game scene the report goes to the standard error stream: message,
    // detail (empty) and location, a line each.
    testing::internal::CaptureStderr();
    c.StepMoveRoute();
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.height, k.read_id != 0 ? 77 : 0);
    if (k.report[0] == 0) {
      EXPECT_EQ(reported, "");
    } else {
      EXPECT_EQ(reported.rfind(std::string(k.report) + "\n\n", 0), 0u) << reported;
    }
  }
}

TEST_F(MoveRouteTest, TheImmediateSwitchLetsAPlainRouteStepWhileMoving) {
  engine::Game_Event& event = AddEvent(1, 4, 4);
  engine::GetSystemState().move_route_value = 1;
  event.SetMoveRoute(Route({Op(2), Op(2)}));
  event.Game_Character::StepMoveRoute();
  EXPECT_EQ(event.gridX, 6);
  // The map event's own form keeps its guard.
  event.route = Route({Op(2)});
  event.routeIndex = 0;
  event.StepMoveRoute();
  EXPECT_EQ(event.gridX, 6);
  engine::GetSystemState().move_route_value = 0;
}

// Every opcode of the route table, one row each, run as a one-command route of a character
// standing at (10, 10) facing down on open floor (eight-direction sheet, four-direction
// movement unless the row says otherwise): what it changes, and whether the route goes on in
// the same frame (settings), stops after it (turns) or waits for the character to move.
TEST_F(MoveRouteTest, EveryOpcodeOfTheTableDoesWhatItsRowSays) {
  enum Kind { kSetting, kTurn, kMovement };
  struct Row {
    uint8_t opcode;
    const char* name;
    std::vector<int32_t> arguments;
    Kind kind;
    std::function<void(engine::Game_Character&)> check;
  };
  using C = engine::Game_Character;
  const auto moved = [](int32_t dx, int32_t dy) {
    return [dx, dy](C& c) {
      EXPECT_EQ(c.gridX - 10, dx);
      EXPECT_EQ(c.gridY - 10, dy);
    };
  };
  const auto faces = [](int16_t d) {
    return [d](C& c) {
      EXPECT_EQ(c.direction, d);
      EXPECT_EQ(c.stopTimer, 0);
    };
  };
  auto& variables = engine::GetVariableStore().variableSets[0];
  const std::vector<Row> rows = {
      {0, "step down", {}, kMovement, moved(0, 1)},
      {1, "step left", {}, kMovement, moved(-1, 0)},
      {2, "step right", {}, kMovement, moved(1, 0)},
      {3, "step up", {}, kMovement, moved(0, -1)},
      {4, "step down-left", {}, kMovement, moved(-1, 1)},
      {5, "step down-right", {}, kMovement, moved(1, 1)},
      {6, "step up-left", {}, kMovement, moved(-1, -1)},
      {7, "step up-right", {}, kMovement, moved(1, -1)},
      {8, "face down", {}, kTurn, faces(2)},
      {9, "face left", {}, kTurn, faces(4)},
      {10, "face right", {}, kTurn, faces(6)},
      {11, "face up", {}, kTurn, faces(8)},
      {12, "face down-left", {}, kTurn, faces(1)},
      {13, "face down-right", {}, kTurn, faces(3)},
      {14, "face up-left", {}, kTurn, faces(7)},
      {15, "face up-right", {}, kTurn, faces(9)},
      {16, "random step", {}, kMovement, [](C& c) { EXPECT_EQ(std::abs(c.gridX - 10) + std::abs(c.gridY - 10), 1); }},
      {17, "step toward the player", {}, kMovement, moved(0, 1)},   // the player stands at (10, 20)
      {18, "step away from the player", {}, kMovement, moved(0, -1)},
      {19, "step forward", {}, kMovement, moved(0, 1)},
      {20, "step backward", {}, kMovement, [](C& c) { EXPECT_EQ(c.gridY, 9); EXPECT_EQ(c.direction, 2); }},
      {21, "jump", {2000001, 2}, kMovement, [](C& c) { EXPECT_EQ(c.gridX, 13); EXPECT_EQ(c.gridY, 12); EXPECT_GT(c.jumpRemaining, 0); }},
      {22, "turn clockwise", {}, kTurn, faces(1)},
      {23, "turn counter-clockwise", {}, kTurn, faces(3)},
      {24, "turn at random", {}, kTurn, [](C& c) { EXPECT_TRUE(c.direction == 1 || c.direction == 3); }},
      {25, "face a random way", {}, kTurn, [](C& c) { EXPECT_TRUE(c.direction == 2 || c.direction == 4 || c.direction == 6 || c.direction == 8); }},
      {26, "turn toward the player", {}, kTurn, [](C& c) { EXPECT_EQ(c.direction, 2); }},
      {27, "turn away from the player", {}, kTurn, [](C& c) { EXPECT_EQ(c.direction, 8); }},
      {28, "variable := value", {2000002, 2000001}, kSetting, [&](C&) { EXPECT_EQ(variables[2], 3); }},
      {29, "move speed", {5}, kSetting, [](C& c) { EXPECT_EQ(c.moveSpeed, 5); }},
      {30, "move frequency", {1}, kSetting, [](C& c) { EXPECT_EQ(c.moveFrequency, 1); }},
      {31, "animation speed", {4}, kSetting, [](C& c) { EXPECT_EQ(c.animSpeed, 4); }},
      {32, "step animation on", {}, kSetting, [](C& c) { EXPECT_EQ(c.stepAnim, 1); }},
      {33, "step animation off", {}, kSetting, [](C& c) { EXPECT_EQ(c.stepAnim, 0); }},
      {34, "walk animation on", {}, kSetting, [](C& c) { EXPECT_EQ(c.walkAnim, 1); }},
      {35, "walk animation off", {}, kSetting, [](C& c) { EXPECT_EQ(c.walkAnim, 0); }},
      {36, "fixed facing on", {}, kSetting, [](C& c) { EXPECT_EQ(c.fixedDirection, 1); }},
      {37, "fixed facing off", {}, kSetting, [](C& c) { EXPECT_EQ(c.fixedDirection, 0); }},
      {38, "pass through on", {}, kSetting, [](C& c) { EXPECT_EQ(c.passThrough, 1); }},
      {39, "pass through off", {}, kSetting, [](C& c) { EXPECT_EQ(c.passThrough, 0); }},
      {40, "above on", {}, kSetting, [](C& c) { EXPECT_EQ(c.above, 1); }},
      {41, "above off", {}, kSetting, [](C& c) { EXPECT_EQ(c.above, 0); }},
      {42, "no effect", {}, kSetting, moved(0, -1)},  // only the step up that follows
      {43, "no effect", {}, kSetting, moved(0, -1)},  // only the step up that follows
      {45, "opacity", {2000004}, kSetting, [](C& c) { EXPECT_EQ(c.opacity, 255); }},  // 300 held at 255
      {46, "sound effect", {2000001}, kSetting, [&](C&) {
         ASSERT_FALSE(sound.calls.empty());
         EXPECT_EQ(sound.calls.back(), (map_test_support::SoundCall{"play", 2, 3, ""}));
       }},
      {47, "wait", {2000005}, kSetting, [](C& c) { EXPECT_EQ(c.routeWait, 30); }},
      {48, "half-tile steps", {}, kSetting, [](C& c) { EXPECT_EQ(c.stepWidth, 1); }},
      {49, "whole-tile steps", {}, kSetting, [](C& c) { EXPECT_EQ(c.stepWidth, 2); }},
      {50, "base pattern 0", {}, kSetting, [](C& c) { EXPECT_EQ(c.basePattern, 0); }},
      {51, "base pattern 1", {}, kSetting, [](C& c) { EXPECT_EQ(c.basePattern, 1); }},
      {52, "base pattern 2", {}, kSetting, [](C& c) { EXPECT_EQ(c.basePattern, 2); }},
      {53, "step toward a character", {2000006}, kMovement, moved(-1, 0)},  // event 7 at (4, 10)
      {54, "step toward a tile", {2000001, 2000003}, kMovement, moved(-1, 0)},  // tile (3, 5) = (6, 10)
      {55, "variable += value", {2000002, 2000001}, kSetting, [&](C&) { EXPECT_EQ(variables[2], 10); }},
      {56, "base pattern 3", {}, kSetting, [](C& c) { EXPECT_EQ(c.basePattern, 3); }},
      {57, "base pattern 4", {}, kSetting, [](C& c) { EXPECT_EQ(c.basePattern, 4); }},
      {58, "height", {2000004}, kSetting, [](C& c) { EXPECT_EQ(c.height, 300); }},
      {59, "no effect", {}, kSetting, moved(0, -1)},  // only the step up that follows
      {200, "no effect", {}, kSetting, moved(0, -1)},  // only the step up that follows
  };
  sound.play_frames = 0;
  engine::Game_Event& target = AddEvent(7, 4, 10);
  target.passThrough = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "opcode " << int(row.opcode) << " (" << row.name << ")");
    variables.assign(10, 0);
    variables[1] = 3;
    variables[2] = 7;
    variables[3] = 5;
    variables[4] = 300;
    variables[5] = 30;
    variables[6] = 7;
    map.refreshRequest = 0;
    engine::Game_Character c;
    c.id = 3;
    c.eightDirSheet = 1;
    c.SetGraphicFile("walker.png");
    Stand(c, 10, 10);
    Stand(player, 10, 20);
    c.direction = 2;
    c.stopTimer = 50;
    c.stepWidth = row.opcode == 48 ? 2 : 1;
    c.stepAnim = row.opcode == 33 ? 1 : 0;
    c.walkAnim = row.opcode == 34 ? 0 : 1;
    c.fixedDirection = row.opcode == 37 ? 1 : 0;
    c.passThrough = row.opcode == 39 ? 1 : 0;
    c.above = row.opcode == 41 ? 1 : 0;
    c.basePattern = 9;
    // A setting row is followed by a step, which runs in the same frame; a turn or a movement
    // row stops the frame there.
    c.route = Route({Op(row.opcode, row.arguments), Op(3)});
    c.StepMoveRoute();
    row.check(c);
    if (row.kind == kSetting) {
      EXPECT_EQ(c.routeIndex, row.opcode == 47 ? 1 : 2);  // a wait stops at the next command
      EXPECT_EQ(map.refreshRequest, row.opcode == 28 || row.opcode == 55 ? 1 : 0);
    } else {
      EXPECT_EQ(c.routeIndex, 1);
    }
  }
}

// Opcode 44 takes the graphic from the system database, type 8, the data named by the value of
// its argument, item 0, and the sheet form follows the name; the next command runs in the same
// frame.
class RouteGraphicTest : public map_test_support::MapViewTest {};

TEST_F(RouteGraphicTest, TheGraphicOpcodeReadsTheSystemDatabase) {
  testsupport::DbTypeBlockContent graphics_type;
  graphics_type.kinds = {2000};
  graphics_type.entries = {Row({}, {"CharaChip/a.png"}), Row({}, {"CharaChip/b.png"}), Row({}, {"CharaChip/c$.png"})};
  SystemTypes({{8, graphics_type}});
  MakeMap(20, 15);
  auto& sets = engine::GetVariableStore().variableSets;
  const auto sets_before = sets;
  sets.assign(1, std::vector<int32_t>(10, 0));
  for (const auto& [value, name, form] : {std::tuple{1, "CharaChip/b.png", 0}, std::tuple{2, "CharaChip/c$.png", -1}}) {
    SCOPED_TRACE(name);
    sets[0][4] = value;
    engine::Game_Character c;
    c.id = 3;
    Stand(c, 10, 10);
    c.route = Route({Op(44, {2000004}), Op(11)});
    c.StepMoveRoute();
    EXPECT_EQ(c.graphicFile, name);
    EXPECT_EQ(c.sheetForm, form);
    EXPECT_EQ(c.direction, 8);  // the turn after it ran in the same frame
  }
  sets = sets_before;
}

// Without an eight-direction sheet the diagonal faces fall back to a straight one: the
// horizontal way of the diagonal when the character faces the opposite horizontal way, else
// its vertical way.
TEST_F(MoveRouteTest, DiagonalFacesWithoutAnEightDirectionSheetTurnStraight) {
  struct Row {
    uint8_t opcode;
    const char* name;
    int16_t facing, expected;
  };
  const std::vector<Row> rows = {
      {12, "face down-left facing right", 6, 4},  {12, "face down-left facing up", 8, 2},
      {12, "face down-left facing left", 4, 2},   {13, "face down-right facing left", 4, 6},
      {13, "face down-right facing up", 8, 2},    {13, "face down-right facing right", 6, 2},
      {14, "face up-left facing right", 6, 4},    {14, "face up-left facing down", 2, 8},
      {15, "face up-right facing left", 4, 6},    {15, "face up-right facing down", 2, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::Game_Character c;
    c.eightDirSheet = 0;
    c.direction = row.facing;
    c.stopTimer = 50;
    c.route = Route({Op(row.opcode)});
    c.StepMoveRoute();
    EXPECT_EQ(c.direction, row.expected);
    EXPECT_EQ(c.stopTimer, 0);
    EXPECT_EQ(c.routeIndex, 1);
  }
}

// Opcode 24 turns clockwise on an even random value and counter-clockwise on an odd one.
TEST_F(MoveRouteTest, TurningAtRandomFollowsTheParityOfTheRandomValue) {
  std::set<int> seen;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    engine::GameRandom(engine::kGameRandomSet, seed);
    const uint32_t r = engine::GameRandom(engine::kGameRandomNext);
    engine::GameRandom(engine::kGameRandomSet, seed);
    engine::Game_Character c;
    c.eightDirSheet = 1;
    c.direction = 2;
    c.route = Route({Op(24)});
    c.StepMoveRoute();
    EXPECT_EQ(c.direction, r % 2 == 0 ? 1 : 3) << "r " << r;  // down turns to down-left or down-right
    seen.insert(c.direction);
  }
  EXPECT_EQ(seen.size(), 2u);  // both ways were met
}

// A temporary route starts at once, whatever wait the route before it had left.
TEST_F(MoveRouteTest, ATemporaryRouteForgetsTheWaitOfTheRouteBeforeIt) {
  engine::Game_Character c;
  c.direction = 2;
  c.routeWait = 25;
  c.SetMoveRoute(Route({Op(10)}));
  EXPECT_EQ(c.routeWait, 0);
  EXPECT_EQ(c.direction, 6);
  EXPECT_EQ(c.routeIndex, 1);
}

// The end of a route that does not repeat restarts the stop timer (the wait of autonomous
// movement counts from there); a repeating route goes back to its start and leaves the timer.
TEST_F(MoveRouteTest, TheEndOfARouteRestartsTheStopTimerUnlessItRepeats) {
  struct Row {
    const char* name;
    uint8_t flags;
    bool temporary;
    int32_t timer_after;
  };
  const std::vector<Row> rows = {
      {"a page route's end", 0, false, 0},
      {"a temporary route's end", 0, true, 0},
      {"a repeating route's end", 1, false, 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::Game_Character c;
    c.route = Route({Op(29, {2})}, row.flags);
    c.routeTemporary = row.temporary ? 1 : 0;
    c.stopTimer = 50;
    c.StepMoveRoute();
    EXPECT_EQ(c.moveSpeed, 2);
    EXPECT_EQ(c.stopTimer, row.timer_after);
    EXPECT_EQ(c.routeTemporary, 0);
  }
}

// Self variables are refused on every party member: the player and each follower (ids -3 to
// -7) report and read 0, as a map event reads its own.
TEST_F(MoveRouteTest, SelfVariablesAreRefusedOnEveryFollower) {
  for (const int32_t id : {-3, -5, -7}) {
    SCOPED_TRACE(id);
    engine::GetVariableStore().SetNumber(2000000, 55);
    engine::Game_Character follower;
    follower.id = id;
    follower.route = Route({Op(28, {2000000, 1100003})});
    // Outside a running game scene the report goes to the standard error stream.
    testing::internal::CaptureStderr();
    follower.StepMoveRoute();
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine::GetVariableStore().GetNumber(2000000), 0);
    EXPECT_EQ(reported.rfind("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。\n\n", 0), 0u) << reported;
  }
}

// A character in mid-jump runs no route command, even while it stands on its place (a jump in
// place); the route goes on once the jump has ended.
TEST_F(MoveRouteTest, ARouteWaitsWhileTheCharacterJumpsInPlace) {
  engine::Game_Character c;
  Stand(c, 10, 10);
  c.route = Route({Op(21, {0, 0}), Op(10)});
  c.StepMoveRoute();
  ASSERT_GT(c.jumpRemaining, 0);
  ASSERT_FALSE(c.IsMoving());
  c.StepMoveRoute();
  EXPECT_EQ(c.routeIndex, 1);
  EXPECT_EQ(c.direction, 2);
  for (int i = 0; i < 400 && c.jumpRemaining > 0; ++i) c.UpdateMotion();
  c.StepMoveRoute();
  EXPECT_EQ(c.direction, 6);
}

// A route index beyond the route's end (from a damaged save) runs nothing, not even the end of a
// repeating route.
TEST_F(MoveRouteTest, AnIndexBeyondTheRouteRunsNothing) {
  engine::Game_Character c;
  c.route = Route({Op(10), Op(9)}, 1);
  c.routeIndex = 5;
  c.stopTimer = 50;
  c.StepMoveRoute();
  EXPECT_EQ(c.routeIndex, 5);
  EXPECT_EQ(c.direction, 2);
  EXPECT_EQ(c.stopTimer, 50);
}

}  // namespace
