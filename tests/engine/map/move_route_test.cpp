// Move routes: steps, turns and settings in one frame, retries and skips, repeats, temporary
// routes and what they give back, waits, jumps and the rewriting of self-variable arguments.
#include <gtest/gtest.h>

#include "engine/events/variable_store.h"
#include "engine/map/map_event.h"
#include "engine/shell/system_state.h"
#include "tests/engine/map/map_fixture.h"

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
  event.SetMoveRoute(Route({Op(29, {1}), Op(31, {4}), Op(11), Op(30, {2})}));
  EXPECT_EQ(event.routeTemporary, 1);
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

}  // namespace
