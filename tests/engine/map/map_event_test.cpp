// Map events each frame: the fading erase, autonomous movement with its pause, the touch steps,
// the overlap and auto-run starts, the pixel-move touch, the looping wrap and the parallel run.
#include <gtest/gtest.h>

#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/map/map_event.h"
#include "engine/shell/game_random.h"
#include "engine/shell/scene_state.h"
#include "tests/engine/map/map_fixture.h"

namespace {

using map_test_support::MapWorldTest;

class MapEventTest : public MapWorldTest {
 protected:
  void SetUp() override {
    MapWorldTest::SetUp();
    MakeFourWayMap();
    Stand(player, 10, 10);
  }
  // An event with one page of the trigger on half tile (x, y); graphic empty for a see-through one.
  engine::Game_Event& Add(int32_t id, int32_t x, int32_t y, uint8_t trigger, const std::string& graphic = "e.png",
                          uint8_t widen_x = 0, uint8_t widen_y = 0) {
    engine::MapEventData record;
    record.id = id;
    record.pages[0].graphic_file = graphic;
    record.pages[0].trigger = trigger;
    record.pages[0].move_route.options[4] = 0;
    record.pages[0].extra_bytes = {0, widen_x, widen_y};
    record.pages[0].commands = {engine::EventCommand({101}), engine::EventCommand({engine::kEndOfList})};
    map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
    engine::Game_Event& event = *map.events.back();
    Stand(event, x, y);
    return event;
  }
  static void Settle(engine::Game_Event& event) {
    for (int i = 0; i < 200 && event.IsMoving(); ++i) event.Update();
  }
};

// The page rule: the highest page whose conditions hold becomes current and its settings are
// taken over (graphic, look, movement settings, the flag bits of option 4, trigger, list, extra
// bytes, route); a refresh that picks the same page again changes nothing; while a temporary
// route runs, a new page's route waits in the saved route.
// Each flag bit of the page's route option 4 sets its own field and no other.
TEST_F(MapEventTest, EachPageFlagBitSetsItsOwnField) {
  struct Case {
    const char* name;
    uint8_t bit;
  };
  const Case cases[] = {{"step animation", 0x01}, {"walk animation", 0x02}, {"fixed direction", 0x04},
                        {"pass through", 0x08},   {"above", 0x10},          {"tall collision", 0x20}};
  for (const Case& c : cases) {
    engine::MapEventData record;
    record.id = 1;
    engine::EventPage page;
    page.move_route.commands = {engine::MoveCommand()};
    page.move_route.options[4] = c.bit;
    record.pages = {page};
    const engine::Game_Event e(1, record);
    const int set[6] = {e.stepAnim, e.walkAnim, e.fixedDirection, e.passThrough, e.above, e.tallCollision};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(set[i] != 0, (c.bit >> i) == 1) << c.name << " field " << i;
  }
}

TEST_F(MapEventTest, ThePageRuleTakesOverTheHighestHoldingPageOnlyWhenItChanges) {
  auto& sets = engine::GetVariableStore().variableSets;
  const auto sets_before = sets;
  sets.assign(1, std::vector<int32_t>(10, 0));
  sets[0][1] = 1;
  const auto holds_when_at_least = [](engine::EventPage& page, int32_t variable, int32_t value) {
    page.condition_flags[0] = 0x01 | (engine::kConditionGreaterOrEqual << 4);
    page.condition_variables[0] = 2000000 + variable;
    page.condition_values[0] = value;
  };
  engine::MapEventData record;
  record.id = 1;
  engine::EventPage zero, one, two;
  zero.graphic_file = "zero.png";
  zero.direction = 4;
  zero.move_route.commands = {engine::MoveCommand()};
  holds_when_at_least(one, 0, 5);  // V0 stays 0: never holds
  one.graphic_file = "one.png";
  holds_when_at_least(two, 1, 1);
  two.graphic_file = "two.png";
  two.opacity = 90;
  two.blend = 2;
  two.direction = 6;
  two.pattern = 2;
  two.trigger = 3;
  two.extra_bytes = {7, 1, 2};
  const uint8_t options[6] = {2, 4, 5, 1, 0x3F, 3};  // every flag bit but the start shifts
  std::copy(std::begin(options), std::end(options), two.move_route.options);
  two.commands = {engine::EventCommand({101}), engine::EventCommand({engine::kEndOfList})};
  record.pages = {zero, one, two};
  map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
  engine::Game_Event& event = *map.events.back();

  EXPECT_EQ(event.currentPage, 2);
  EXPECT_EQ(event.graphicFile, "two.png");
  EXPECT_EQ(event.opacity, 90);
  EXPECT_EQ(event.blend, 2);
  EXPECT_EQ(event.direction, 6);
  EXPECT_EQ(event.pattern, 2);
  EXPECT_EQ(event.moveType, 2);
  EXPECT_EQ(event.animSpeed, 4);
  EXPECT_EQ(event.moveSpeed, 5);
  EXPECT_EQ(event.moveFrequency, 1);
  EXPECT_EQ(event.stepAnim, 1);
  EXPECT_EQ(event.walkAnim, 1);
  EXPECT_EQ(event.fixedDirection, 1);
  EXPECT_EQ(event.passThrough, 1);
  EXPECT_EQ(event.above, 1);
  EXPECT_EQ(event.tallCollision, 1);
  EXPECT_EQ(event.trigger, 3);
  EXPECT_EQ(event.commands.size(), 2u);
  EXPECT_EQ(event.pageExtras, (std::vector<uint8_t>{7, 1, 2}));
  EXPECT_EQ(event.route.options[5], 3);

  // The same page again: what commands changed stays.
  event.direction = 8;
  event.routeIndex = 1;
  event.Refresh();
  EXPECT_EQ(event.direction, 8);
  EXPECT_EQ(event.routeIndex, 1);

  // Page 2 stops holding while a temporary route runs: page 0 is taken over, its route saved.
  event.routeTemporary = 1;
  event.route.commands = {engine::MoveCommand(), engine::MoveCommand(), engine::MoveCommand()};
  event.savedDirection = 2;  // turned toward the player; the new page's facing drops that
  sets[0][1] = 0;
  event.Refresh();
  EXPECT_EQ(event.savedDirection, 0);
  EXPECT_EQ(event.currentPage, 0);
  EXPECT_EQ(event.graphicFile, "zero.png");
  EXPECT_EQ(event.direction, 4);
  EXPECT_EQ(event.passThrough, 0);
  EXPECT_EQ(event.trigger, 0);
  EXPECT_EQ(event.route.commands.size(), 3u);  // the temporary route goes on
  EXPECT_EQ(event.savedRoute.commands.size(), 1u);
  EXPECT_EQ(event.savedRouteIndex, 0);

  // No page (an erased event): no graphic, no overlay in slot 1, no trigger, no list.
  event.SetTextSlot("over.png", 1);
  event.startRequest = 1;
  event.erased = 1;
  event.Refresh();
  EXPECT_EQ(event.currentPage, -1);
  EXPECT_EQ(event.graphicFile, "");
  EXPECT_EQ(event.tileGraphic, -1);
  EXPECT_TRUE(event.overlayFiles.empty());
  EXPECT_EQ(event.passThrough, 1);
  EXPECT_EQ(event.moveType, 0);
  EXPECT_EQ(event.trigger, 0);
  EXPECT_EQ(event.startRequest, 0);
  EXPECT_TRUE(event.commands.empty());
  sets = sets_before;
}

TEST_F(MapEventTest, AFadingEraseLowersOpacityThenTakesThePageForGood) {
  engine::Game_Event& event = Add(1, 4, 4, 0);
  event.eraseRemaining = event.eraseDuration = 3;
  event.eraseStartOpacity = 255;
  std::vector<int> opacities;
  for (int i = 0; i < 4; ++i) {
    event.Update();
    opacities.push_back(event.opacity);
  }
  EXPECT_EQ(opacities, (std::vector<int>{170, 85, 0, -85}));
  EXPECT_TRUE(event.erased);
  EXPECT_EQ(event.currentPage, -1);
  EXPECT_FALSE(event.ShowsGraphic());
  event.Refresh();
  EXPECT_EQ(event.currentPage, -1);  // erased until the map is loaded again
  event.RequestStart();
  EXPECT_EQ(event.startRequest, 0);
}

// An approaching mover near the player (under 20 half tiles) draws r mod 6: 0 to 3 step toward
// the player, 4 a random step, 5 a step forward; far away it always steps at random. The draws
// are predicted from the game's generator for each seed.
TEST_F(MapEventTest, AnApproachingMoverStepsByItsDrawAndItsDistance) {
  int toward_seen = 0, forward_seen = 0, random_seen = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    map.events.clear();
    engine::Game_Event& mover = Add(1, 10, 10, 0);
    mover.moveType = 3;
    mover.moveFrequency = 0;
    mover.stopTimer = 1;
    mover.direction = 8;
    Stand(player, 10, 16);  // six half tiles below
    engine::GameRandom(engine::kGameRandomSet, seed);
    const uint32_t r = engine::GameRandom(engine::kGameRandomNext) % 6u;
    engine::GameRandom(engine::kGameRandomSet, seed);
    mover.Update();
    if (r <= 3) {
      ++toward_seen;
      EXPECT_EQ(mover.gridX, 10);
      EXPECT_EQ(mover.gridY, 11);
    } else if (r == 5) {
      ++forward_seen;
      EXPECT_EQ(mover.gridX, 10);
      EXPECT_EQ(mover.gridY, 9);
    } else {
      // A random step by the next draw: with four-direction movement 0 down, 1 left, 2 right, 3 up.
      engine::GameRandom(engine::kGameRandomSet, seed);
      engine::GameRandom(engine::kGameRandomNext);
      const uint32_t way = engine::GameRandom(engine::kGameRandomNext) & 3u;
      EXPECT_EQ(mover.gridX, way == 1 ? 9 : way == 2 ? 11 : 10);
      EXPECT_EQ(mover.gridY, way == 0 ? 11 : way == 3 ? 9 : 10);
      ++random_seen;
    }
  }
  EXPECT_GT(random_seen, 0);
  EXPECT_GT(toward_seen, 0);
  EXPECT_GT(forward_seen, 0);
  // Twenty half tiles away: a random step, never the approach of the draw.
  map.events.clear();
  engine::Game_Event& far = Add(1, 10, 10, 0);
  far.moveType = 3;
  far.moveFrequency = 0;
  Stand(player, 10, 30);
  int downward = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    Stand(far, 10, 10);
    far.stopTimer = 1;
    engine::GameRandom(engine::kGameRandomSet, seed);
    far.Update();
    // No draw for the choice: the random step takes the first one.
    engine::GameRandom(engine::kGameRandomSet, seed);
    const uint32_t way = engine::GameRandom(engine::kGameRandomNext) & 3u;
    EXPECT_EQ(far.gridX, way == 1 ? 9 : way == 2 ? 11 : 10) << "seed " << seed;
    EXPECT_EQ(far.gridY, way == 0 ? 11 : way == 3 ? 9 : 10) << "seed " << seed;
    downward += far.gridY == 11 ? 1 : 0;
  }
  EXPECT_LT(downward, 24);
}

