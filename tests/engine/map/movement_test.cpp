// Character movement: step timing, collisions with tiles, events and the player, slides,
// composite steps, jumps, turns and the per-frame effects.
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "engine/shell/game_random.h"
#include "tests/engine/map/map_fixture.h"

namespace {

using map_test_support::MapWorldTest;

class MovementTest : public MapWorldTest {
 protected:
  void SetUp() override {
    MapWorldTest::SetUp();
    MakeMap(20, 15);
    walker.id = 3;
    walker.SetGraphicFile("walker.png");
    Stand(walker, 10, 10);
    Stand(player, 0, 0);
  }
  // Frames until the walker is at rest again.
  int FramesToArrive(engine::Game_Character& c) {
    int frames = 0;
    while (c.IsMoving() && frames < 1000) {
      c.UpdateMotion();
      ++frames;
    }
    return frames;
  }
  // The animation intervals of a new run of the program, not yet decided.
  static void NewRun() { engine::RunAnimationIntervals() = engine::AnimationIntervals{}; }
  engine::Game_Character walker;
};

TEST_F(MovementTest, AHalfTileStepTakesTheFramesTheSpeedTablesGive) {
  struct Case {
    uint8_t frame_rate;
    int16_t speed;
    bool party;
    int frames;
  } cases[] = {
      {60, 3, false, 8}, {30, 3, false, 4}, {60, 6, false, 1}, {60, 0, false, 64},
      {60, 40, false, 1},   // beyond the table: the fastest entry
      {60, -5, true, 64},   // below it: the slowest
  };
  for (const Case& k : cases) {
    SetOption(4, k.frame_rate);
    walker.moveSpeed = k.speed;
    walker.isFollower = k.party;
    Stand(walker, 10, 10);
    walker.StepDown(true);
    ASSERT_EQ(walker.gridY, 11);
    EXPECT_EQ(FramesToArrive(walker), k.frames) << int(k.frame_rate) << " fps, speed " << k.speed;
    EXPECT_EQ(walker.posY, 11 * 64);
    // The frame of arrival already counts toward the wait of an autonomous mover.
    EXPECT_EQ(walker.stopTimer, k.frame_rate == 30 ? 2 : 1);
  }
  SetOption(4, 60);
}

TEST_F(MovementTest, JumpsLastTwiceTheirPeakAndAnInPlaceJumpNeedsNoFloor) {
  struct Case {
    int32_t dx, dy;
    int16_t speed;
    int32_t frames;
  } cases[] = {{3, 4, 3, 16}, {0, 0, 3, 12}, {2, 0, 1, 16}, {0, -1, 6, 10}};
  for (const Case& k : cases) {
    Stand(walker, 10, 10);
    walker.moveSpeed = k.speed;
    walker.pattern = 2;  // mid-walk: a jump shows the pattern at rest
    walker.Jump(k.dx, k.dy);
    EXPECT_EQ(walker.pattern, walker.basePattern);
    EXPECT_EQ(walker.jumpRemaining, k.frames) << k.dx << "," << k.dy;
    EXPECT_EQ(walker.gridX, 10 + k.dx);
    EXPECT_EQ(walker.gridY, 10 + k.dy);
    int frames = 0;
    while (walker.jumpRemaining > 0) {
      walker.UpdateMotion();
      ++frames;
    }
    EXPECT_EQ(frames, k.frames);
    EXPECT_EQ(walker.posX, walker.gridX * 64);
  }
  // Every tile is a wall: a jump away is refused, one in place still happens.
  map.tileFlags.assign(64, 0xF);
  Stand(walker, 10, 10);
  walker.moveSpeed = 3;
  walker.Jump(1, 0);
  EXPECT_EQ(walker.gridX, 10);
  EXPECT_EQ(walker.jumpRemaining, 0);
  walker.Jump(0, 0);
  EXPECT_EQ(walker.jumpRemaining, 12);
  // Across a looping map by the largest step counts: the peak is held at 2^29 frames, so the
  // frame count and the square of the peak in the lift stay within their integers.
  map.tileFlags.assign(64, 0);
  map.loopX = map.loopY = 1;
  Stand(walker, 10, 10);
  walker.stepWidth = 2;
  walker.Jump(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max());
  const int64_t peak = int64_t{1} << 29;
  EXPECT_EQ(walker.jumpPeak, peak);
  EXPECT_EQ(walker.jumpRemaining, 2 * peak);
  map.loopX = map.loopY = 0;
  walker.stepWidth = 1;
  walker.jumpRemaining = walker.jumpPeak = 0;
}

TEST_F(MovementTest, TurnToAngleFacesTheNearestOfEightDirections) {
  struct Case {
    int32_t dx, dy;
    int16_t facing;
  } cases[] = {{1, 0, 6}, {0, 0, 8},  {0, 1, 2},   {0, -1, 8}, {-1, -1, 7},
               {1, 1, 3}, {-1, 0, 4}, {-1, 1, 1},  {1, -1, 9}, {100, -41, 6}, {100, -42, 9},
               // Either side of the eighth boundaries at 22.5, 337.5 and 67.5 degrees, where the
               // tenths of a degree fall on the sector's edge (worked with the formula in Python).
               {415, -1000, 9}, {414, -1000, 8}, {-414, -1000, 8}, {-415, -1000, 7},
               {1000, -415, 9}, {1000, -414, 6}};
  walker.eightDirSheet = 1;
  for (const Case& k : cases) {
    walker.direction = 5;
    walker.TurnToAngle(k.dx, k.dy);
    EXPECT_EQ(walker.direction, k.facing) << k.dx << "," << k.dy;
  }
  walker.eightDirSheet = 0;
  walker.direction = 2;
  walker.TurnToAngle(1, 0);
  EXPECT_EQ(walker.direction, 2);
}

// A model of the facing rules, written from their description: the four-direction face of a
// diagonal given the current facing, and the turns toward and away from the player for the
// distance (dx, dy) = walker - player in half tiles.
namespace turn_model {

int32_t FourWay(int32_t diagonal, int32_t facing) {
  switch (diagonal) {
    case 1: return facing == 6 ? 4 : 2;
    case 3: return facing == 4 ? 6 : 2;
    case 7: return facing == 6 ? 4 : 8;
    default: return facing == 4 ? 6 : 8;  // 9
  }
}
bool Within3(int64_t a, int64_t b) { return a != 0 && b != 0 && std::llabs(a) <= 3 * std::llabs(b) && std::llabs(b) <= 3 * std::llabs(a); }
int32_t Toward(int32_t dx, int32_t dy, bool eight, int32_t facing) {
  if (!Within3(dx, dy)) return std::abs(dy) < std::abs(dx) ? (dx <= 0 ? 6 : 4) : (dy <= 0 ? 2 : 8);
  const int32_t d = dx <= 0 ? (dy <= 0 ? 3 : 9) : (dy <= 0 ? 1 : 7);
  return eight ? d : FourWay(d, facing);
}
int32_t Away(int32_t dx, int32_t dy, bool eight, int32_t facing, bool newer_eight_way) {
  if (!newer_eight_way) return std::abs(dx) <= std::abs(dy) ? (dy >= 1 ? 2 : 8) : (dx > 0 ? 6 : 4);
  if (Within3(dx, dy)) {
    const int32_t d = dx <= 0 ? (dy > 0 ? 1 : 7) : (dy > 0 ? 3 : 9);
    return eight ? d : FourWay(d, facing);
  }
  return std::abs(dx) <= std::abs(dy) ? (dy > 0 ? 2 : 8) : (dx > 0 ? 6 : 4);
}

}  // namespace turn_model

// Every placement of the player within 7 half tiles of the walker, with eight- and
// four-direction sheets, each starting facing, both movement modes and editor versions on
// either side of 2.20: the turns face as the model says, reset the stop timer, and stand still
// on the player's own place; a fixed facing turns nothing and keeps the stop timer.
TEST_F(MovementTest, TurnsTowardAndAwayFromThePlayerFollowTheirRules) {
  auto& numbers = engine::GetBasicData().numbers;
  if (numbers.size() < 16) numbers.resize(16, 0);
  for (const int32_t mode : {8, 4}) {
    for (const int16_t version : {int16_t{220}, int16_t{219}}) {
      SetOption(2, static_cast<uint8_t>(mode));
      numbers[15] = version;
      for (const bool eight : {true, false}) {
        walker.eightDirSheet = eight ? 1 : 0;
        for (int32_t dx = -7; dx <= 7; ++dx) {
          for (int32_t dy = -7; dy <= 7; ++dy) {
            for (const int16_t facing : {int16_t{2}, int16_t{4}, int16_t{6}}) {
              SCOPED_TRACE(testing::Message() << "mode " << mode << " version " << version << " eight " << eight
                                              << " d " << dx << "," << dy << " facing " << facing);
              Stand(player, 10 - dx, 10 - dy);
              for (const bool away : {false, true}) {
                walker.direction = facing;
                walker.stopTimer = 30;
                walker.fixedDirection = 0;
                away ? walker.TurnAwayFromPlayer() : walker.TurnTowardPlayer();
                if (dx == 0 && dy == 0) {
                  EXPECT_EQ(walker.direction, facing);
                  EXPECT_EQ(walker.stopTimer, 30);
                  continue;
                }
                const int32_t want = away ? turn_model::Away(dx, dy, eight, facing, mode == 8 && version >= 220)
                                          : turn_model::Toward(dx, dy, eight, facing);
                EXPECT_EQ(walker.direction, want) << (away ? "away" : "toward");
                EXPECT_EQ(walker.stopTimer, 0);
                walker.direction = facing;
                walker.stopTimer = 30;
                walker.fixedDirection = 1;
                away ? walker.TurnAwayFromPlayer() : walker.TurnTowardPlayer();
                EXPECT_EQ(walker.direction, facing);
                EXPECT_EQ(walker.stopTimer, 30);
              }
            }
          }
        }
      }
    }
  }
  walker.fixedDirection = 0;
  // The player's display shift of a quarter tile or more counts as the next half tile: the
  // player one half tile right of the walker, shifted by 8 pixels, is two half tiles right.
  walker.eightDirSheet = 1;
  Stand(player, 11, 12);
  player.shiftX = 7;
  walker.TurnTowardPlayer();
  EXPECT_EQ(walker.direction, 3);  // (-1, -2): within the factor 3
  player.shiftX = 8;
  walker.TurnTowardPlayer();
  EXPECT_EQ(walker.direction, 3);  // (-2, -2)
  Stand(player, 13, 10);
  player.shiftX = 8;
  walker.TurnTowardPlayer();
  EXPECT_EQ(walker.direction, 6);  // (-4, 0)
  // Across the seam of a map that loops: the player at column 38 of a 40-column map stands
  // 12 half tiles to the walker's left, nearer than 28 to its right.
  map.loopX = 1;
  Stand(player, 38, 10);
  walker.TurnTowardPlayer();
  EXPECT_EQ(walker.direction, 4);
  map.loopX = 0;
  walker.TurnTowardPlayer();
  EXPECT_EQ(walker.direction, 6);
  // On a looping map a player not across the seam keeps its display-shift correction: one half
  // tile right and shifted by 8 pixels counts as two, so (-2, -5) is within the factor 3.
  map.loopX = 1;
  Stand(player, 11, 15);
  player.shiftX = 8;
  walker.TurnTowardPlayer();
  EXPECT_EQ(walker.direction, 3);
  SetOption(2, 8);
  numbers[15] = 220;
  walker.direction = 2;
  walker.TurnAwayFromPlayer();
  EXPECT_EQ(walker.direction, 7);
  map.loopX = 0;
}

// The quarter turns go round their cycles: all eight facings with an eight-direction sheet,
// the four straight ones (the diagonals kept) with a four-direction sheet; a fixed facing
// keeps the facing and the stop timer.
TEST_F(MovementTest, QuarterTurnsGoRoundTheirCycles) {
  struct Case {
    bool eight;
    std::vector<int16_t> clockwise;
  } cases[] = {{true, {2, 1, 4, 7, 8, 9, 6, 3, 2}}, {false, {2, 4, 8, 6, 2}}};
  for (const Case& k : cases) {
    walker.eightDirSheet = k.eight ? 1 : 0;
    for (size_t i = 0; i + 1 < k.clockwise.size(); ++i) {
      walker.direction = k.clockwise[i];
      walker.stopTimer = 9;
      walker.TurnClockwise();
      EXPECT_EQ(walker.direction, k.clockwise[i + 1]) << k.eight << " from " << k.clockwise[i];
      EXPECT_EQ(walker.stopTimer, 0);
      walker.TurnCounterClockwise();
      EXPECT_EQ(walker.direction, k.clockwise[i]) << k.eight << " back from " << k.clockwise[i + 1];
    }
  }
  walker.eightDirSheet = 0;
  for (const int16_t diagonal : {int16_t{1}, int16_t{3}, int16_t{7}, int16_t{9}}) {
    walker.direction = diagonal;
    walker.TurnClockwise();
    EXPECT_EQ(walker.direction, diagonal);
    walker.TurnCounterClockwise();
    EXPECT_EQ(walker.direction, diagonal);
  }
  walker.fixedDirection = 1;
  walker.direction = 2;
  walker.stopTimer = 9;
  walker.TurnClockwise();
  walker.TurnCounterClockwise();
  EXPECT_EQ(walker.direction, 2);
  EXPECT_EQ(walker.stopTimer, 9);
}

// The place test of the variable command: a solid map event that shows a graphic covers its
// two half-tile columns on its row, and a tall one the row above as well; one without a graphic
// or passing through covers nothing.
TEST_F(MovementTest, APlaceIsFreeUnlessASolidVisibleEventCoversIt) {
  engine::Game_Event& e = AddEvent(1, 6, 6);
  e.passThrough = 0;
  struct Case {
    int32_t x, y;
    bool tall;
    bool free;
  } cases[] = {
      {6, 6, false, false}, {7, 6, false, false}, {5, 6, false, true}, {8, 6, false, true},
      {6, 5, false, true},  {6, 7, false, true},  {6, 5, true, false}, {7, 5, true, false},
      {6, 7, true, true},   {6, 4, true, true},   {6, 6, true, false}, {6, 6 + 30, false, true},
  };
  for (const Case& k : cases) {
    e.tallCollision = k.tall ? 1 : 0;
    EXPECT_EQ(engine::IsFreeOfBlockingEvents(k.x, k.y), k.free) << k.x << "," << k.y << (k.tall ? " tall" : "");
  }
  // The event's row is taken around the map's height (15 tiles: 30 half tiles).
  e.tallCollision = 0;
  e.gridY = 6 + 30;
  EXPECT_FALSE(engine::IsFreeOfBlockingEvents(6, 6));
  e.gridY = 6;
  e.SetGraphicFile("");
  EXPECT_TRUE(engine::IsFreeOfBlockingEvents(6, 6));
  e.tileGraphic = 3;  // a tile as its graphic counts
  EXPECT_FALSE(engine::IsFreeOfBlockingEvents(6, 6));
  e.passThrough = 1;
  EXPECT_TRUE(engine::IsFreeOfBlockingEvents(6, 6));
}

TEST_F(MovementTest, ABlockedDiagonalSlidesOnlyWithASlideSwitch) {
  // The tile right-down of the walker is a wall; both orthogonal neighbours are free.
  map.tileFlags[33] = 0xF;
  SetCell(0, 6, 6, 1);  // half tiles (12..13, 12..13)
  Stand(walker, 10, 10);
  walker.stepWidth = 2;
  walker.StepDownRight(true);
  EXPECT_EQ(walker.gridX, 10);
  EXPECT_EQ(walker.gridY, 10);
  EXPECT_EQ(walker.direction, 3);  // a blocked step still turns

  walker.slideAlways = 1;
  walker.StepDownRight(true);
  EXPECT_EQ(walker.gridX, 10);
  EXPECT_EQ(walker.gridY, 12);
  EXPECT_EQ(walker.lastStep, 2);
  // The last step was down: the horizontal slide comes first.
  Stand(walker, 10, 10);
  walker.StepDownRight(true);
  EXPECT_EQ(walker.gridX, 12);
  EXPECT_EQ(walker.gridY, 10);
}

// The facing a diagonal step leaves, taken from the facing before the step: a four-direction
// sheet keeps a horizontal facing on the diagonal's side (1 and 7 from facing right turn left,
// 3 and 9 from facing left turn right) and faces the vertical part otherwise; an eight-direction
// sheet faces the diagonal; a fixed facing stays. A blocked step turns the same way.
TEST_F(MovementTest, ADiagonalStepFacesByTheFacingItStartedFrom) {
  struct Case {
    bool eight_sheet;
    int16_t from;
    int32_t key;
    bool blocked;
    int16_t facing;
  } cases[] = {
      {false, 6, 1, false, 4}, {false, 4, 3, false, 6}, {false, 6, 7, false, 4}, {false, 4, 9, false, 6},
      {false, 4, 1, false, 2}, {false, 6, 3, false, 2}, {false, 4, 7, false, 8}, {false, 6, 9, false, 8},
      {false, 2, 1, false, 2}, {false, 8, 3, false, 2}, {false, 2, 7, false, 8}, {false, 2, 9, false, 8},
      {false, 6, 1, true, 4},  {false, 4, 9, true, 6},  {false, 2, 3, true, 2},
      {true, 6, 1, false, 1},  {true, 4, 9, false, 9},  {true, 2, 7, true, 7},
  };
  map.tileFlags[33] = 0xF;
  for (const Case& k : cases) {
    walker.eightDirSheet = k.eight_sheet;
    walker.slideAlways = 0;
    // A wall round the walker's place blocks every diagonal when asked for.
    for (int32_t x = 4; x <= 6; ++x) {
      for (int32_t y = 4; y <= 6; ++y) SetCell(0, x, y, (k.blocked && (x != 5 || y != 5)) ? 1 : 0);
    }
    Stand(walker, 10, 10);
    walker.direction = k.from;
    walker.StepInDirection(k.key, true);
    const int32_t sx = (k.key == 3 || k.key == 9) ? 1 : -1, sy = k.key <= 3 ? 1 : -1;
    EXPECT_EQ(walker.gridX, k.blocked ? 10 : 10 + sx) << k.from << " " << k.key;
    EXPECT_EQ(walker.gridY, k.blocked ? 10 : 10 + sy) << k.from << " " << k.key;
    EXPECT_EQ(walker.direction, k.facing) << "sheet " << (k.eight_sheet ? 8 : 4) << ", from " << k.from
                                          << ", key " << k.key << (k.blocked ? ", blocked" : "");
  }
  // A fixed facing stays whatever the step.
  walker.eightDirSheet = 0;
  walker.fixedDirection = 1;
  for (int32_t x = 4; x <= 6; ++x) {
    for (int32_t y = 4; y <= 6; ++y) SetCell(0, x, y, 0);
  }
  Stand(walker, 10, 10);
  walker.direction = 6;
  walker.StepInDirection(1, true);
  EXPECT_EQ(walker.gridX, 9);
  EXPECT_EQ(walker.direction, 6);
}

TEST_F(MovementTest, EventsAndThePlayerBlockByTheirGraphics) {
  engine::Game_Event& invisible = AddEvent(1, 11, 10, "");
  invisible.passThrough = 0;
  // The player walks through an event without a graphic; another event does not.
  Stand(player, 10, 10);
  EXPECT_TRUE(player.CanStep(10, 10, 6));
  EXPECT_FALSE(walker.CanStep(10, 10, 6));
  invisible.SetGraphicFile("shown.png");
  EXPECT_FALSE(player.CanStep(10, 10, 6));
  invisible.passThrough = 1;
  EXPECT_TRUE(player.CanStep(10, 10, 6));
  // A character with a graphic is stopped by the player; one without walks through.
  Stand(player, 13, 10);
  Stand(walker, 10, 10);
  EXPECT_FALSE(walker.CanStep(11, 10, 6));
  walker.SetGraphicFile("");
  EXPECT_TRUE(walker.CanStep(11, 10, 6));
  // An event never blocks itself.
  engine::Game_Event& self = AddEvent(2, 5, 5);
  self.passThrough = 0;
  EXPECT_TRUE(self.CanStep(5, 5, 6));
}

// The step test's scan of the events against a plain model of the rule, over crowds of events
// on a small map, with rows on, beside and far off the map (a looping map wraps them), tall
// events, hidden and pass-through ones, and the player or an event stepping.
TEST_F(MovementTest, TheEventScanOfTheStepTestAgreesWithAPlainModel) {
  MakeMap(4, 3);
  const int64_t w2 = 8, h2 = 6;
  auto wrap = [](int64_t v, int64_t m) { return ((v % m) + m) % m; };
  struct Other {
    int32_t id, x, y;
    bool tall, pass, shown;
  };
  // One half-tile step test from (x, y) toward d by the rule: the place must be on the map
  // (its foot row, for a tall character stepping once) and passable, and no event other than the stepper
  // that stands there or beside it (or, tall, on the row below) may block; an event blocks an
  // event always and the player only when it shows a graphic.
  auto once = [&](const std::vector<Other>& others, int32_t self, bool tall, int64_t x, int64_t y, int32_t d) {
    const int64_t tx = x + (d == 3 || d == 6 || d == 9) - (d == 1 || d == 4 || d == 7);
    const int64_t ty = y + (d == 1 || d == 2 || d == 3) - (d == 7 || d == 8 || d == 9);
    const int64_t foot = tall ? ty + 1 : ty;
    if (!map.loopX && (tx < 0 || tx >= w2 - 1)) return false;
    if (!map.loopY && (foot < 0 || foot >= h2)) return false;
    const int64_t cx = map.loopX ? wrap(tx, w2) : tx, cy = map.loopY ? wrap(ty, h2) : ty;
    // The tiles (all floor here) answer as the map's own test does at the map's edges.
    if (!map.CanPass(static_cast<int32_t>(x), static_cast<int32_t>(y), d, 1) ||
        !map.CanPass(static_cast<int32_t>(cx), static_cast<int32_t>(cy), 10 - d, 1)) {
      return false;
    }
    for (const Other& o : others) {
      const bool on_row = wrap(o.y, h2) == cy || (o.tall && wrap(int64_t{o.y} - 1, h2) == cy);
      const int64_t ox = wrap(o.x, w2);
      const bool beside = ox == cx || ox == wrap(cx - 1, w2) || ox == wrap(cx + 1, w2);
      if (on_row && beside && o.id != self && !o.pass && (self >= 0 || o.shown)) return false;
    }
    return true;
  };
  std::mt19937 random(32);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  int blocked = 0, free = 0;
  for (int round = 0; round < 400; ++round) {
    map.loopX = static_cast<uint8_t>(round % 2);
    map.loopY = static_cast<uint8_t>(round / 2 % 2);
    map.events.clear();
    std::vector<Other> others;
    for (int32_t k = 0; k < pick(1, 12); ++k) {
      // Mostly on the map; now and then a row or column far off it, or at the largest values.
      const int32_t far = pick(0, 9);
      Other o{k, pick(-9, 16), far == 0 ? pick(-20, 20) : far == 1 ? (pick(0, 1) ? INT32_MAX : INT32_MIN + 1) : pick(-1, 6),
              pick(0, 3) == 0, pick(0, 4) == 0, pick(0, 3) != 0};
      engine::Game_Event& e = AddEvent(o.id, 0, 0, o.shown ? "e.png" : "");
      e.gridX = o.x;
      e.gridY = o.y;
      e.tallCollision = o.tall ? 1 : 0;
      e.passThrough = o.pass ? 1 : 0;
      others.push_back(o);
    }
    const bool by_player = pick(0, 1) == 0;
    engine::Game_Character& stepper = by_player ? static_cast<engine::Game_Character&>(player) : *map.events.front();
    player.passThrough = by_player ? 0 : 1;  // an event's step leaves the player out
    stepper.passThrough = 0;
    stepper.tallCollision = pick(0, 2) == 0 ? 1 : 0;
    const bool tall = stepper.tallCollision != 0;
    for (int32_t d : {1, 2, 3, 4, 6, 7, 8, 9}) {
      const int32_t x = pick(-1, 8), y = pick(-1, 6);
      const bool expected = once(others, stepper.id, tall, x, y, d) && (!tall || once(others, stepper.id, true, x, y - 1, d));
      SCOPED_TRACE(testing::Message() << "round " << round << ", from (" << x << ", " << y << ") toward " << d);
      ASSERT_EQ(stepper.CanStep(x, y, d), expected);
      ++(expected ? free : blocked);
    }
  }
  // Both answers were reached often enough for the comparison to mean something.
  EXPECT_GT(blocked, 400);
  EXPECT_GT(free, 400);
}

TEST_F(MovementTest, TheLastHalfTileColumnOfAFlatMapIsNoStandingPlace) {
  EXPECT_FALSE(walker.CanStep(38, 10, 6));  // to column 39 of 40
  EXPECT_TRUE(walker.CanStep(37, 10, 6));
  EXPECT_FALSE(walker.CanStep(0, 10, 4));
  EXPECT_FALSE(walker.CanStep(10, 29, 2));
  EXPECT_FALSE(walker.CanStep(10, 0, 8));
  map.loopX = 1;
  EXPECT_TRUE(walker.CanStep(38, 10, 6));
  EXPECT_TRUE(walker.CanStep(39, 10, 6));  // wraps to column 0
  EXPECT_TRUE(walker.CanStep(0, 10, 4));
}

TEST_F(MovementTest, StepTowardMissingTargetsTakesNoStep) {
  AddEvent(5, 2, 2);
  struct Case {
    int32_t id;
  } cases[] = {{-1}, {-8}, {-9}, {6}, {1000}};
  for (const Case& k : cases) {
    Stand(walker, 10, 10);
    walker.StepToward(1, k.id, 0);
    EXPECT_EQ(walker.gridX, 10) << k.id;
    EXPECT_EQ(walker.gridY, 10) << k.id;
  }
  engine::Game_Character follower;
  Stand(follower, 10, 2);
  map.party[1] = &follower;
  walker.StepToward(1, -3, 0);
  EXPECT_EQ(walker.gridY, 9);
  // Toward an event that exists, and toward a tile.
  Stand(walker, 10, 10);
  walker.StepToward(1, 5, 0);
  EXPECT_EQ(walker.gridX, 9);
  EXPECT_EQ(walker.gridY, 9);
  Stand(walker, 10, 10);
  walker.StepToward(0, 8, 8);
  EXPECT_EQ(walker.gridX, 11);
  EXPECT_EQ(walker.gridY, 11);
  // With no events on the map a character target gives no step.
  map.events.clear();
  Stand(walker, 10, 10);
  walker.StepToward(1, -3, 0);
  EXPECT_EQ(walker.gridY, 10);
}

TEST_F(MovementTest, AutonomousWaitsAreTheFrequencySquaredTimesTwentyAndAnimationSpeedsAreClamped) {
  EXPECT_EQ(engine::MoveFrequencyWait(2), 80);
  EXPECT_EQ(engine::MoveFrequencyWait(6), 720);
  EXPECT_EQ(engine::MoveFrequencyWait(7), 980);
  EXPECT_EQ(engine::MoveFrequencyWait(-4), 320);
  // Any stored frequency, without overflow: 30,000 x 30,000 x 20.
  EXPECT_EQ(engine::MoveFrequencyWait(30000), int64_t{18000000000});
  EXPECT_EQ(engine::MoveFrequencyWait(-32768), int64_t{32768} * 32768 * 20);
  SetOption(7, 3);
  walker.UpdateMotion();
  EXPECT_EQ(engine::AnimationInterval(6), 84);
  EXPECT_EQ(engine::AnimationInterval(99), 84);
  EXPECT_EQ(engine::AnimationInterval(-1), 0);
  NewRun();
  SetOption(7, 5);
  walker.UpdateMotion();
  EXPECT_EQ(engine::AnimationInterval(6), 63);
  EXPECT_EQ(engine::AnimationInterval(99), 63);
}

// The run's animation intervals are decided by its first motion update, from the patterns per
// direction "Game.dat" gives then, and kept for the rest of the run whatever it says later:
// five patterns give 0, 6 / 2, 10 / 2, 16 / 2, 24 / 2, 60 x 2 / 3, 84 x 3 / 4; three (or any
// other count) the long table. Until that update the table is the long one.
TEST_F(MovementTest, TheRunsFirstMotionUpdateDecidesTheAnimationIntervalsForTheWholeRun) {
  const std::array<int32_t, 7> kLong = {0, 6, 10, 16, 24, 60, 84};
  const std::array<int32_t, 7> kShort = {0, 6 / 2, 10 / 2, 16 / 2, 24 / 2, 60 * 2 / 3, 84 * 3 / 4};
  const auto table = [] {
    std::array<int32_t, 7> t{};
    for (int32_t i = 0; i < 7; ++i) t[static_cast<size_t>(i)] = engine::AnimationInterval(i);
    return t;
  };
  struct Case {
    uint8_t first, later;
    std::array<int32_t, 7> kept;
  };
  const Case cases[] = {{5, 3, kShort}, {3, 5, kLong}, {4, 5, kLong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.later));
    NewRun();
    SetOption(7, c.first);
    EXPECT_EQ(table(), kLong);
    walker.UpdateMotion();
    EXPECT_EQ(table(), c.kept);
    SetOption(7, c.later);
    walker.UpdateMotion();
    EXPECT_EQ(table(), c.kept);
  }
  SetOption(7, 3);
}

