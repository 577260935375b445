// Tile numbers, passability, counters and tags, and the per-frame map work: scroll, shake,
// zoom and the frame counter.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/map/character_sprite.h"
#include "engine/map/map_event.h"
#include "engine/map/map_facts.h"
#include "engine/map/map_state_queries.h"
#include "engine/shell/scene_state.h"
#include "tests/engine/map/map_fixture.h"

namespace {

using map_test_support::MapWorldTest;

class MapQueryTest : public MapWorldTest {
 protected:
  void SetUp() override {
    MapWorldTest::SetUp();
    MakeMap(10, 8);
  }
};

TEST_F(MapQueryTest, StoredValuesGiveTileNumbers) {
  struct Case {
    int32_t stored, tile;
  } cases[] = {
      {0, 32},       {99999, 100031}, {100000, 0},   {199999, 0}, {200000, 1},       {209999, 1},
      {3100000, 30}, {3200000, 31},   {3299999, 31},
      // Past the 31 auto tiles the same rule: 33 - 1, and 21,474 - 1 for the largest value.
      {3300000, 32}, {3399999, 32},   {2147483647, 21473},
  };
  for (const Case& k : cases) {
    SetCell(1, 9, 7, k.stored);
    EXPECT_EQ(map.TileAt(19, 15, 1), k.tile) << k.stored;  // the last column and row
    EXPECT_EQ(map.TileAt(18, 14, 1), k.tile);
    EXPECT_EQ(map.TileAt(-1, -1, 1), k.tile);  // every position wraps
  }
  EXPECT_EQ(map.TileAt(0, 0, 3), -1);
  map.mapData.layers[2].clear();  // layers not loaded
  EXPECT_EQ(map.TileAt(0, 0, 2), -1);
  EXPECT_FALSE(map.CanPass(0, 0, 0, 0));
}

TEST_F(MapQueryTest, SideBitsBlockOnlyTheEdgeTheCharacterCrosses) {
  // Tile column 3 (half tiles 6 and 7) of every row: right side blocked.
  map.tileFlags[33] = 0x4;
  for (int32_t y = 0; y < 8; ++y) SetCell(0, 3, y, 1);
  struct Case {
    int32_t x, width;
    bool passes;
  } cases[] = {
      {6, 1, false}, {7, 1, false}, {5, 1, true}, {4, 1, true},
      {6, 2, false}, {7, 2, false}, {5, 2, false}, {4, 2, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(map.CanPass(k.x, 4, 6, k.width), k.passes) << "x " << k.x << " width " << k.width;
  }
  // Down and up: the bottom side counts for a character on the lower half row, the top side
  // for one on the upper half row.
  map.tileFlags[33] = 0x1;
  EXPECT_FALSE(map.CanPass(6, 4, 2, 1));
  EXPECT_TRUE(map.CanPass(6, 3, 2, 1));
  map.tileFlags[33] = 0x8;
  EXPECT_FALSE(map.CanPass(6, 3, 8, 1));
  EXPECT_TRUE(map.CanPass(6, 4, 8, 1));
  map.tileFlags[33] = 0xF;
  EXPECT_FALSE(map.CanPass(6, 4, 0, 0));
}

// A left side (0x2) on tile column 3 (half tiles 6 and 7): a step left with step width 1 is
// stopped when the character's right column lies in the tile's left half with its left column
// outside (x = 5: that column crosses the side) or when its left column stands on the tile's left
// half (x = 6); not from x = 7 (both columns leave by the tile's right half and the next tile).
// (A step right into x = 5 tests that place with direction 4 too.) With step width 2 every
// position with a column in the tile is stopped.
TEST_F(MapQueryTest, ALeftSideStopsTheColumnThatCrossesIt) {
  map.tileFlags[33] = 0x2;
  for (int32_t y = 0; y < 8; ++y) SetCell(0, 3, y, 1);
  struct Case {
    int32_t x, width;
    bool passes;
  } cases[] = {
      {5, 1, false}, {6, 1, false}, {7, 1, true}, {4, 1, true}, {3, 1, true},
      {5, 2, false}, {6, 2, false}, {7, 2, false}, {4, 2, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(map.CanPass(k.x, 4, 4, k.width), k.passes) << "x " << k.x << " width " << k.width;
  }
}

// The shake offset is the tile-size byte, read as a signed byte, times the shake value / 2048,
// truncating toward zero: byte 200 reads as -56.
TEST_F(MapQueryTest, TheShakeOffsetTakesTheTileSizeByteAsSigned) {
  struct Case {
    uint8_t tile_byte;
    int32_t value, offset;
  } cases[] = {
      {32, 4096, 64}, {32, -4095, -63}, {48, 2047, 47}, {200, 4095, -111}, {200, -4095, 111}, {255, 2049, -1},
  };
  const auto options = engine::GetBasicData().options;
  for (const Case& k : cases) {
    SetOption(0, k.tile_byte);
    map.shakeFramesX = map.shakeSpeedX = 0;
    map.shakePowerX = 100;
    map.shakeValueX = k.value;
    map.UpdateFrame();
    EXPECT_EQ(map.shakeValueX, k.value);
    EXPECT_EQ(map.shakeOffsetX, k.offset) << int{k.tile_byte} << " " << k.value;
  }
  engine::GetBasicData().options = options;
}

TEST_F(MapQueryTest, QuarterBitsBlockTheirQuarterAndAWholeTileStep) {
  map.tileFlags[33] = 0x20 | 0x8;  // top-left quarter
  SetCell(0, 2, 2, 1);             // half tiles (4..5, 4..5)
  struct Case {
    int32_t x, y;
    bool passable;
  } cases[] = {{4, 4, false}, {5, 4, true}, {4, 5, true}, {5, 5, true}};
  for (const Case& k : cases) EXPECT_EQ(map.IsPassable(k.x, k.y), k.passable) << k.x << "," << k.y;
  // The character's foot row is its y + 1; its columns x and x + 1.
  EXPECT_FALSE(map.CanPass(4, 3, 0, 1));
  EXPECT_FALSE(map.CanPass(3, 3, 0, 1));
  EXPECT_TRUE(map.CanPass(5, 3, 0, 1));
  EXPECT_TRUE(map.CanPass(4, 4, 0, 1));
  EXPECT_FALSE(map.CanPass(4, 4, 0, 2));
}

TEST_F(MapQueryTest, LookBelowAndOverCharacterTiles) {
  map.tileFlags[34] = 0xF;  // a wall on layer 1
  map.tileFlags[35] = 0x200;
  SetCell(1, 2, 2, 2);
  SetCell(2, 2, 2, 3);
  EXPECT_FALSE(map.CanPass(4, 4, 0, 0));
  EXPECT_FALSE(map.IsPassable(4, 5));
  map.tileFlags[35] = 0;
  EXPECT_TRUE(map.CanPass(4, 4, 0, 0));
  EXPECT_TRUE(map.IsPassable(4, 5));
  // An over-character tile lets the tiles below decide for IsPassable only.
  map.tileFlags[35] = 0x10 | 0x4;
  EXPECT_FALSE(map.IsPassable(4, 5));
  EXPECT_FALSE(map.CanPass(4, 4, 6, 2));
  map.tileFlags[34] = 0;
  EXPECT_TRUE(map.IsPassable(4, 5));
  // Tile numbers beyond the flag table are walls.
  SetCell(2, 2, 2, 500);
  EXPECT_FALSE(map.CanPass(4, 4, 0, 0));
  EXPECT_FALSE(map.IsPassable(4, 4));
}

TEST_F(MapQueryTest, TheLastHalfTileColumnIsInsideOnlyForIsPassable) {
  EXPECT_FALSE(map.CanPass(19, 4, 0, 0));
  EXPECT_TRUE(map.IsPassable(19, 4));
  EXPECT_TRUE(map.CanPass(18, 4, 0, 0));
  EXPECT_FALSE(map.CanPass(4, 15, 0, 0));  // foot row 16 of 16
  EXPECT_TRUE(map.IsPassable(4, 15));
  EXPECT_FALSE(map.IsPassable(20, 4));
  map.loopX = map.loopY = 1;
  EXPECT_TRUE(map.CanPass(19, 15, 0, 0));
  EXPECT_TRUE(map.IsPassable(-1, -1));
}

TEST_F(MapQueryTest, CountersAndTags) {
  map.tileFlags[33] = 0x80;
  map.tileTags[33] = 4;
  map.tileTags[34] = 9;
  SetCell(1, 3, 3, 1);  // half tiles (6..7, 6..7)
  EXPECT_TRUE(map.IsCounterAt(8, 5));  // (x - 1, y + 1) reaches it
  EXPECT_FALSE(map.IsCounterAt(9, 5));
  SetOption(8, 1);
  EXPECT_FALSE(map.IsCounterAt(8, 5));
  EXPECT_TRUE(map.IsCounterAt(7, 7));
  SetOption(8, 0);
  // Tags: the larger of the two foot half tiles, from the highest layer that has one.
  SetCell(1, 4, 3, 2);
  EXPECT_EQ(map.TileTagAt(7, 6), 9);
  EXPECT_EQ(map.TileTagAt(6, 6), 4);
  EXPECT_EQ(map.TileTagAt(6, 8), 0);
  // The foot row is y + 1: a character whose grid row is odd has its head in one tile row and
  // its feet in the next, and only the feet count (half tile 9 lies in the tile tagged 9, half
  // tile 10 in an untagged one).
  EXPECT_EQ(map.TileTagAt(9, 5), 9);
  EXPECT_EQ(map.TileTagAt(9, 7), 0);
  map.mapId = -1;
  EXPECT_EQ(map.TileTagAt(7, 6), 0);
  EXPECT_FALSE(map.IsCounterAt(7, 7));
}

// The six half tiles around a counter query reach one column left and right and one row down.
// Past the edge of an axis that does not loop there is no tile: the counter on the opposite edge
// is not found there; on an axis that loops it is the neighbour and is found. A counter on the
// edge itself is found either way. The map is 10 x 8 tiles, 20 x 16 half tiles.
TEST_F(MapQueryTest, ACounterQueryReachesPastAnEdgeOnlyOnAnAxisThatLoops) {
  map.tileFlags[33] = 0x80;
  struct Case {
    const char* what;
    int32_t tile_x, tile_y;  // the counter tile (layer 0)
    int32_t x, y;            // the query
    bool whole_tiles;
    bool none, across, down, both;  // the answer for each looping
  } cases[] = {
      {"left of column 0: the last column", 9, 3, 0, 6, false, false, true, false, true},
      {"right of column 19: column 0", 0, 3, 19, 6, false, false, true, false, true},
      {"below row 15: row 0", 3, 0, 6, 15, false, false, false, true, true},
      {"left and below the corner: the opposite corner", 9, 0, 0, 15, false, false, false, false, true},
      {"on the last column itself", 9, 3, 19, 6, false, true, true, true, true},
      {"on the last row itself", 3, 7, 6, 15, false, true, true, true, true},
      {"whole tiles, column -2: the last column", 9, 3, -2, 6, true, false, true, false, true},
      {"whole tiles, column 20: column 0", 0, 3, 20, 6, true, false, true, false, true},
      {"whole tiles, row -2: the last row", 3, 7, 6, -2, true, false, false, true, true},
      {"whole tiles, row 16: row 0", 3, 0, 6, 16, true, false, false, true, true},
      {"whole tiles, on the last column", 9, 3, 19, 6, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SetOption(8, c.whole_tiles ? 1 : 0);
    SetCell(0, c.tile_x, c.tile_y, 1);
    const bool expected[4] = {c.none, c.across, c.down, c.both};
    for (uint8_t looping = 0; looping < 4; ++looping) {
      map.loopX = (looping & 1) != 0;
      map.loopY = (looping & 2) != 0;
      EXPECT_EQ(map.IsCounterAt(c.x, c.y), expected[looping]) << c.what << ", looping " << int{looping};
    }
    SetCell(0, c.tile_x, c.tile_y, 0);
  }
  SetOption(8, 0);
}

TEST_F(MapQueryTest, ScrollStepsFromSpeedAndDistance) {
  struct Case {
    int32_t dx, dy, speed, step_x, step_y;
  } cases[] = {
      {8 * 32, 0, 4, 32, 1}, {8 * 32, 0, 0, 2, 1},     {8 * 32, 0, 7, 256, 1},  {8 * 32, 0, 9, 512, 1},
      {8 * 32, 0, 8, 8 * 32 * 64, 1}, {0, 0, 4, 1, 1}, {-300, 400, 4, 19, 25},  {8 * 32, 0, 15, 32768, 1},
      {std::numeric_limits<int32_t>::min(), 0, 8, 2000000000, 1},
  };
  for (const Case& k : cases) {
    map.StartScroll(k.dx, k.dy, k.speed);
    EXPECT_EQ(map.scrollStepX, k.step_x) << k.dx << "," << k.dy << " speed " << k.speed;
    EXPECT_EQ(map.scrollStepY, k.step_y);
  }
  map.StartScroll(-300, 400, 4);
  EXPECT_EQ(map.scrollDirX, 4);
  EXPECT_EQ(map.scrollDirY, 2);
  EXPECT_EQ(map.scrollRemainX, 300);
  // Speed 8 passes the whole distance in one frame.
  MakeMap(40, 30);
  map.scrollX = map.scrollY = 0;
  map.StartScroll(4 * 32 * 5, 0, 8);
  map.UpdateFrame();
  EXPECT_EQ(map.scrollX, 4 * 32 * 5);
  EXPECT_EQ(map.scrollRemainX, 0);
  // Left on a flat map stops at 0; on a looping map it wraps around the map's width.
  map.StartScroll(-100, 0, 5);
  map.UpdateFrame();
  map.UpdateFrame();
  EXPECT_EQ(map.scrollX, 4 * 32 * 5 - 100);
  map.scrollX = 10;
  map.loopX = 1;
  map.StartScroll(-64, 0, 5);
  map.UpdateFrame();
  EXPECT_EQ(map.scrollX, 40 * 32 * 4 - 64 + 10);
}

// The pending scroll, a row each: right and down on a flat map stop at the far edge (the map's
// size less the screen's), left and up at 0; on a looping map right adds without wrapping and
// left wraps around the map's size; the distance left drops by the whole step whatever the
// clamp. A 40 x 30 map of 32-pixel tiles on a 640 x 480 screen.
TEST_F(MapQueryTest, ThePendingScrollStopsAtTheEdgesOfAFlatMapAndWrapsOnALoopingOne) {
  MakeMap(40, 30);
  ASSERT_EQ(engine::MapState::ScreenPixelWidth(), 640);
  ASSERT_EQ(engine::MapState::ScreenPixelHeight(), 480);
  struct Case {
    const char* name;
    bool loops;
    int32_t start_x, start_y, dx, dy;
    int32_t want_x, want_y, remain_x, remain_y;
  } cases[] = {
      {"right to the far edge", false, 2540, 0, 100, 0, 2560, 0, 0, 0},
      {"down to the far edge", false, 0, 1900, 0, 100, 0, 1920, 0, 0},
      {"up to 0", false, 0, 20, 0, -100, 0, 0, 0, 0},
      {"right on a looping map", true, 5100, 0, 100, 0, 5200, 0, 0, 0},
      {"up on a looping map wraps", true, 0, 20, 0, -100, 0, 30 * 32 * 4 - 80, 0, 0},
      {"left on a flat map", false, 301, 0, -100, 0, 201, 0, 0, 0},
      // A step back that stays inside the loop ends inside it, not one loop further on.
      {"left on a looping map stays in the loop", true, 301, 0, -100, 0, 201, 0, 0, 0},
      {"up on a looping map stays in the loop", true, 0, 301, 0, -100, 0, 201, 0, 0},
      {"left on a looping map wraps", true, 37, 0, -100, 0, 40 * 32 * 4 - 63, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    map.loopX = map.loopY = k.loops ? 1 : 0;
    map.scrollX = k.start_x;
    map.scrollY = k.start_y;
    map.StartScroll(k.dx, k.dy, 8);  // the whole distance in one frame
    map.UpdateFrame();
    EXPECT_EQ(map.scrollX, k.want_x);
    EXPECT_EQ(map.scrollY, k.want_y);
    EXPECT_EQ(map.scrollRemainX, k.remain_x);
    EXPECT_EQ(map.scrollRemainY, k.remain_y);
  }
  map.loopX = map.loopY = 0;
}

// One map update zeroes the frame's step counter, refreshes the pages when asked (and clears the
// request), and updates every map event in list order.
TEST_F(MapQueryTest, TheMapUpdateResetsTheStepCounterRefreshesWhenAskedAndUpdatesEveryEvent) {
  engine::Game_Event& first = AddEvent(1, 2, 2);
  engine::Game_Event& second = AddEvent(2, 6, 2);
  for (engine::Game_Event* e : {&first, &second}) {
    e->stopTimer = 0;
    e->currentPage = 5;  // a page the rule will replace when it runs
  }
  engine::GetEventRunState().step_counter = 40;
  map.refreshRequest = 0;
  map.UpdateFrame();
  EXPECT_EQ(engine::GetEventRunState().step_counter, 0);
  EXPECT_EQ(first.currentPage, 5);  // no request: no refresh
  EXPECT_EQ(first.stopTimer, 1);    // each event's motion ran once
  EXPECT_EQ(second.stopTimer, 1);
  map.refreshRequest = 1;
  map.UpdateFrame();
  EXPECT_EQ(map.refreshRequest, 0);
  EXPECT_EQ(first.currentPage, 0);
  EXPECT_EQ(second.currentPage, 0);
}

// A page refresh also lets each parallel common event of the map take or drop its interpreter
// by its start rule (a number outside the list never runs: its interpreter goes); with no map
// loaded nothing is refreshed and the request is still cleared.
TEST_F(MapQueryTest, APageRefreshUpdatesTheParallelCommonEventsAndNothingWithoutAMap) {
  engine::Game_Event& event = AddEvent(1, 2, 2);
  struct Row {
    const char* name;
    int32_t map_id;
    int32_t page_after;
    size_t interpreters_after;
  };
  const Row rows[] = {
      {"a loaded map", 1, 0, 0},
      {"no map", -1, 5, 1},
      {"map 0", 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    map.mapId = row.map_id;
    event.currentPage = 5;
    engine::ParallelCommonEvent entry;
    entry.number = -1;
    entry.interpreter.push_back(std::make_shared<engine::EventInterpreter>());
    map.parallelCommonEvents.assign(1, entry);
    map.refreshRequest = 1;
    map.RefreshEventPages();
    EXPECT_EQ(map.refreshRequest, 0);
    EXPECT_EQ(event.currentPage, row.page_after);
    EXPECT_EQ(map.parallelCommonEvents.front().interpreter.size(), row.interpreters_after);
  }
  map.parallelCommonEvents.clear();
  map.mapId = 1;
}

TEST_F(MapQueryTest, ShakeStepsInSixtyFourBitsAndEndsAtZero) {
  // speed x power x 64 = 2^36 in one step.
  map.shakePowerX = 1 << 15;
  map.shakeSpeedX = 1 << 15;
  map.shakeFramesX = 5;
  map.shakeSignX = 1;
  map.UpdateShake();
  const int64_t delta = (int64_t{1} << 36) / 10;
  EXPECT_EQ(map.shakeValueX, std::numeric_limits<int32_t>::max());
  EXPECT_LT(delta, int64_t{1} << 36);
  EXPECT_EQ(map.shakeSignX, -1);
  EXPECT_EQ(map.shakeFramesX, 4);

  // A small shake: the value moves by speed x power x 64 / 10 and ends at zero.
  map.shakePowerX = 2;
  map.shakeSpeedX = 4;
  map.shakeValueX = 0;
  map.shakeSignX = 1;
  map.shakeFramesX = 2;
  map.UpdateShake();
  EXPECT_EQ(map.shakeValueX, 51);
  map.UpdateShake();  // frames 1: runs on while the value keeps its side
  EXPECT_EQ(map.shakeValueX, 102);
  for (int i = 0; i < 100 && map.shakeValueX != 0; ++i) map.UpdateShake();
  EXPECT_EQ(map.shakeValueX, 0);
  // Frames of 100,000 never run out.
  map.shakeFramesY = 100000;
  map.shakePowerY = map.shakeSpeedY = 1;
  map.shakeSignY = 1;
  for (int i = 0; i < 500; ++i) map.UpdateShake();
  EXPECT_EQ(map.shakeFramesY, 100000);
}

// The shake turns back only once its value is past power x 128 on either side: at exactly 256
// (power 2) it goes on outward for one more step.
TEST_F(MapQueryTest, TheShakeTurnsBackOnlyPastPowerTimes128) {
  const std::vector<int32_t> expected = {128, 256, 384, 256, 128, 0, -128, -256, -384, -256};
  struct Axis {
    const char* name;
    int32_t &power, &speed, &frames, &sign, &value;
  };
  const Axis axes[] = {
      {"x", map.shakePowerX, map.shakeSpeedX, map.shakeFramesX, map.shakeSignX, map.shakeValueX},
      {"y", map.shakePowerY, map.shakeSpeedY, map.shakeFramesY, map.shakeSignY, map.shakeValueY},
  };
  for (const Axis& axis : axes) {
    axis.power = 2;
    axis.speed = 10;  // 10 x 2 x 64 / 10 = 128 a step
    axis.frames = 20;
    axis.sign = 1;
    axis.value = 0;
    std::vector<int32_t> seen;
    for (size_t i = 0; i < expected.size(); ++i) {
      map.UpdateShake();
      seen.push_back(axis.value);
    }
    EXPECT_EQ(seen, expected) << axis.name;
    axis.frames = 0;
    axis.value = 0;
  }
}

// The shake moves by speed x power x 64 / s / 10 an update, s being the frame step (60 over the
// frame rate), each division cut toward zero: power 2 and speed 4 give 512 / s / 10.
TEST_F(MapQueryTest, TheShakeStepTakesTheFrameStep) {
  struct Row {
    const char* name;
    uint8_t frame_rate;
    int32_t first, second;
  };
  const Row rows[] = {
      {"60 a second, step 1", 60, 51, 102},
      {"30 a second, step 2", 30, 25, 50},
      {"20 a second, step 3", 20, 17, 34},
      {"7 a second, step 8", 7, 6, 12},
  };
  const uint8_t rate_before = static_cast<uint8_t>(engine::map_facts::Option(4));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetOption(4, row.frame_rate);
    map.shakePowerY = 2;
    map.shakeSpeedY = 4;
    map.shakeSignY = 1;
    map.shakeValueY = 0;
    map.shakeFramesY = 9;
    map.UpdateShake();
    EXPECT_EQ(map.shakeValueY, row.first);
    map.UpdateShake();
    EXPECT_EQ(map.shakeValueY, row.second);
    map.shakeFramesY = 0;
    map.shakeValueY = 0;
  }
  SetOption(4, rate_before);
}

// A zoom of three updates moves its centre on both axes and its zoom by (target - start) x left
// / duration, cut toward zero, and ends on the targets; the shake offsets of both axes follow
// the shake values times the tile size over 2048, also cut toward zero (-46.875 gives -46).
TEST_F(MapQueryTest, TheZoomMovesBothCentresAndTheShakeOffsetsCutTowardZero) {
  const uint8_t tile_before = static_cast<uint8_t>(engine::map_facts::Option(0));
  SetOption(0, 32);
  map.zoomStartX = 10;
  map.zoomStartY = 20;
  map.zoomTargetX = 110;
  map.zoomTargetY = -80;
  map.zoomStart = 100;
  map.zoomTarget = 300;
  map.zoomDuration = map.zoomRemaining = 3;
  map.shakeSpeedX = map.shakeSpeedY = 0;  // the values hold still
  map.shakeFramesX = map.shakeFramesY = 0;
  map.shakeValueX = 3001;
  map.shakeValueY = -3000;
  struct Step {
    int32_t x, y, zoom;
  };
  const Step steps[] = {{44, -14, 167}, {77, -47, 234}, {110, -80, 300}};
  for (const Step& step : steps) {
    map.UpdateFrame();
    EXPECT_EQ(map.zoomCentreX, step.x);
    EXPECT_EQ(map.zoomCentreY, step.y);
    EXPECT_EQ(map.zoom, step.zoom);
  }
  EXPECT_EQ(map.zoomStart, 300);
  EXPECT_EQ(map.shakeOffsetX, 46);
  EXPECT_EQ(map.shakeOffsetY, -46);
  SetOption(0, tile_before);
}

TEST_F(MapQueryTest, FrameWorkZoomAndCounter) {
  map.zoomTarget = 200;
  map.zoomStart = 100;
  map.zoomDuration = 4;
  map.zoomRemaining = 4;
  map.UpdateFrame();
  EXPECT_EQ(map.zoom, 125);
  map.UpdateFrame();
  map.UpdateFrame();
  map.UpdateFrame();
  EXPECT_EQ(map.zoom, 200);
  EXPECT_EQ(map.zoomStart, 200);
  // Frames left with no duration: finished at once.
  map.zoomTarget = 50;
  map.zoomDuration = 0;
  map.zoomRemaining = 3;
  map.zoomTargetX = 7;
  map.UpdateFrame();
  EXPECT_EQ(map.zoom, 50);
  EXPECT_EQ(map.zoomCentreX, 7);

  map.frameCounter = 2399999;
  map.UpdateFrame();
  EXPECT_EQ(map.frameCounter, 0);
  // The shake offset follows the tile-size byte read as a signed byte.
  map.shakeValueX = 4096;
  map.shakeFramesX = 0;
  map.shakePowerX = 100;
  map.UpdateFrame();
  EXPECT_EQ(map.shakeOffsetX, 32 * map.shakeValueX / 2048);
}

}  // namespace

namespace {

// The string operation's questions of the map: names and ids of map events (the last of the
// list wins for a shared id), the tile set's images, and the graphic of an entry of the event
// list (an image with its overlays, or a tile).
TEST_F(MapQueryTest, TheStringOperationsQuestions) {
  engine::MapStateQueries queries(map);
  for (const auto& [id, name] : std::vector<std::pair<int32_t, std::string>>{{3, "Door"}, {5, "Chest"}, {3, "Gate"}}) {
    engine::MapEventData record;
    record.id = id;
    record.name = name;
    map.mapData.events.push_back(record);
    map.eventNameIndex[name] = id;
  }
  int32_t id = -1;
  EXPECT_TRUE(queries.MapEventIdByName("Chest", &id));
  EXPECT_EQ(id, 5);
  EXPECT_FALSE(queries.MapEventIdByName("chest", &id));
  std::string text;
  EXPECT_TRUE(queries.MapEventNameById(3, &text));
  EXPECT_EQ(text, "Gate");
  EXPECT_FALSE(queries.MapEventNameById(4, &text));

  map.tileSet.file_names.assign(32, std::string());
  map.tileSet.file_names[0] = "MapChip/base.png";
  map.tileSet.file_names[31] = "MapChip/water.png";
  EXPECT_TRUE(queries.TileSetFileName(0, &text));
  EXPECT_EQ(text, "MapChip/base.png");
  EXPECT_TRUE(queries.TileSetFileName(31, &text));
  EXPECT_EQ(text, "MapChip/water.png");
  EXPECT_FALSE(queries.TileSetFileName(32, &text));
  EXPECT_FALSE(queries.TileSetFileName(-1, &text));

  engine::Game_Event& person = AddEvent(0, 2, 2, "chara.png");
  person.SetTextSlot("hat.png", 1);
  person.SetTextSlot("cape.png", 2);
  engine::Game_Event& tile = AddEvent(1, 4, 4);
  tile.tileGraphic = 7;
  EXPECT_TRUE(queries.MapEventGraphicByIndex(0, &text));
  EXPECT_EQ(text, "chara.png\nhat.png\ncape.png");
  EXPECT_TRUE(queries.MapEventGraphicByIndex(1, &text));
  EXPECT_EQ(text, "<TILE>39");
  EXPECT_FALSE(queries.MapEventGraphicByIndex(2, &text));
}

// The same questions asked in play, by the string operation's file read (code 122, operation
// 0x500) of a text that begins with a question's name: each name reaches its own question of the
// map of play, and an answer the map does not have reads "<<NotFound>>".
TEST_F(MapQueryTest, TheStringOperationsQuestionsReachTheMapOfPlay) {
  for (const auto& [id, name] : std::vector<std::pair<int32_t, std::string>>{{3, "Door"}, {5, "Chest"}, {3, "Gate"}}) {
    engine::MapEventData record;
    record.id = id;
    record.name = name;
    map.mapData.events.push_back(record);
    map.eventNameIndex[name] = id;
  }
  map.tileSet.file_names.assign(32, std::string());
  map.tileSet.file_names[0] = "MapChip/base.png";
  map.tileSet.file_names[31] = "MapChip/water.png";
  engine::Game_Event& person = AddEvent(0, 2, 2, "chara.png");
  person.SetTextSlot("hat.png", 1);
  engine::Game_Event& tile = AddEvent(1, 4, 4);
  tile.tileGraphic = 7;
  std::vector<std::string>& texts = engine::GetVariableStore().stringVariables;
  const std::vector<std::string> texts_before = texts;
  texts.assign(3, std::string());
  engine::GetSceneState().scene_index = 1;  // the game scene runs
  const std::pair<const char*, const char*> cases[] = {
      {"<<GET_MAPEVENT_ID_FROM_NAME>>Chest", "5"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>chest", "<<NotFound>>"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>3", "Gate"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>4", "<<NotFound>>"},
      {"<<GET_TILE_FILENAME>>31", "MapChip/water.png"},
      {"<<GET_TILE_FILENAME>>0", "MapChip/base.png"},
      {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
      {"<<GET_MAPEV_FILENAME>>0", "chara.png\nhat.png"},
      {"<<GET_MAPEV_FILENAME>>1", "<TILE>39"},
      {"<<GET_MAPEV_FILENAME>>2", "<<NotFound>>"},
  };
  for (const auto& [question, answer] : cases) {
    engine::EventCommand read({122, 3000001, 0x500});
    read.strings = {question};
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy({read, engine::EventCommand({engine::kEndOfList})}, -1, -1);
    engine::GetEventRunState().step_counter = 0;
    texts[1] = "before";
    interpreter->RunFrame();
    EXPECT_EQ(texts[1], answer) << question;
  }
  texts = texts_before;
  engine::GetSceneState() = engine::SceneState();
}

// The variable operation+'s questions about characters and the transfer, answered by the map of
// play itself: the pending transfer's map from the scene record, "moving" (the player: in any of
// its last three frames), the pattern as the sheet form shows it, and the sprite of the map
// view that drew last (none before one has drawn). The page records hold no whole-cell switch
// and "Game.dat" no tile-numbering switch.
TEST_F(MapQueryTest, CharacterAndTransferQuestions) {
  engine::MapStateQueries queries(map);
  engine::SceneState& scene = engine::GetSceneState();
  scene.transfer_request = {0, 7, 2, 2};
  EXPECT_EQ(queries.PendingTransferMap(), -1);
  scene.transfer_request[0] = 1;
  EXPECT_EQ(queries.PendingTransferMap(), 7);

  player.moving = 0;
  player.movingBefore = 0;
  player.movingEarlier = 1;  // it moved two frames ago
  EXPECT_TRUE(queries.MovingForQuery(-2));
  player.movingEarlier = 0;
  EXPECT_FALSE(queries.MovingForQuery(-2));
  EXPECT_FALSE(queries.MovingForQuery(99));

  SetOption(7, 5);  // five patterns per direction
  engine::Game_Event& event = AddEvent(4, 2, 2);
  event.pattern = 2;
  struct Case {
    int16_t form;
    bool moved;
    int32_t pattern;
  } cases[] = {{0, false, 2}, {0, true, 2},  {1, false, 0}, {1, true, 3},
               {2, false, 2}, {2, true, 7},  {-1, true, 0}, {3, true, 0}};
  for (const Case& c : cases) {
    event.sheetForm = c.form;
    event.movingBefore = c.moved ? 1 : 0;
    EXPECT_EQ(queries.DisplayPattern(4), c.pattern) << c.form << " " << c.moved;
  }
  EXPECT_EQ(queries.DisplayPattern(99), 0);

  int32_t cells_per_row = -1, cell = -1;
  EXPECT_FALSE(queries.Sprite(4, &cells_per_row, &cell));
  EXPECT_FALSE(queries.WholeCell(4));
  EXPECT_FALSE(queries.ExtendedTileNumbers());
  EXPECT_EQ(queries.AutoTileQuarter(0, 200000, 0, 0, 0, false), -1);  // no tile view has drawn
}

// A character graphic stored through a string variable asks every sprite to reload its images.
TEST_F(MapQueryTest, TheVariableWorldReloadsTheSprites) {
  engine::SpriteReloadSwitch() = false;
  engine::MapVariableWorld(map).ReloadAllSprites();
  EXPECT_TRUE(engine::SpriteReloadSwitch());
  engine::SpriteReloadSwitch() = false;
}

}  // namespace