TEST_F(MapEventTest, StartRequestsOfTheOverlapAndAutoRunTriggers) {
  struct Case {
    const char* what;
    uint8_t trigger;
    std::string graphic;
    int32_t player_dx;
    bool empty_list;
    bool erasing;
    bool starts;
    bool jumping = false;
    bool tall_player = false;
    bool tall_event = false;
    int32_t player_dy = 0;
  };
  const Case cases[] = {
      {"see-through, player beside", 4, "", 1, false, false, true},
      {"see-through, player beside, event in mid-jump", 4, "", 1, false, false, false, true},
      {"see-through, player on it, event in mid-jump", 4, "", 0, false, false, false, true},
      {"see-through, tall player a row below", 4, "", 0, false, false, true, false, true, false, 1},
      {"see-through tall event, tall player a row below", 4, "", 0, false, false, false, false, true, true, 1},
      {"see-through, short player a row below", 4, "", 0, false, false, false, false, false, false, 1},
      {"see-through, player one half tile too far", 4, "", 2, false, false, false},
      {"solid event is bumped, not overlapped", 4, "e.png", 1, false, false, false},
      {"auto-run", 1, "e.png", 8, false, false, true},
      {"auto-run with an empty list", 1, "e.png", 8, true, false, false},
      {"auto-run while an erase runs", 1, "e.png", 8, false, true, false},
      {"confirm trigger never starts itself", 0, "", 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map.events.clear();
    engine::Game_Event& event = Add(1, 10, 10, c.trigger, c.graphic);
    if (c.empty_list) event.commands.clear();
    if (c.erasing) event.eraseDuration = event.eraseRemaining = 100;
    if (c.jumping) event.jumpRemaining = 5;
    event.tallCollision = c.tall_event ? 1 : 0;
    player.tallCollision = c.tall_player ? 1 : 0;
    event.startRequest = 0;
    Stand(player, 10 + c.player_dx, 10 + c.player_dy);
    event.CheckOverlapStart();
    EXPECT_EQ(event.startRequest != 0, c.starts);
    player.tallCollision = 0;
  }
}

// A map event's own route steps in the touch form: walking into the player by a route command
// starts an event of trigger 4. The same commands in a temporary route (the plain form that any
// character runs) never touch. The event stands on (10, 10) facing right; the player stands
// where the command steps.
TEST_F(MapEventTest, AnEventsOwnRouteTouchesThePlayerAndATemporaryRouteDoesNot) {
  struct Row {
    uint8_t opcode;
    const char* name;
    int32_t player_x, player_y;
  };
  const Row rows[] = {
      {0, "step down", 10, 11},          {1, "step left", 9, 10},
      {2, "step right", 11, 10},         {3, "step up", 10, 9},
      {17, "step toward the player", 11, 10}, {19, "step forward", 11, 10},
  };
  for (const Row& row : rows) {
    for (const bool own : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (own ? ", own route" : ", temporary route"));
      map.events.clear();
      engine::Game_Event& event = Add(1, 10, 10, 4);
      event.direction = 6;
      event.startRequest = 0;
      Stand(player, row.player_x, row.player_y);
      engine::MoveCommand command;
      command.opcode = row.opcode;
      event.route.commands = {command};
      event.routeIndex = 0;
      if (own) {
        event.StepMoveRoute();
      } else {
        event.Game_Character::StepMoveRoute();
      }
      EXPECT_EQ(event.startRequest != 0, own);
      EXPECT_EQ(event.gridX, 10);
      EXPECT_EQ(event.gridY, 10);
    }
  }
}