TEST_F(MovementTest, CharacterShakeSwingsWithAlternatingSigns) {
  walker.shakeX = 8;
  walker.shakePeriod = 2;
  walker.shakeCount = 3;
  walker.shakeTimer = 4;
  std::vector<int32_t> signs;
  for (int frame = 0; frame < 20 && walker.shakeCount > 0; ++frame) {
    walker.UpdateMotion();
    if (walker.drawOffsetX != 0) {
      const int32_t sign = walker.drawOffsetX > 0 ? 1 : -1;
      if (signs.empty() || signs.back() != sign) signs.push_back(sign);
    }
  }
  EXPECT_EQ(signs, (std::vector<int32_t>{1, -1, 1}));
  walker.UpdateMotion();
  EXPECT_EQ(walker.drawOffsetX, 0);

  walker.shakeCount = 100000;
  walker.shakeTimer = 1;
  for (int frame = 0; frame < 1000; ++frame) walker.UpdateMotion();
  EXPECT_GE(walker.shakeCount, 99999);
  // A period of 0 counts as 1 rather than dividing by it.
  walker.shakePeriod = 0;
  walker.UpdateMotion();
}

TEST_F(MovementTest, ApproachInFourDirectionsBreaksTiesWithTheRandomGenerator) {
  SetOption(2, 4);
  Stand(player, 14, 14);
  Stand(walker, 10, 10);
  engine::GameRandom(engine::kGameRandomSet, 12345);
  walker.StepTowardPlayer();
  EXPECT_EQ(std::abs(walker.gridX - 10) + std::abs(walker.gridY - 10), 1);
  // Away from the player with the four-direction rule.
  Stand(walker, 10, 10);
  Stand(player, 10, 14);
  walker.StepAwayFromPlayer();
  EXPECT_EQ(walker.gridY, 9);
}