TEST_F(MapEventTest, TouchStepsStartTheEventWhenItWalksIntoThePlayer) {
  struct Case {
    const char* what;
    uint8_t trigger;
    std::string graphic;
    int32_t player_x;
    uint8_t widen;
    bool starts;
    int32_t grid_x_after;
  };
  // The event stands on (10, 10) and steps right.
  const Case cases[] = {
      {"blocked by the player", 4, "e.png", 11, 0, true, 10},
      {"blocked by the player, trigger 3", 3, "e.png", 11, 0, false, 10},
      {"free step, player two half tiles on", 4, "e.png", 13, 0, false, 11},
      {"free step with a widened area reaches the player", 4, "e.png", 14, 2, true, 11},
      {"see-through events never touch", 4, "", 11, 0, false, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map.events.clear();
    engine::Game_Event& event = Add(1, 10, 10, c.trigger, c.graphic, c.widen, 0);
    event.startRequest = 0;
    Stand(player, c.player_x, 10);
    event.TouchStepRight(false);
    EXPECT_EQ(event.startRequest != 0, c.starts);
    EXPECT_EQ(event.gridX, c.grid_x_after);
  }
  // A plain step never touches.
  map.events.clear();
  engine::Game_Event& event = Add(1, 10, 10, 4);
  Stand(player, 11, 10);
  event.StepRight(false);
  EXPECT_EQ(event.startRequest, 0);
}

TEST_F(MapEventTest, ARandomMoverWaitsForItsFrequencyAndSometimesPauses) {
  // Frequency f waits until the stop timer exceeds f x f x 20 frames (80 for 2; a route may
  // store any frequency: 8 waits 1280 frames, -3 waits 180); a draw of 5 pauses.
  struct Case {
    int32_t frequency;
    int32_t timer_before;  // the motion adds the frame before the test
    bool wants_pause;
    bool acts;
  };
  const Case cases[] = {{2, 79, false, false},  {2, 80, false, true},    {2, 80, true, true},
                        {8, 1279, false, false}, {8, 1280, false, true}, {-3, 179, false, false},
                        {-3, 180, false, true},  {0, 0, false, true}};
  for (const Case& c : cases) {
    map.events.clear();
    engine::Game_Event& event = Add(1, 10, 10, 0);
    event.moveType = 2;
    event.moveFrequency = static_cast<int16_t>(c.frequency);
    Stand(player, 2, 2);
    uint32_t seed = 1;
    for (;; ++seed) {
      engine::GameRandom(engine::kGameRandomSet, seed);
      const bool pause = engine::GameRandom(engine::kGameRandomNext) % 6u == 5u;
      if (pause == c.wants_pause) break;
    }
    engine::GameRandom(engine::kGameRandomSet, seed);
    event.stopTimer = c.timer_before;
    event.Update();
    SCOPED_TRACE(testing::Message() << c.frequency << " " << c.timer_before << (c.wants_pause ? " pause" : " step"));
    if (!c.acts) {
      EXPECT_EQ(event.stopTimer, c.timer_before + 1);
      EXPECT_FALSE(event.IsMoving());
    } else if (c.wants_pause) {
      EXPECT_EQ(event.stopTimer, 0);
      EXPECT_FALSE(event.IsMoving());
    } else {
      EXPECT_TRUE(event.IsMoving());
    }
  }
}

TEST_F(MapEventTest, LoopingMapsWrapEachAxisAtItsOwnMoment) {
  map.loopX = map.loopY = 1;
  engine::Game_Event& event = Add(1, 39, 39, 0);
  event.passThrough = 1;
  event.StepRight(false);
  event.StepDown(false);
  event.Update();
  // Across the right seam at once, while the motion still runs.
  EXPECT_EQ(event.gridX, 0);
  EXPECT_LT(event.posX, 0);
  // Across the lower seam only once the motion has arrived.
  EXPECT_EQ(event.gridY, 40);
  Settle(event);
  event.Update();
  EXPECT_EQ(event.gridX, 0);
  EXPECT_EQ(event.posX, 0);
  EXPECT_EQ(event.gridY, 0);
  EXPECT_EQ(event.posY, 0);
}

TEST_F(MapEventTest, APixelMoveTouchesOnlyWhenBothAxesMoved) {
  struct Case {
    int32_t request_x, request_y;
    int32_t player_x, player_y;
    bool starts;
    int32_t shift_x = 0, shift_y = 0;
  };
  // The event on (10, 10): the touched half tile is (11, 11) or (9, 9); a held shift moves the
  // touched place one half tile back on its axis when the request is negative, (10, 9) or (9, 10).
  const Case cases[] = {
      {1, 1, 12, 11, true},         {1, 0, 11, 10, false},       {-1, -1, 8, 9, true},
      {-1, -1, 9, 7, false},        {-1, -1, 11, 9, true, 3, 0}, {-1, -1, 11, 9, false},
      {-1, -1, 9, 10, true, 0, 3},  {-1, -1, 9, 10, false}};
  for (const Case& c : cases) {
    map.events.clear();
    engine::Game_Event& event = Add(1, 10, 10, 4);
    event.shiftX = c.shift_x;
    event.shiftY = c.shift_y;
    event.posX += c.shift_x * 4;
    event.posY += c.shift_y * 4;
    Stand(player, c.player_x, c.player_y);
    event.pixelRequestX = c.request_x;
    event.pixelRequestY = c.request_y;
    event.Update();
    EXPECT_EQ(event.startRequest != 0, c.starts) << c.request_x << "," << c.request_y;
    EXPECT_EQ(event.pixelRequestX, 0);
  }
}

TEST_F(MapEventTest, AnEventStartingHalfATileUpStandsOnTheOddRow) {
  engine::MapEventData record;
  record.id = 3;
  record.x = 4;
  record.y = 6;
  record.pages[0].move_route.options[4] = 0x40 | 0x80;
  engine::Game_Event event(1, record);
  EXPECT_EQ(event.gridY, 11);
  EXPECT_EQ(event.gridX, 7);
  EXPECT_EQ(event.posY, 11 * 64);
}

TEST_F(MapEventTest, AParallelPageRestartsItsListAfterItEnds) {
  engine::MapEventData record;
  record.id = 2;
  record.pages[0].trigger = 2;
  record.pages[0].commands = {engine::EventCommand({engine::kEndOfList})};
  map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
  engine::Game_Event& event = *map.events.back();
  engine::MapEventWorld world(&map);
  engine::EventWorld* world_before = engine::GetEventNeighbours().world;
  engine::GetEventNeighbours().world = &world;
  const int32_t scene_before = engine::GetSceneState().scene_index;
  engine::GetSceneState().scene_index = 1;
  ASSERT_EQ(event.interpreters.size(), 1u);
  const engine::EventInterpreter* interpreter = event.interpreters[0].get();
  event.Update();
  EXPECT_FALSE(interpreter->Running());  // the list ran to its end this frame
  event.Update();
  EXPECT_EQ(event.interpreters[0].get(), interpreter);
  EXPECT_EQ(event.startRequest, 0);
  // While an erase runs the interpreter rests.
  event.eraseDuration = event.eraseRemaining = 50;
  event.Update();
  EXPECT_FALSE(interpreter->Running());
  engine::GetSceneState().scene_index = scene_before;
  engine::GetEventNeighbours().world = world_before;
}

// The event's own touch toward a place: the player counts within the widening of the place's
// row, one row further either way when the player is tall; trigger 4 only.
TEST_F(MapEventTest, AnEventsTouchReachesATallPlayerOneRowFurther) {
  struct Row {
    const char* name;
    uint8_t trigger;
    int32_t player_y;
    bool tall_player;
    bool starts;
  };
  // The event at (10, 10) touches toward (11, 10); the player stands in column 11.
  const std::vector<Row> rows = {
      {"short player on the place", 4, 10, false, true},
      {"short player a row below", 4, 11, false, false},
      {"short player a row above", 4, 9, false, false},
      {"tall player a row below", 4, 11, true, true},
      {"tall player a row above", 4, 9, true, true},
      {"tall player two rows below", 4, 12, true, false},
      {"trigger 3 never touches by itself", 3, 10, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    map.events.clear();
    engine::Game_Event& event = Add(1, 10, 10, row.trigger);
    event.startRequest = 0;
    player.tallCollision = row.tall_player ? 1 : 0;
    Stand(player, 11, row.player_y);
    event.TouchPlayerAt(11, 10);
    EXPECT_EQ(event.startRequest != 0, row.starts);
  }
  player.tallCollision = 0;
}

// Whether an event without a graphic lets the player stand in it is asked over the width of a
// step: with whole-tile steps a blocked quarter beside the event's own makes it solid.
TEST_F(MapEventTest, SeeThroughIsAskedOverTheWidthOfAStep) {
  SetCell(0, 5, 5, 1);  // tile number 33 under the event's place
  map.tileFlags[33] = engine::kTileQuarterMode | 0x8;  // only the top-left quarter is blocked
  engine::Game_Event& event = Add(1, 10, 10, 4, "");
  SetOption(8, 0);
  EXPECT_TRUE(event.IsSeeThrough());
  SetOption(8, 1);
  EXPECT_FALSE(event.IsSeeThrough());
  SetOption(8, 0);
}

// A new page sets the step width from the game's settings again, over what a route set.
TEST_F(MapEventTest, ANewPageTakesTheStepWidthOfTheGameAgain) {
  auto& sets = engine::GetVariableStore().variableSets;
  const auto sets_before = sets;
  sets.assign(1, std::vector<int32_t>(10, 0));
  engine::MapEventData record;
  record.id = 1;
  engine::EventPage zero, one;
  one.condition_flags[0] = 0x01 | (engine::kConditionGreaterOrEqual << 4);
  one.condition_variables[0] = 2000001;
  one.condition_values[0] = 1;
  record.pages = {zero, one};
  SetOption(8, 1);
  map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
  engine::Game_Event& event = *map.events.back();
  ASSERT_EQ(event.currentPage, 0);
  event.stepWidth = 1;  // as route opcode 48 leaves it
  sets[0][1] = 1;
  event.Refresh();
  EXPECT_EQ(event.currentPage, 1);
  EXPECT_EQ(event.stepWidth, 2);
  SetOption(8, 0);
  sets = sets_before;
}

// A parallel page runs its list only while its event is not being erased: during the erase the
// interpreter is not started, and a list already under way does not go on.
TEST_F(MapEventTest, AParallelPageRunsNothingWhileItsEventIsBeingErased) {
  engine::MapEventData record;
  record.id = 2;
  record.pages[0].trigger = 2;
  record.pages[0].commands = {engine::EventCommand({180, 5}), engine::EventCommand({engine::kEndOfList})};
  map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
  engine::Game_Event& event = *map.events.back();
  engine::MapEventWorld world(&map);
  engine::EventWorld* world_before = engine::GetEventNeighbours().world;
  engine::GetEventNeighbours().world = &world;
  const int32_t scene_before = engine::GetSceneState().scene_index;
  engine::GetSceneState().scene_index = 1;
  ASSERT_EQ(event.interpreters.size(), 1u);
  const engine::EventInterpreter& interpreter = *event.interpreters[0];
  event.eraseRemaining = event.eraseDuration = 30;
  event.Update();
  EXPECT_FALSE(interpreter.Running());
  event.eraseRemaining = event.eraseDuration = -1;
  event.Update();
  ASSERT_TRUE(interpreter.Running());  // inside the wait of its list
  const int32_t left = interpreter.waitFrames;
  EXPECT_GT(left, 0);
  event.eraseRemaining = event.eraseDuration = 30;
  event.Update();
  EXPECT_EQ(interpreter.waitFrames, left);
  engine::GetSceneState().scene_index = scene_before;
  engine::GetEventNeighbours().world = world_before;
}

// The parallel interpreter runs the list of the page that is current, not of page 0.
TEST_F(MapEventTest, AParallelPageRunsItsOwnPagesList) {
  engine::MapEventData record;
  record.id = 2;
  engine::EventPage zero, one;
  zero.trigger = 2;
  zero.commands = {engine::EventCommand({engine::kEndOfList})};
  one.trigger = 2;
  one.commands = {engine::EventCommand({engine::kEndOfList})};
  record.pages = {zero, one};
  map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
  engine::Game_Event& event = *map.events.back();
  engine::MapEventWorld world(&map);
  engine::EventWorld* world_before = engine::GetEventNeighbours().world;
  engine::GetEventNeighbours().world = &world;
  const int32_t scene_before = engine::GetSceneState().scene_index;
  engine::GetSceneState().scene_index = 1;
  ASSERT_EQ(event.currentPage, 1);
  ASSERT_EQ(event.interpreters.size(), 1u);
  event.Update();
  EXPECT_EQ(event.interpreters[0]->listMapEvent, 2);
  EXPECT_EQ(event.interpreters[0]->listPage, 1);
  engine::GetSceneState().scene_index = scene_before;
  engine::GetEventNeighbours().world = world_before;
}

// When no page holds at construction, page 0's start shift still places the event; the event
// then has no page.
TEST_F(MapEventTest, WithNoHoldingPageTheStartShiftOfPageZeroApplies) {
  auto& sets = engine::GetVariableStore().variableSets;
  const auto sets_before = sets;
  sets.assign(1, std::vector<int32_t>(10, 0));
  engine::MapEventData record;
  record.id = 3;
  record.x = 4;
  record.y = 6;
  record.pages[0].move_route.options[4] = 0x40;
  record.pages[0].condition_flags[0] = 0x01 | (engine::kConditionGreaterOrEqual << 4);
  record.pages[0].condition_variables[0] = 2000000;
  record.pages[0].condition_values[0] = 5;  // V0 stays 0: never holds
  engine::Game_Event event(1, record);
  EXPECT_EQ(event.currentPage, -1);
  EXPECT_EQ(event.gridY, 11);
  EXPECT_EQ(event.posY, 11 * 64);
  EXPECT_EQ(event.gridX, 8);
  sets = sets_before;
}

// A page of trigger 4 that becomes current while the player stands in its area starts at once,
// before the event's next update; one whose list is empty does not.
TEST_F(MapEventTest, ANewOverlapPageStartsAtTheRefreshThatMakesItCurrent) {
  auto& sets = engine::GetVariableStore().variableSets;
  const auto sets_before = sets;
  for (const bool with_list : {true, false}) {
    SCOPED_TRACE(with_list ? "with a list" : "with an empty list");
    sets.assign(1, std::vector<int32_t>(10, 0));
    engine::MapEventData record;
    record.id = 1;
    engine::EventPage zero, one;
    one.trigger = 4;
    one.condition_flags[0] = 0x01 | (engine::kConditionGreaterOrEqual << 4);
    one.condition_variables[0] = 2000001;
    one.condition_values[0] = 1;
    // A page left empty in the editor holds only the end of its list.
    one.commands = {engine::EventCommand({engine::kEndOfList})};
    if (with_list) one.commands.insert(one.commands.begin(), engine::EventCommand({101}));
    record.pages = {zero, one};
    map.events.clear();
    map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
    engine::Game_Event& event = *map.events.back();
    Stand(event, 10, 10);
    Stand(player, 11, 10);
    ASSERT_EQ(event.currentPage, 0);
    sets[0][1] = 1;
    event.Refresh();
    EXPECT_EQ(event.currentPage, 1);
    EXPECT_EQ(event.startRequest, with_list ? 1 : 0);
  }
  sets = sets_before;
}

// A page's widening needs all three extra bytes: with only the shadow number and the
// horizontal widening the start area stays unwidened.
TEST_F(MapEventTest, APageWithFewerThanThreeExtraBytesWidensNothing) {
  struct Row {
    const char* name;
    std::vector<uint8_t> extras;
    bool starts;
  };
  const std::vector<Row> rows = {
      {"three bytes widen by two", {0, 2, 0}, true},
      {"two bytes widen nothing", {0, 2}, false},
      {"one byte widens nothing", {0}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    map.events.clear();
    engine::Game_Event& event = Add(1, 10, 10, 4, "");
    event.pageExtras = row.extras;
    event.startRequest = 0;
    Stand(player, 13, 10);  // three half tiles right: inside only with a widening of two
    event.CheckOverlapStart();
    EXPECT_EQ(event.startRequest != 0, row.starts);
  }
}

}  // namespace