// A tie of the four-direction approach goes by the parity of the generator's next value: even
// lengthens the horizontal distance (a step right toward a player down-right), odd the vertical
// (a step down). The draw is read first and the seed set again before the step.
TEST_F(MovementTest, AFourDirectionTieStepsHorizontallyOnAnEvenDrawAndVerticallyOnAnOddOne) {
  SetOption(2, 4);
  bool seen[2] = {false, false};
  for (const uint32_t seed : {12345u, 7u, 2024u, 99u, 31337u, 4u, 65u, 1000u}) {
    engine::GameRandom(engine::kGameRandomSet, seed);
    const bool odd = (engine::GameRandom(engine::kGameRandomNext) & 1u) != 0;
    seen[odd ? 1 : 0] = true;
    engine::GameRandom(engine::kGameRandomSet, seed);
    Stand(player, 14, 14);
    Stand(walker, 10, 10);
    walker.StepTowardPlayer();
    EXPECT_EQ(walker.gridX, odd ? 10 : 11) << "seed " << seed;
    EXPECT_EQ(walker.gridY, odd ? 11 : 10) << "seed " << seed;
  }
  EXPECT_TRUE(seen[0] && seen[1]) << "the seeds give both parities";
  Stand(player, 0, 0);
}

// Four-direction approach and flight: the longer axis first; when that step is blocked, the
// other axis; on a looping map the distance is the shorter way round. The walker stands on
// (10, 10) of a 40 x 30 half-tile map; a wall is a shown event beside the blocked target.
TEST_F(MovementTest, FourDirectionApproachAndFlightTakeTheOtherAxisWhenTheLongerIsBlocked) {
  SetOption(2, 4);
  struct Case {
    const char* what;
    bool away;
    bool loops;
    int32_t player_x, player_y;
    int32_t wall_x, wall_y;  // -1: none
    int32_t end_x, end_y;
  } cases[] = {
      {"toward, longer across", false, false, 14, 12, -1, -1, 11, 10},
      {"toward, across blocked: down", false, false, 14, 12, 12, 10, 10, 11},
      {"toward, longer down", false, false, 12, 14, -1, -1, 10, 11},
      {"toward, down blocked: right", false, false, 12, 14, 9, 11, 11, 10},
      {"away, longer across", true, false, 14, 12, -1, -1, 9, 10},
      {"away, left blocked: up", true, false, 14, 12, 8, 10, 10, 9},
      {"away, longer up", true, false, 12, 14, -1, -1, 10, 9},
      {"away, up blocked: left", true, false, 12, 14, 11, 9, 9, 10},
      {"toward across the seam of a looping map", false, true, 38, 11, -1, -1, 9, 10},
      {"toward on a flat map, the long way", false, false, 38, 11, -1, -1, 11, 10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    map.events.clear();
    map.loopX = k.loops ? 1 : 0;
    if (k.wall_x >= 0) AddEvent(9, k.wall_x, k.wall_y);
    Stand(walker, 10, 10);
    Stand(player, k.player_x, k.player_y);
    k.away ? walker.StepAwayFromPlayer() : walker.StepTowardPlayer();
    EXPECT_EQ(walker.gridX, k.end_x);
    EXPECT_EQ(walker.gridY, k.end_y);
  }
  map.events.clear();
  map.loopX = 0;
}

TEST_F(MovementTest, PixelMovesCrossHalfTilesAndStopAtWalls) {
  Stand(walker, 10, 10);
  walker.ShiftByPixels(40, 0);  // 16 pixels per half tile at T = 32
  EXPECT_EQ(walker.gridX, 12);
  EXPECT_EQ(walker.shiftX, 8);
  EXPECT_EQ(walker.posX, 10 * 64 + 40 * 4);
  EXPECT_EQ(walker.pixelDoneX, 40);
  walker.ShiftByPixels(-30, 0);
  EXPECT_EQ(walker.gridX, 10);
  EXPECT_EQ(walker.shiftX, 10);
  EXPECT_EQ(walker.posX, 10 * 64 + 10 * 4);
  // A wall to the right stops the move and drops the shift.
  map.tileFlags.assign(64, 0x4);
  walker.ShiftByPixels(20, 0);
  EXPECT_EQ(walker.gridX, 10);
  EXPECT_EQ(walker.shiftX, 0);
  EXPECT_EQ(walker.posX, 10 * 64);
  map.tileFlags.assign(64, 0);
  // Down, then up against a wall on the top side of every tile.
  Stand(walker, 10, 10);
  walker.ShiftByPixels(0, 20);
  EXPECT_EQ(walker.gridY, 11);
  EXPECT_EQ(walker.shiftY, 4);
  EXPECT_EQ(walker.pixelDoneY, 20);
  map.tileFlags.assign(64, 0x8);
  walker.ShiftByPixels(0, -10);  // the foot row is the top half of a tile: back by at most the shift
  EXPECT_EQ(walker.gridY, 11);
  EXPECT_EQ(walker.shiftY, 0);
  EXPECT_EQ(walker.posY, 11 * 64);
  Stand(walker, 10, 10);
  walker.ShiftByPixels(0, -10);  // the foot row is a lower half: one half tile up, then 6 back
  EXPECT_EQ(walker.gridY, 9);
  EXPECT_EQ(walker.shiftY, 6);
  EXPECT_EQ(walker.posY, 10 * 64 - 10 * 4);
  map.tileFlags.assign(64, 0);
  // A huge move around a looping map takes its whole loops at once.
  map.loopX = 1;
  Stand(walker, 10, 10);
  walker.ShiftByPixels(int64_t{20} * 32 * 1000 + 24, 0);
  EXPECT_EQ(walker.gridX, 10 + 40 * 1000 + 1);
  EXPECT_EQ(walker.shiftX, 8);
}

// Seeds the game's generator so that its next draw has the low bits `low` under `mask`.
void SeedNextDraw(uint32_t mask, uint32_t low) {
  for (uint32_t seed = 1;; ++seed) {
    engine::GameRandom(engine::kGameRandomSet, seed);
    if ((engine::GameRandom(engine::kGameRandomNext) & mask) == low) {
      engine::GameRandom(engine::kGameRandomSet, seed);
      return;
    }
  }
}

// A random step goes by the draw: r & 7 in eight-direction movement (down, left, right, up,
// then the diagonals down-left, down-right, up-left, up-right), r & 3 in four-direction
// movement; any other movement mode takes no step. A step taken faces its way; a blocked one
// keeps the facing, and a blocked step left or up drops that axis's display shift.
TEST_F(MovementTest, ARandomStepGoesTheWayOfTheDraw) {
  struct Case {
    int32_t mode;
    uint32_t draw;
    int32_t dx, dy;
  } cases[] = {{8, 0, 0, 1},  {8, 1, -1, 0}, {8, 2, 1, 0},  {8, 3, 0, -1}, {8, 4, -1, 1}, {8, 5, 1, 1},
               {8, 6, -1, -1}, {8, 7, 1, -1}, {4, 0, 0, 1},  {4, 1, -1, 0}, {4, 2, 1, 0},  {4, 3, 0, -1}};
  walker.eightDirSheet = 1;
  for (const Case& k : cases) {
    SetOption(2, static_cast<uint8_t>(k.mode));
    Stand(walker, 10, 10);
    walker.direction = 5;
    SeedNextDraw(k.mode == 8 ? 7u : 3u, k.draw);
    walker.StepRandom();
    EXPECT_EQ(walker.gridX - 10, k.dx) << k.mode << ":" << k.draw;
    EXPECT_EQ(walker.gridY - 10, k.dy) << k.mode << ":" << k.draw;
    EXPECT_EQ(walker.direction, 5 + k.dx - 3 * k.dy) << k.mode << ":" << k.draw;  // the keypad code of the step
  }
  SetOption(2, 6);
  Stand(walker, 10, 10);
  walker.StepRandom();
  EXPECT_EQ(walker.gridX, 10);
  EXPECT_EQ(walker.gridY, 10);
  // Walls on every side: a random step left or up is blocked, keeps the facing and drops the
  // shift of its axis.
  SetOption(2, 4);
  map.tileFlags.assign(64, 0xF);
  for (const auto& [draw, axis] : {std::pair{1u, 'x'}, {3u, 'y'}}) {
    Stand(walker, 10, 10);
    walker.shiftX = walker.shiftY = 5;
    walker.direction = 2;
    SeedNextDraw(3u, draw);
    walker.StepRandom();
    EXPECT_EQ(walker.direction, 2);
    EXPECT_EQ(walker.shiftX, axis == 'x' ? 0 : 5);
    EXPECT_EQ(walker.shiftY, axis == 'y' ? 0 : 5);
  }
}

// Away from the player: with eight-direction movement from editor version 2.20 the diagonal
// away when neither distance is more than three times the other, else straight along the
// larger one; otherwise the four-direction rule, which tries the other axis when blocked.
TEST_F(MovementTest, FlightFromThePlayerFollowsTheModeAndTheEditorVersion) {
  auto& numbers = engine::GetBasicData().numbers;
  if (numbers.size() < 16) numbers.resize(16, 0);
  struct Case {
    int32_t mode;
    int16_t version;
    int32_t dx, dy;  // walker - player
    int32_t sx, sy;  // the step taken
  } cases[] = {
      {8, 220, 2, 3, 1, 1},   {8, 220, -2, 3, -1, 1},  {8, 220, -3, -1, -1, -1}, {8, 220, 1, -3, 1, -1},
      {8, 220, 1, 4, 0, 1},   {8, 220, -4, 1, -1, 0},  {8, 220, 0, -2, 0, -1},   {8, 220, 3, 3, 1, 1},
      {8, 219, 2, 3, 0, 1},   {4, 220, 2, 3, 0, 1},    {4, 220, -4, 1, -1, 0},   {4, 220, 0, -2, 0, -1},
      {6, 220, 3, -1, 1, 0},
  };
  walker.eightDirSheet = 1;
  for (const Case& k : cases) {
    SetOption(2, static_cast<uint8_t>(k.mode));
    numbers[15] = k.version;
    Stand(walker, 10, 10);
    Stand(player, 10 - k.dx, 10 - k.dy);
    walker.slideOnce = 0;
    walker.StepAwayFromPlayer();
    EXPECT_EQ(walker.gridX - 10, k.sx) << k.mode << " v" << k.version << " (" << k.dx << "," << k.dy << ")";
    EXPECT_EQ(walker.gridY - 10, k.sy) << k.mode << " v" << k.version << " (" << k.dx << "," << k.dy << ")";
    EXPECT_EQ(walker.slideOnce, k.mode == 8 && k.version >= 220 ? 1 : 0);
  }
  // Four-direction flight blocked along the larger axis steps along the other.
  SetOption(2, 4);
  Stand(walker, 10, 10);
  AddEvent(1, 10, 9).passThrough = 0;  // a solid event right above the walker
  Stand(player, 8, 13);                // dx = 2, dy = -3: up blocked, then right
  walker.StepAwayFromPlayer();
  EXPECT_EQ(walker.gridX, 11);
  EXPECT_EQ(walker.gridY, 10);
}

// A step backward goes against the facing and keeps it, whatever the fixed-facing switch was,
// which it gives back afterwards.
TEST_F(MovementTest, AStepBackwardGoesAgainstTheFacingAndKeepsIt) {
  struct Case {
    int16_t facing;
    int32_t dx, dy;
  } cases[] = {{2, 0, -1}, {8, 0, 1}, {4, 1, 0}, {6, -1, 0}, {1, 1, -1}, {3, -1, -1}, {7, 1, 1}, {9, -1, 1}, {5, 0, 0}};
  walker.eightDirSheet = 1;
  for (const uint8_t fixed : {uint8_t{0}, uint8_t{1}}) {
    for (const Case& k : cases) {
      Stand(walker, 10, 10);
      walker.direction = k.facing;
      walker.fixedDirection = fixed;
      walker.StepBackward();
      EXPECT_EQ(walker.gridX - 10, k.dx) << k.facing;
      EXPECT_EQ(walker.gridY - 10, k.dy) << k.facing;
      EXPECT_EQ(walker.direction, k.facing);
      EXPECT_EQ(walker.fixedDirection, fixed);
    }
  }
}

// A diagonal step's motion: an axis whose other axis has not arrived covers the diagonal speed
// percentage of the speed (at least 1), the vertical one by system value 130 and the
// horizontal one by 129, the axis alone the whole speed. At speed 3 (8 quarter pixels a
// frame) a half tile down-right takes 8 frames at 100 and 100; 12 with the vertical at 50
// (4 a frame for 8 frames, then the last 32 at 8); 12 with the horizontal at 50; 64 frames
// with both at 0 (1 a frame each).
TEST_F(MovementTest, DiagonalMotionTakesTheDiagonalSpeedPercentages) {
  struct Case {
    int32_t horizontal, vertical;
    int frames;
    int32_t x_after_4, y_after_4;  // quarter pixels moved after 4 frames
  } cases[] = {{100, 100, 8, 32, 32}, {100, 50, 12, 32, 16}, {50, 100, 12, 16, 32}, {0, 0, 64, 4, 4},
               {200, 100, 8, 64, 32}};
  engine::SystemState& system = engine::GetSystemState();
  for (const Case& k : cases) {
    system.character_values = {k.horizontal, k.vertical};
    Stand(walker, 10, 10);
    walker.moveSpeed = 3;
    walker.StepDownRight(false);
    ASSERT_EQ(walker.gridX, 11);
    for (int f = 0; f < 4; ++f) walker.UpdateMotion();
    EXPECT_EQ(walker.posX - 10 * 64, k.x_after_4) << k.horizontal << "/" << k.vertical;
    EXPECT_EQ(walker.posY - 10 * 64, k.y_after_4) << k.horizontal << "/" << k.vertical;
    EXPECT_EQ(FramesToArrive(walker) + 4, k.frames) << k.horizontal << "/" << k.vertical;
  }
  system.character_values = {100, 100};
}

// The walking cycle: with three patterns centre, +1, centre, -1; with five centre, +1, +2, +1,
// centre, -1, -2, -1; with the looping animation (option 34) centre + c modulo the patterns.
// A character animating at rest (stepAnim) adds three quarters of a frame per frame, so at
// animation speed 1 (6 frames; 3 with five patterns) the pattern changes every 9 frames (5).
TEST_F(MovementTest, TheWalkingCycleRunsThroughThePatterns) {
  struct Case {
    uint8_t patterns, looping;
    std::vector<int16_t> cycle;
  } cases[] = {{3, 0, {2, 1, 0, 1, 2, 1}},
               {5, 0, {3, 4, 3, 2, 1, 0, 1, 2, 3}},
               {3, 1, {2, 0, 1, 2}},
               {5, 1, {3, 4, 0, 1, 2}}};
  for (const Case& k : cases) {
    // Each case a run of its own: the run's first motion update takes its pattern count.
    NewRun();
    SetOption(7, k.patterns);
    SetOption(34, k.looping);
    engine::Game_Character c;
    Stand(c, 4, 4);
    c.stepAnim = 1;
    c.animSpeed = 1;
    std::vector<int16_t> seen;
    int16_t last = c.pattern;
    int frames_per_change = 0;
    const int every = k.patterns == 5 ? 5 : 9;
    for (int frame = 1; frame <= every * static_cast<int>(k.cycle.size()); ++frame) {
      c.UpdateMotion();
      if (c.pattern != last) {
        seen.push_back(c.pattern);
        last = c.pattern;
        if (frames_per_change == 0) frames_per_change = frame;
      }
    }
    EXPECT_EQ(seen, k.cycle) << int(k.patterns) << (k.looping ? " looping" : "");
    EXPECT_EQ(frames_per_change, every);
  }
  SetOption(7, 3);
  SetOption(34, 0);
  // Without stepAnim a character at rest longer than a frame goes back to its base pattern.
  engine::Game_Character c;
  Stand(c, 4, 4);
  c.pattern = 2;
  c.animSpeed = 1;
  c.stopTimer = 5;
  for (int frame = 0; frame < 7; ++frame) c.UpdateMotion();
  EXPECT_EQ(c.pattern, c.basePattern);
  // A walker whose animation turns over on the frame it arrives has been at rest for just that
  // frame (a stop timer of one frame step), which is not longer than a frame: the cycle goes on
  // from pattern 1 (the centre) to 0. A tick a frame later, at rest for two, goes back to base.
  NewRun();
  Stand(c, 4, 4);
  c.walkAnim = 1;
  c.stepAnim = 0;
  c.animSpeed = 1;  // 6 frames
  c.moveSpeed = 3;  // 8 frames a half tile
  c.pattern = 2;
  c.animCounter = 1;
  c.StepDown(true);
  c.animTimer = 6;
  std::vector<int16_t> patterns;
  for (int frame = 1; frame <= 15; ++frame) {
    c.UpdateMotion();
    patterns.push_back(c.pattern);
  }
  EXPECT_EQ(patterns, (std::vector<int16_t>{1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// The timed effects of the per-frame motion: the flash and the opacity change count down to 0,
// the blink counter runs over two periods in mode 0, one in mode 1, and stands in any other
// mode; a route's wait counts down by the frame step.
TEST_F(MovementTest, TimedEffectsCountByTheirModes) {
  struct Case {
    int32_t mode;
    int frames;
    int32_t counter;
  } cases[] = {{0, 13, 3}, {0, 9, 9}, {1, 13, 8}, {1, 5, 0}, {2, 13, 0}};
  for (const Case& k : cases) {
    Stand(walker, 10, 10);
    walker.blinkPeriod = 5;
    walker.blinkCounter = 0;
    walker.blinkMode = k.mode;
    walker.flashRemaining = 3;
    walker.opacityRemaining = 4;
    for (int f = 0; f < k.frames; ++f) walker.UpdateMotion();
    EXPECT_EQ(walker.blinkCounter, k.counter % (k.mode == 0 ? 10 : 5)) << k.mode << " after " << k.frames;
    EXPECT_EQ(walker.flashRemaining, 0);
    EXPECT_EQ(walker.opacityRemaining, 0);
  }
  SetOption(4, 30);  // frame step 2
  walker.routeWait = 5;
  walker.UpdateMotion();
  EXPECT_EQ(walker.routeWait, 3);
  SetOption(4, 60);
}

// The display shift after each step, by the rules of the tables: an orthogonal step drops the
// shift of its axis when it is refused (left, up) or when the step after it in that direction is
// not allowed (down, right); a diagonal step drops the shifts by whether it was taken whole, slid
// vertically or slid horizontally. Walls are whole tiles and the walker steps by whole tiles, so
// every place of the table is a tile.
TEST_F(MovementTest, TheDisplayShiftFollowsTheStepTables) {
  struct Tile {
    int32_t x, y;
  };
  struct Case {
    const char* name;
    int32_t direction;
    std::vector<Tile> walls;
    Tile end;                  // where the step from tile (5, 5) ends
    int32_t shift_x, shift_y;  // the shifts afterwards (from 3 and 5)
  } cases[] = {
      {"down taken, blocked below the new place", 2, {{5, 7}}, {5, 6}, 3, 0},
      {"down taken, free below the new place", 2, {}, {5, 6}, 3, 5},
      {"down refused", 2, {{5, 6}}, {5, 5}, 3, 5},
      {"left taken", 4, {}, {4, 5}, 3, 5},
      {"left refused", 4, {{4, 5}}, {5, 5}, 0, 5},
      {"right taken, blocked right of the new place", 6, {{7, 5}}, {6, 5}, 0, 5},
      {"right taken, free right of the new place", 6, {}, {6, 5}, 3, 5},
      {"right refused", 6, {{6, 5}}, {5, 5}, 3, 5},
      {"up taken", 8, {}, {5, 4}, 3, 5},
      {"up refused", 8, {{5, 4}}, {5, 5}, 3, 0},
      {"down-left taken", 1, {{4, 7}}, {4, 6}, 3, 0},
      {"down-left slid vertically", 1, {{4, 5}, {5, 7}}, {5, 6}, 0, 0},
      {"down-left slid horizontally", 1, {{5, 6}}, {4, 5}, 3, 0},
      {"down-right taken", 3, {{7, 6}, {6, 7}}, {6, 6}, 0, 0},
      {"down-right slid vertically", 3, {{6, 5}, {5, 7}, {6, 6}}, {5, 6}, 3, 0},
      {"down-right slid horizontally", 3, {{5, 6}, {7, 5}, {6, 6}}, {6, 5}, 0, 5},
      {"up-left taken", 7, {}, {4, 4}, 3, 5},
      {"up-left slid vertically", 7, {{4, 5}}, {5, 4}, 0, 5},
      {"up-left slid horizontally", 7, {{5, 4}}, {4, 5}, 3, 0},
      {"up-right taken", 9, {{7, 4}}, {6, 4}, 0, 5},
      {"up-right slid vertically", 9, {{6, 5}}, {5, 4}, 0, 5},
      {"up-right slid horizontally, free right", 9, {{5, 4}}, {6, 5}, 3, 0},
      {"up-right slid horizontally, blocked right", 9, {{5, 4}, {7, 5}}, {6, 5}, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MakeMap(20, 15);
    map.tileFlags[33] = 0xF;  // stored value 1: a wall on every side
    for (const Tile& wall : k.walls) SetCell(0, wall.x, wall.y, 1);
    Stand(walker, 10, 10);
    walker.stepWidth = 2;
    walker.slideAlways = 1;
    walker.lastStep = 0;
    walker.shiftX = 3;
    walker.shiftY = 5;
    walker.StepInDirection(k.direction, true);
    EXPECT_EQ(walker.gridX, 2 * k.end.x);
    EXPECT_EQ(walker.gridY, 2 * k.end.y);
    EXPECT_EQ(walker.shiftX, k.shift_x);
    EXPECT_EQ(walker.shiftY, k.shift_y);
  }
}

// The camera follows the player's pixel moves: each axis scrolls by the move when the player is
// past the centre line in the way it moves (the line moved by twice the camera offset), held in
// the map on a flat map and wrapped on a looping one; a locked scroll and other characters leave
// it. A 40 x 30 map of 32-pixel tiles on a 640 x 480 screen: the centre lines are 2 x 304 and
// 2 x 224 pixels, the largest scroll 2560 and 1920 quarter pixels.
TEST_F(MovementTest, TheCameraFollowsThePlayersPixelMoves) {
  ASSERT_EQ(engine::MapState::ScreenPixelWidth(), 640);
  ASSERT_EQ(engine::MapState::ScreenPixelHeight(), 480);
  struct Case {
    const char* name;
    bool loop_x;
    int32_t x, y;           // the mover's half tile
    int32_t scroll_x, scroll_y;
    int32_t offset_x;       // camera offset x, pixels
    int32_t dx, dy;         // the move, pixels
    bool mover_is_player, locked;
    int32_t want_x, want_y;
  } cases[] = {
      {"right past the centre", false, 22, 10, 0, 0, 0, 8, 0, true, false, 32, 0},
      {"right onto the centre line by the move", false, 19, 10, 0, 0, 0, 8, 0, true, false, 32, 0},
      {"right short of the centre", false, 16, 10, 0, 0, 0, 8, 0, true, false, 0, 0},
      {"right exactly onto the centre line is not past it", false, 18, 10, 0, 0, 0, 16, 0, true, false, 0, 0},
      {"down exactly onto the centre line is not past it", false, 10, 13, 0, 0, 0, 0, 16, true, false, 0, 0},
      {"down one half tile past the centre line", false, 10, 14, 0, 0, 0, 0, 16, true, false, 0, 64},
      {"right at the far edge is held", false, 70, 10, 2540, 0, 0, 8, 0, true, false, 2560, 0},
      {"left on a flat map stops at 0", false, 10, 10, 16, 0, 0, -8, 0, true, false, 0, 0},
      {"left on a looping map wraps", true, 10, 10, 16, 0, 0, -8, 0, true, false, 40 * 32 * 4 - 16, 0},
      {"right across the seam of a looping map", true, 40, 10, 4000, 0, 0, 8, 0, true, false, 4032, 0},
      {"down past the centre", false, 10, 16, 0, 0, 0, 0, 8, true, false, 0, 32},
      {"down at the bottom is held", false, 10, 56, 0, 1900, 0, 0, 8, true, false, 0, 1920},
      {"up above the centre", false, 10, 10, 0, 100, 0, 0, -8, true, false, 0, 68},
      {"the camera offset moves the centre", false, 20, 10, 0, 0, 40, 8, 0, true, false, 0, 0},
      {"no offset: the same move scrolls", false, 20, 10, 0, 0, 0, 8, 0, true, false, 32, 0},
      {"a locked scroll stays", false, 22, 10, 0, 0, 0, 8, 0, true, true, 0, 0},
      {"another character leaves the scroll", false, 22, 10, 0, 0, 0, 8, 0, false, false, 0, 0},
  };
  engine::SystemState& system = engine::GetSystemState();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MakeMap(40, 30);
    map.loopX = k.loop_x ? 1 : 0;
    map.scrollX = k.scroll_x;
    map.scrollY = k.scroll_y;
    map.scrollLocked = k.locked;
    system.scroll_values = {k.offset_x, 0};
    engine::Game_Character& mover = k.mover_is_player ? player : walker;
    Stand(mover, k.x, k.y);
    mover.ShiftByPixels(k.dx, k.dy);
    EXPECT_EQ(map.scrollX, k.want_x);
    EXPECT_EQ(map.scrollY, k.want_y);
  }
  system.scroll_values = {0, 0};
  map.scrollLocked = false;
}

// The eight-direction approach: a step straight along the one axis that differs, else the
// diagonal toward the target; the target character's display shift of a quarter tile or more
// counts as the next half tile. The step switches the one-time slide on; the motion switches it
// off again once the precise x is still right of the grid position while y has arrived (a step
// left under way), and not while the character moves right.
TEST_F(MovementTest, TheEightDirectionApproachStepsTowardTheRoundedTarget) {
  SetOption(2, 8);
  engine::Game_Event& target = AddEvent(5, 0, 0);
  target.passThrough = 1;  // the target itself is no obstacle here
  struct Case {
    const char* name;
    int32_t x, y;            // the target event's half tile
    int32_t shift_x, shift_y;
    int32_t end_x, end_y;    // the walker's place after the step from (10, 10)
  } cases[] = {
      {"straight down", 10, 14, 0, 0, 10, 11},
      {"straight up", 10, 6, 0, 0, 10, 9},
      {"straight right", 14, 10, 0, 0, 11, 10},
      {"straight left", 6, 10, 0, 0, 9, 10},
      {"down-right", 14, 13, 0, 0, 11, 11},
      {"up-right", 13, 6, 0, 0, 11, 9},
      {"down-left", 6, 13, 0, 0, 9, 11},
      {"up-left", 7, 6, 0, 0, 9, 9},
      {"a shift of a quarter tile rounds x up", 10, 10, 8, 0, 11, 10},
      {"a shift below a quarter tile stays on the place", 10, 10, 7, 7, 10, 10},
      {"a shift of a quarter tile rounds y up", 10, 10, 0, 8, 10, 11},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Stand(target, k.x, k.y);
    target.shiftX = k.shift_x;
    target.shiftY = k.shift_y;
    Stand(walker, 10, 10);
    walker.slideOnce = 0;
    walker.StepToward(1, 5, 0);
    EXPECT_EQ(walker.gridX, k.end_x);
    EXPECT_EQ(walker.gridY, k.end_y);
    const bool stepped = k.end_x != 10 || k.end_y != 10;
    EXPECT_EQ(walker.slideOnce, stepped ? 1 : 0);
  }
  // The player as the target is taken without rounding.
  Stand(player, 10, 10);
  player.shiftX = 8;
  Stand(walker, 10, 10);
  walker.StepTowardPlayer();
  EXPECT_EQ(walker.gridX, 10);
  player.shiftX = 0;
  Stand(player, 0, 0);

  Stand(target, 6, 10);
  Stand(walker, 10, 10);
  walker.StepToward(1, 5, 0);
  ASSERT_EQ(walker.gridX, 9);
  ASSERT_EQ(walker.slideOnce, 1);
  walker.UpdateMotion();

  EXPECT_EQ(walker.slideOnce, 0);
  Stand(target, 14, 10);
  Stand(walker, 10, 10);
  walker.StepToward(1, 5, 0);
  walker.UpdateMotion();
  EXPECT_EQ(walker.slideOnce, 1);
  // Arriving clears nothing: a step right ends with the character on its grid position, which is
  // not right of it, so the slide switch stays for the next blocked diagonal.
  for (int frame = 0; frame < 64 && walker.IsMoving(); ++frame) walker.UpdateMotion();
  ASSERT_FALSE(walker.IsMoving());
  walker.UpdateMotion();
  EXPECT_EQ(walker.slideOnce, 1);
}

}  // namespace

namespace {

// The map's edges hold a pass-through character too: the last half-tile column and the row
// below the map (for a tall character with a half-tile step, the row below its feet) are
// refused before the pass-through lets it go anywhere else. The map is 40 x 30 half tiles.
TEST_F(MovementTest, APassThroughCharacterStillKeepsToTheMapsEdges) {
  struct Case {
    const char* name;
    int32_t x, y, d;
    uint8_t tall;
    bool allowed;
  };
  const Case cases[] = {
      {"to the last column", 38, 10, 6, 0, false},
      {"to the column before it", 37, 10, 6, 0, true},
      {"left off the map", 0, 10, 4, 0, false},
      {"down off the map", 10, 29, 2, 0, false},
      {"down to the last row", 10, 28, 2, 0, true},
      {"tall, down to the last row", 10, 28, 2, 1, false},
      {"tall, down to the row above it", 10, 27, 2, 1, true},
      {"up off the map", 10, 0, 8, 0, false},
  };
  walker.passThrough = 1;
  for (const Case& c : cases) {
    walker.tallCollision = c.tall;
    EXPECT_EQ(walker.CanStep(c.x, c.y, c.d), c.allowed) << c.name;
  }
  walker.passThrough = 0;
  walker.tallCollision = 0;
}

// The player blocks the half-tile columns beside its own and, when tall, its upper row too.
TEST_F(MovementTest, ThePlayerBlocksTheColumnsBesideItAndItsUpperRowWhenTall) {
  struct Case {
    const char* name;
    int32_t player_x, player_y;
    uint8_t tall;
    int32_t from_x, from_y, d;
    bool allowed;
  };
  const Case cases[] = {
      {"player right of the target", 13, 10, 0, 11, 10, 6, false},
      {"player left of the target", 11, 10, 0, 13, 10, 4, false},
      {"player two columns left of the target", 11, 10, 0, 14, 10, 4, true},
      {"tall player, target on its upper row", 10, 12, 1, 10, 10, 2, false},
      {"short player, target above it", 10, 12, 0, 10, 10, 2, true},
      {"tall player, target two rows above it", 10, 13, 1, 10, 10, 2, true},
  };
  for (const Case& c : cases) {
    Stand(player, c.player_x, c.player_y);
    player.tallCollision = c.tall;
    EXPECT_EQ(walker.CanStep(c.from_x, c.from_y, c.d), c.allowed) << c.name;
  }
  player.tallCollision = 0;
  Stand(player, 0, 0);
}

// A blocked step with the turn switch still turns the character to the step's facing.
TEST_F(MovementTest, ABlockedStepWithTheTurnSwitchStillTurns) {
  struct Case {
    const char* name;
    int32_t wall_x, wall_y, facing;
    void (engine::Game_Character::*step)(bool);
  };
  const Case cases[] = {
      {"down", 10, 11, 2, &engine::Game_Character::StepDown},
      {"left", 9, 10, 4, &engine::Game_Character::StepLeft},
      {"right", 11, 10, 6, &engine::Game_Character::StepRight},
      {"up", 10, 9, 8, &engine::Game_Character::StepUp},
  };
  for (const Case& c : cases) {
    map.events.clear();
    engine::Game_Event& wall = AddEvent(1, c.wall_x, c.wall_y);
    wall.passThrough = 0;
    Stand(walker, 10, 10);
    walker.direction = c.facing == 8 ? 2 : 8;
    (walker.*c.step)(true);
    EXPECT_EQ(walker.gridX, 10) << c.name;
    EXPECT_EQ(walker.gridY, 10) << c.name;
    EXPECT_EQ(walker.direction, c.facing) << c.name;
  }
  map.events.clear();
}

// A jump glides: each frame the precise position becomes (pos x r + target) / (r + 1) with r the
// frames left, so it moves by about 1 / R of the way a frame; it starts with the animation timer
// and the saved facing cleared. (The positions were worked from that rule in Python.)
TEST_F(MovementTest, AJumpGlidesFrameByFrameToItsTarget) {
  SetOption(2, 8);
  walker.moveSpeed = 3;
  walker.animTimer = 5;
  walker.savedDirection = 4;
  walker.Jump(7, -3);  // from (10, 10) to (17, 7), peak (7 - 3 + 15) / 2 = 9, 18 frames
  EXPECT_EQ(walker.animTimer, 0);
  EXPECT_EQ(walker.savedDirection, 0);
  ASSERT_EQ(walker.jumpRemaining, 18);
  const std::array<int32_t, 18> xs = {664, 688, 713, 738, 763, 788, 813, 838, 863,
                                      888, 913, 938, 963, 988, 1013, 1038, 1063, 1088};
  const std::array<int32_t, 18> ys = {629, 618, 607, 596, 585, 574, 563, 552, 541,
                                      530, 519, 508, 498, 488, 478, 468, 458, 448};
  for (size_t k = 0; k < xs.size(); ++k) {
    walker.UpdateMotion();
    EXPECT_EQ(walker.posX, xs[k]) << "frame " << k + 1;
    EXPECT_EQ(walker.posY, ys[k]) << "frame " << k + 1;
  }
  EXPECT_EQ(walker.jumpRemaining, 0);
}

// A shake of amplitude (8, 5) and period 2 swings three times: each swing rises and falls over
// 2p = 4 frames (fractions 0, 1/2, 1, 1/2 of the amplitude, cut toward zero), with the signs +, -, +.
TEST_F(MovementTest, AShakeSwingsRiseAndFallOverTwicePeriodFrames) {
  walker.shakeX = 8;
  walker.shakeY = 5;
  walker.shakePeriod = 2;
  walker.shakeCount = 3;
  walker.shakeTimer = 4;
  const std::array<int32_t, 13> xs = {0, 4, 8, 4, 0, -4, -8, -4, 0, 4, 8, 4, 0};
  const std::array<int32_t, 13> ys = {0, 3, 5, 2, 0, -3, -5, -2, 0, 3, 5, 2, 0};
  for (size_t frame = 0; frame < xs.size(); ++frame) {
    walker.UpdateMotion();
    EXPECT_EQ(walker.drawOffsetX, xs[frame]) << "frame " << frame;
    EXPECT_EQ(walker.drawOffsetY, ys[frame]) << "frame " << frame;
  }
  walker.shakeX = walker.shakeY = walker.shakePeriod = 0;
}

// On a looping map a distance of exactly half the map keeps its first form: the approach goes
// the way the plain difference says (left and up here), not across the seam.
TEST_F(MovementTest, AnApproachAtHalfTheLoopingMapGoesThePlainWay) {
  SetOption(2, 8);
  map.loopX = map.loopY = 1;
  Stand(player, 10, 10);
  Stand(walker, 30, 10);  // dx = 20 of 40 half tiles
  walker.StepTowardPlayer();
  EXPECT_EQ(walker.gridX, 29);
  Stand(walker, 10, 25);  // dy = 15 of 30 half tiles
  walker.StepTowardPlayer();
  EXPECT_EQ(walker.gridY, 24);
  map.loopX = map.loopY = 0;
  Stand(player, 0, 0);
}

// The vertical centre of the camera is the screen height plus twice the camera offset y, less a
// tile (448 + 2 x offset here); a move up scrolls only when the mover ends above it, not on it.
TEST_F(MovementTest, TheCameraOffsetYMovesTheVerticalCentreAndAMoveUpOntoItDoesNotScroll) {
  struct Case {
    const char* name;
    int32_t y, scroll_y, offset_y, dy, want_y;
  };
  const Case cases[] = {
      {"down past the centre without an offset", 16, 0, 0, 8, 32},
      {"down onto the centre an offset of 40 moved", 16, 0, 40, 8, 0},
      {"down past the centre an offset of 39 moved", 16, 0, 39, 8, 32},
      {"up onto the centre line", 15, 32, 0, -8, 32},
      {"up just above the centre line", 15, 36, 0, -8, 4},
  };
  engine::SystemState& system = engine::GetSystemState();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MakeMap(40, 30);
    map.scrollX = 0;
    map.scrollY = k.scroll_y;
    system.scroll_values = {0, k.offset_y};
    Stand(player, 10, k.y);
    player.ShiftByPixels(0, k.dy);
    EXPECT_EQ(map.scrollY, k.want_y);
  }
  system.scroll_values = {0, 0};
  map.scrollY = 0;
  Stand(player, 0, 0);
}

// Pixel moves at the edges of a half tile: a shift that reaches half a tile (16 pixels) moves the
// grid position on and marks it; a shift back to exactly 0 stays; a move across is stopped when
// the character stands shifted down and the half tile below the next one is blocked.
TEST_F(MovementTest, PixelMovesAtTheHalfTileEdges) {
  Stand(walker, 10, 10);
  walker.pixelGridChanged = 0;
  walker.ShiftByPixels(16, 0);
  EXPECT_EQ(walker.gridX, 11);
  EXPECT_EQ(walker.shiftX, 0);
  EXPECT_EQ(walker.pixelGridChanged, 1);
  Stand(walker, 10, 10);
  walker.ShiftByPixels(8, 0);
  walker.pixelGridChanged = 0;
  walker.ShiftByPixels(-8, 0);
  EXPECT_EQ(walker.gridX, 10);
  EXPECT_EQ(walker.shiftX, 0);
  EXPECT_EQ(walker.posX, 10 * 64);
  EXPECT_EQ(walker.pixelGridChanged, 0);
  // Shifted down by 4 pixels, with a wall event on the half tile below the one to the right.
  engine::Game_Event& wall = AddEvent(1, 11, 11);
  wall.passThrough = 0;
  Stand(walker, 10, 10);
  walker.shiftY = 4;
  walker.posY += 16;
  walker.ShiftByPixels(8, 0);
  EXPECT_EQ(walker.gridX, 10);
  EXPECT_EQ(walker.shiftX, 0);
  EXPECT_EQ(walker.posX, 10 * 64);
  map.events.clear();
}

// A character with the stepping animation alone counts three quarters of a frame of animation
// time per frame of motion; a turn to an angle restarts the stop timer.
TEST_F(MovementTest, SteppingAnimationCountsThreeQuartersOfAFrameWhileMoving) {
  Stand(walker, 10, 10);
  walker.walkAnim = 0;
  walker.stepAnim = 1;
  walker.animTimer = 0;
  walker.StepRight(true);
  walker.UpdateMotion();
  EXPECT_DOUBLE_EQ(walker.animTimer, 0.75);
  walker.stepAnim = 0;
  walker.eightDirSheet = 1;
  walker.stopTimer = 9;
  walker.TurnToAngle(1, 0);
  EXPECT_EQ(walker.stopTimer, 0);
  walker.eightDirSheet = 0;
}

// A whole-tile diagonal step is taken exactly when all four orthogonal paths through its two
// neighbours are open: down then across, across from the lower neighbour, across then down, and
// down from the side neighbour. One tile with each combination of side walls stands on the
// target, the vertical neighbour or the horizontal neighbour; each path is asked of the step test.
TEST_F(MovementTest, AWholeTileDiagonalNeedsAllFourPathsThroughItsNeighbours) {
  struct Diagonal {
    const char* name;
    int32_t d, sx, sy;
    void (engine::Game_Character::*step)(bool);
  };
  const Diagonal diagonals[] = {{"down left", 1, -1, 1, &engine::Game_Character::StepDownLeft},
                                {"down right", 3, 1, 1, &engine::Game_Character::StepDownRight},
                                {"up left", 7, -1, -1, &engine::Game_Character::StepUpLeft},
                                {"up right", 9, 1, -1, &engine::Game_Character::StepUpRight}};
  walker.stepWidth = 2;
  walker.slideAlways = walker.slideOnce = 0;
  int refused_by_one_path = 0;
  for (const Diagonal& g : diagonals) {
    const int32_t v = g.sy > 0 ? 2 : 8, h = g.sx > 0 ? 6 : 4;
    const int32_t places[3][2] = {{5 + g.sx, 5 + g.sy}, {5, 5 + g.sy}, {5 + g.sx, 5}};  // tiles
    for (const auto& place : places) {
      for (int32_t walls = 0; walls < 16; ++walls) {
        SCOPED_TRACE(testing::Message() << g.name << " walls " << walls << " at " << place[0] << "," << place[1]);
        MakeMap(20, 15);
        map.tileFlags[33] = walls;  // cell value 1 is tile 33 (after the auto-tiles)
        SetCell(0, place[0], place[1], 1);
        Stand(walker, 10, 10);
        const int32_t x = 10, y = 10, w = 2;
        const bool paths[4] = {walker.CanStep(x, y, v), walker.CanStep(x, y + g.sy * w, h), walker.CanStep(x, y, h),
                               walker.CanStep(x + g.sx * w, y, v)};
        const bool open = paths[0] && paths[1] && paths[2] && paths[3];
        if (!open && (paths[0] + paths[1] + paths[2] + paths[3]) == 3) ++refused_by_one_path;
        (walker.*g.step)(false);
        const bool taken = walker.gridX == x + g.sx * w && walker.gridY == y + g.sy * w;
        EXPECT_EQ(taken, open);
        if (!taken) {
          EXPECT_EQ(walker.gridX, x);
          EXPECT_EQ(walker.gridY, y);
        }
      }
    }
  }
  EXPECT_GT(refused_by_one_path, 0) << "some walls close one path only";
  walker.stepWidth = 1;
  MakeMap(20, 15);
}

}  // namespace
