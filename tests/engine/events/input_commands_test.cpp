// Variable operation+ over fakes of the map world, the sound manager and the pictures, and the
// marks and switches that the virtual input and the input enable leave in the input record.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/data_services.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/map_queries.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/input_state.h"
#include "engine/shell/system_state.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "tests/support/media_fakes.h"

namespace {

using testsupport::CommandListBuilder;
constexpr int32_t kPlusVar = 2000000;

// A map of W x H tiles whose tiles, tags and flags the test sets.
struct FakeMapQueries : engine::MapQueries {
  int32_t Width() override { return width; }
  int32_t Height() override { return height; }
  int32_t TileSetNumber() override { return 4; }
  bool LoopsHorizontally() override { return loop_x; }
  bool LoopsVertically() override { return loop_y; }
  int32_t PendingTransferMap() override { return pending_transfer; }
  // The screen position a test gives a character, plus 1 when asked with looping on.
  int32_t ScreenX(int32_t character, bool looping) override { return screen[character].first + (looping ? 1 : 0); }
  int32_t ScreenY(int32_t character, bool looping) override { return screen[character].second + (looping ? 1 : 0); }
  int32_t PixelX(int32_t character) override { return pixel[character].first; }
  int32_t PixelY(int32_t character) override { return pixel[character].second; }
  int32_t DisplayPattern(int32_t character) override { return 30 + character; }
  bool MovingForQuery(int32_t character) override { return moving.count(character) != 0; }
  bool Sprite(int32_t character, int32_t* cells_per_row, int32_t* cell) override {
    const auto found = sprites.find(character);
    if (found == sprites.end()) return false;
    *cells_per_row = found->second.first;
    *cell = found->second.second;
    return true;
  }
  bool WholeCell(int32_t character) override { return whole_cell.count(character) != 0; }
  int32_t TileAt(int32_t layer, int32_t x, int32_t y) override {
    const auto found = tiles.find({layer, x, y});
    return found == tiles.end() ? 0 : found->second;
  }
  // A tag that tells the position it was read at, with a bit above the low eight.
  int32_t TileTagAt(int32_t x, int32_t y) override { return 0x100 | (x * 16 + y); }
  int32_t TagOf(int32_t tile) override { return tile % 7; }
  int32_t FlagsOf(int32_t tile) override { return tile < 100 ? flags[tile] : -1; }
  bool IsPassable(int32_t x, int32_t y) override { return blocked.count({x, y}) == 0; }
  bool CanPass(int32_t x, int32_t y, int32_t direction) override {
    return direction == 0 && blocked.count({x, y}) == 0;
  }
  bool FreeOfBlockingEvents(int32_t, int32_t, bool) override { return false; }
  // A quarter that tells what it was asked for: the quarter, the tile, the layer and the switch.
  int32_t AutoTileQuarter(int32_t quarter, int32_t tile, int32_t x, int32_t y, int32_t layer, bool half) override {
    quarter_positions.push_back({x, y});
    return quarter * 10000 + tile * 100 + layer * 10 + (half ? 1 : 0);
  }
  bool ExtendedTileNumbers() override { return extended_tiles; }
  bool MapEventIdByName(const std::string&, int32_t*) override { return false; }
  bool MapEventNameById(int32_t, std::string*) override { return false; }
  bool TileSetFileName(int32_t, std::string*) override { return false; }
  bool MapEventGraphicByIndex(int32_t, std::string*) override { return false; }

  int32_t width = 20, height = 15, pending_transfer = -1;
  bool extended_tiles = false;  // the tile-numbering switch of the game data
  bool loop_x = false, loop_y = false;
  std::map<int32_t, std::pair<int32_t, int32_t>> screen;
  std::set<int32_t> moving;
  std::set<int32_t> whole_cell;  // events whose page asks for the whole cell
  std::map<int32_t, std::pair<int32_t, int32_t>> sprites;  // cells per row, cell
  std::set<std::pair<int32_t, int32_t>> blocked;
  std::vector<std::pair<int32_t, int32_t>> quarter_positions;
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> tiles;
  std::map<int32_t, int32_t> flags;
  std::map<int32_t, std::pair<int32_t, int32_t>> pixel;
};

struct FakeEventCharacters : engine::VariableWorld {
  int32_t CurrentMapId() override { return 3; }
  engine::VariableCharacter* MapEvent(int32_t id) override {
    const auto found = events.find(id);
    return found == events.end() ? nullptr : &found->second;
  }
  engine::VariableCharacter* PartyMember(int32_t k) override { return k == 0 ? &player : nullptr; }
  int32_t FollowerCount() override { return 0; }
  void StoreShadowNumber(int32_t, int32_t) override {}
  void ReloadAllSprites() override {}
  int32_t GetSystemValue(int32_t) override { return 0; }
  void SetSystemValue(int32_t, int32_t) override {}
  std::string GetSystemString(int32_t) override { return std::string(); }
  void SetSystemString(int32_t, std::string_view) override {}

  std::map<int32_t, events_test_support::FakeCharacter> events;
  events_test_support::FakeCharacter player;
};

class InputCommandTest : public events_test_support::InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    neighbours.map = &map;
    neighbours.sound = &sound;
    neighbours.pictures = &pictures;
    saved_world = engine::Services().variable_world;
    engine::Services().variable_world = &characters;
    engine::BasicData& data = engine::GetBasicData();
    if (data.options.size() < 20) data.options.resize(20);
    if (data.numbers.size() < 18) data.numbers.resize(18);
    data.numbers[15] = 229;
    engine::ResetInputState();
  }
  void TearDown() override {
    engine::Services().variable_world = saved_world;
    InterpreterTest::TearDown();
  }
  void Run(const CommandListBuilder& list) {
    auto main = engine::EventInterpreter::Make(true);
    main->StartOwnCopy(Read(list.Build()), -1, -1);
    Frames(*main, 1);
  }
  // One variable operation+ into normal variable 0.
  int32_t Plus(int32_t word, int32_t a, int32_t b, int32_t before = 0) {
    engine::GetVariableStore().SetNumber(kPlusVar, before);
    CommandListBuilder list;
    list.Command(124, {kPlusVar, word, a, b});
    Run(list);
    return V(0);
  }

  FakeMapQueries map;
  FakeEventCharacters characters;
  testsupport::RecordingSound sound;
  testsupport::RecordingPictures pictures;
  engine::VariableWorld* saved_world = nullptr;
};

struct OperatorCase {
  const char* name;
  int32_t word;  // with the source bits of a picture read of a missing picture: s = -1 ...
  int32_t before, after;
};

// The operators over a system source: item 15 reads the map width (20), item 0 the map id 3.
TEST_F(InputCommandTest, OperatorsTable) {
  const int32_t width = 0x3000;  // system source; argument 3 = 15
  const std::vector<OperatorCase> cases = {
      {"assign", width | 0x000, 7, 20},
      {"add clamps", width | 0x100, 1999999999, 2000000000},
      {"add narrow", width | 0x101, 1999999999, 999999},
      {"subtract clamps", width | 0x200, -1999999990, -2000000000},
      {"multiply clamps", width | 0x300, 1500000000, 2000000000},
      {"multiply negative", width | 0x300, -1500000000, -2000000000},
      {"divide", width | 0x400, 45, 2},
      {"remainder", width | 0x500, 45, 5},
      {"larger", width | 0x600, 45, 45},
      {"smaller", width | 0x700, 45, 20},
      {"absolute", width | 0x800, 45, 20},
      {"operator 9 stores nothing", width | 0x900, 45, 45},
  };
  for (const OperatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Plus(c.word, 15, 0, c.before), c.after);
  }
  // A zero source divides by 1: divide keeps cur, remainder gives 0 (item 26: no events).
  EXPECT_EQ(Plus(0x3400, 26, 0, 77), 77);
  EXPECT_EQ(Plus(0x3500, 26, 0, 77), 0);
  // The absolute value of a negative source: a missing picture's position reads -1.
  EXPECT_EQ(Plus(0x4800, 6, 0, 77), 1);
  // A source other than 1 to 4 stores nothing.
  EXPECT_EQ(Plus(0x5000, 15, 0, 11), 11);
  EXPECT_EQ(Plus(0x0000, 15, 0, 11), 11);
}

TEST_F(InputCommandTest, IndirectTargetNamesANormalVariable) {
  engine::GetVariableStore().SetNumber(kPlusVar + 12, 5);
  engine::GetVariableStore().SetNumber(kPlusVar + 1, 12);
  CommandListBuilder list;
  list.Command(124, {kPlusVar + 1, 0x3110, 15, 0});  // var[var1] += width
  Run(list);
  EXPECT_EQ(V(12), 25);
  EXPECT_EQ(V(1), 12);
}

// The value read from the target names the place: below 1,000,000 the normal variable of that
// index (which reaches the spare sets from 100,000 on), from 1,000,000 on the id itself.
TEST_F(InputCommandTest, IndirectTargetsBelowAMillionAreNormalVariablesAndOthersTheirOwnId) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.variableSets[9].assign(100000, 0);
  const struct {
    const char* name;
    int32_t named, place;
  } cases[] = {
      {"spare set 1, entry 3", 100003, 2100003},
      {"last entry of spare set 9", 999999, 2999999},
      {"self variable 0 of map event 0", 1000000, 1000000},
      {"normal variable 7 by its own id", 2000007, 2000007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.SetNumber(c.place, 5);
    store.SetNumber(kPlusVar + 1, c.named);
    CommandListBuilder list;
    list.Command(124, {kPlusVar + 1, 0x3110, 15, 0});  // var[var1] += width (20)
    Run(list);
    EXPECT_EQ(store.GetNumber(c.place), 25);
    EXPECT_EQ(V(1), c.named);
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(InputCommandTest, CharacterPropertiesWrapAndMissingCharactersReadMinusOne) {
  characters.events[4].grid_x = -1;
  characters.events[4].grid_y = 31;
  characters.events[4].extras = {9, 8, 7};
  world.events[4].page = 1;
  world.events[4].trigger = 2;
  EXPECT_EQ(Plus(0x1000, 4, 0), 0);   // (20 + (-1 / 2)) mod 20
  EXPECT_EQ(Plus(0x1000, 4, 1), 0);   // (15 + 15) mod 15
  EXPECT_EQ(Plus(0x1000, 4, 2), 39);  // (-1 + 40) mod 40
  EXPECT_EQ(Plus(0x1000, 4, 8), 9);
  EXPECT_EQ(Plus(0x1000, 4, 12), 2);
  EXPECT_EQ(Plus(0x1000, 4, 13), 2);
  EXPECT_EQ(Plus(0x1000, 4, 14), 8);
  EXPECT_EQ(Plus(0x1000, 4, 15), 7);
  EXPECT_EQ(Plus(0x1000, 4, 10), 4);
  EXPECT_EQ(Plus(0x1000, 4, 99), 0);
  EXPECT_EQ(Plus(0x1000, 5, 0, 3), -1);  // no such event
  characters.events[6].extras.clear();
  EXPECT_EQ(Plus(0x1000, 6, 8), -1);     // no setting bytes at all
  EXPECT_EQ(Plus(0x1000, -2, 14), 0);    // map-event properties read 0 for the player
  // A map 0 tiles wide or high gives -1 instead of dividing by 0.
  map.width = 0;
  map.height = 0;
  for (int32_t property = 0; property < 4; ++property) {
    SCOPED_TRACE(property);
    EXPECT_EQ(Plus(0x1000, 4, property), -1);
  }
  EXPECT_EQ(Plus(0x1000, 4, 11), 0);
}

// Every character property by its name: map event 4 on a map of 20 x 15 tiles, standing on
// half tile (7, 9), with a page, a sprite and display shifts; event 5 without a page or a sprite,
// drawn off the screen; the player.
TEST_F(InputCommandTest, EveryCharacterPropertyByItsName) {
  engine::GetBasicData().numbers[16] = 640;  // the screen, 640 x 480
  engine::GetBasicData().numbers[17] = 480;
  events_test_support::FakeCharacter& event = characters.events[4];
  event.grid_x = 7;
  event.grid_y = 9;
  event.height = 12;
  event.direction = 6;
  event.extras = {9, 8, 7};
  event.shift_x = 11;
  event.shift_y = 13;
  world.events[4].page = 1;
  world.events[4].trigger = 2;
  map.screen[4] = {100, 200};
  map.loop_x = true;  // the horizontal screen position is asked with looping on, the vertical off
  map.moving.insert(4);
  map.sprites[4] = {3, 5};
  characters.events[5].extras = {1};
  world.events[5].page = -1;
  world.events[5].trigger = 3;
  map.screen[5] = {-100, 50};
  characters.player.grid_x = 4;
  characters.player.extras = {6, 5, 4};
  map.screen[-2] = {300, 60};
  map.sprites[-2] = {1, 2};
  struct Row {
    const char* property;
    int32_t number;
    int32_t event4, event5, player;
  };
  const int32_t tag = (7 * 16 + 9) & 0xFF;
  const Row rows[] = {
      {"x in tiles", 0, 3, 0, 2},
      {"y in tiles", 1, 4, 0, 0},
      {"x in half tiles", 2, 7, 0, 4},
      {"y in half tiles", 3, 9, 0, 0},
      {"height", 4, 12, 0, 0},
      {"direction", 5, 6, 2, 2},
      {"screen x with the map's horizontal looping", 6, 101, -99, 301},
      {"screen y with the map's vertical looping", 7, 200, 50, 60},
      {"first setting byte", 8, 9, 1, 6},
      {"tile tag under it", 9, tag, 0, (4 * 16 + 0) & 0xFF},
      {"character id", 10, 4, 5, -2},
      {"on screen", 11, 1, 0, 1},
      {"page + 1", 12, 2, 0, 0},
      {"trigger of the page", 13, 2, 3, 0},
      {"extra byte 1", 14, 8, 0, 0},
      {"extra byte 2", 15, 7, 0, 0},
      {"pattern", 16, 34, 0, 28},
      {"moving", 17, 1, 0, 0},
      {"cells per row", 18, 3, 0, 1},
      {"one cell per row or four", 19, 4, 0, 1},
      {"cell shown", 20, 5, 0, 2},
      {"display shift x", 21, 11, 0, 0},
      {"display shift y", 22, 13, 0, 0},
      {"any other", 23, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.property);
    EXPECT_EQ(Plus(0x1000, 4, row.number), row.event4);
    EXPECT_EQ(Plus(0x1000, 5, row.number), row.event5);
    EXPECT_EQ(Plus(0x1000, -2, row.number), row.player);
  }
  // From editor version 230 a map event without a page has the trigger -1.
  engine::GetBasicData().numbers[15] = 230;
  EXPECT_EQ(Plus(0x1000, 5, 13), -1);
  engine::GetBasicData().numbers[16] = engine::GetBasicData().numbers[17] = 0;
}

// A character is on the screen while its looping screen position (taken modulo the map's size in
// pixels) lies within one tile around the 640 x 480 screen, and two tiles below it: rows at each
// edge, on a map of 40 x 30 tiles of 32 pixels, so that no edge wraps.
TEST_F(InputCommandTest, OnScreenReachesOneTileAroundTheScreenAndTwoBelowIt) {
  engine::GetBasicData().numbers[16] = 640;
  engine::GetBasicData().numbers[17] = 480;
  map.width = 40;
  map.height = 30;
  characters.events[4].grid_x = 2;
  struct Row {
    const char* edge;
    int32_t x, y;  // as the character is drawn (the fake adds 1 for the looping question)
    int32_t on_screen;
  };
  const Row rows[] = {
      {"left, inside", -31, 101, 1},   {"left, outside", -32, 101, 0},  {"right, inside", 671, 101, 1},
      {"right, outside", 672, 101, 0}, {"top, inside", 101, -31, 1},    {"top, outside", 101, -32, 0},
      {"bottom, inside", 101, 543, 1}, {"bottom, outside", 101, 544, 0}, {"wrapped by the map", 1281, 961, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.edge);
    map.screen[4] = {row.x - 1, row.y - 1};
    EXPECT_EQ(Plus(0x1000, 4, 11), row.on_screen);
  }
  engine::GetBasicData().numbers[16] = engine::GetBasicData().numbers[17] = 0;
}

// Every position query by its name at tile (3, 4) (half tile (6, 8)) or half tile (7, 9).
TEST_F(InputCommandTest, EveryPositionQueryByItsName) {
  map.tiles[{0, 6, 8}] = 2;
  map.tiles[{1, 6, 8}] = 40;
  map.tiles[{0, 7, 9}] = 12;
  map.tiles[{2, 7, 9}] = 5;
  map.tiles[{1, 6, 9}] = 10;
  map.tiles[{1, 7, 9}] = 20;
  map.flags[12] = 0x100 | 0x200 | 0x80;
  map.blocked = {{6, 7}, {8, 9}};
  struct Row {
    const char* query;
    int32_t number;
    int32_t in_tiles;  // at tile (3, 4)
    int32_t in_halves;  // at half tile (7, 9)
  };
  const Row rows[] = {
      {"tile tag", 0, 6 * 16 + 8, 7 * 16 + 9},
      {"passability", 2, 0, 0},
      {"tile number of the top layer that has one", 4, 24, 5},
      {"tile number of layer 0", 5, 2, 12},
      {"tile number of layer 1", 6, 24, -1},
      {"tile number of layer 2", 7, 0, 5},
      {"tag of layer 0", 8, 12 % 7, 12 % 7},
      {"tag of layer 1", 9, std::max(20 % 7, 10 % 7), 20 % 7},
      {"tag of layer 2", 10, 5, 5},
      {"auto-tile quarter 0", 11, 0 * 10000 + 2 * 100 + 0 * 10, 0 * 10000 + 5 * 100 + 2 * 10 + 1},
      {"auto-tile quarter 3", 14, 3 * 10000 + 2 * 100, 3 * 10000 + 5 * 100 + 2 * 10 + 1},
      {"auto-tile quarter 5, adjusted", 16, 5 * 10000 + 2 * 100 - 16, 5 * 10000 + 5 * 100 + 2 * 10 + 1 - 16},
      {"flags of layer 0 repacked", 17, 0, 2 | 4 | 16},
      {"flags of layer 1 repacked", 18, 0, 0},
      {"any other", 20, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(Plus(0x2000 | (row.number << 16), 3, 4), row.in_tiles);
    EXPECT_EQ(Plus(0x2020 | (row.number << 16), 7, 9), row.in_halves);
  }
  // The quarters look at the position in half tiles.
  EXPECT_EQ(map.quarter_positions.front(), (std::pair<int32_t, int32_t>{6, 8}));
  // Passability in tiles needs (2x, 2y) and, in mode 1, the half tile above; other modes read
  // blocked; in half tiles the half tile itself.
  engine::GetBasicData().options[9] = 1;
  EXPECT_EQ(Plus(0x22000, 3, 4), 1);
  engine::GetBasicData().options[9] = 2;
  EXPECT_EQ(Plus(0x22000, 3, 4), 1);
  engine::GetBasicData().options[9] = 0;
  EXPECT_EQ(Plus(0x22020, 8, 9), 1);
  // Up to editor version 202 the tag in half tiles is the top layer's with a tag.
  engine::GetBasicData().numbers[15] = 202;
  EXPECT_EQ(Plus(0x2020, 7, 9), 5 % 7);
}

TEST_F(InputCommandTest, PositionQueries) {
  characters.events[2].grid_x = 7;
  characters.events[2].grid_y = 9;
  world.events[2];
  characters.events[1].grid_x = 7;
  characters.events[1].grid_y = 9;
  world.events[1].erased = true;
  EXPECT_EQ(Plus(0x12000, 3, 4), 2);      // query 1 in tiles finds (7, 9); event 1 is fading
  EXPECT_EQ(Plus(0x12020, 7, 9), 2);      // half tiles
  EXPECT_EQ(Plus(0x12020, 6, 9), -1);
  map.tiles[{0, 6, 8}] = 20;
  map.tiles[{1, 6, 8}] = 40;
  EXPECT_EQ(Plus(0x52000, 3, 4), -1);     // layer 0: 20 reads -1 below version 230
  EXPECT_EQ(Plus(0x62000, 3, 4), 24);     // layer 1: 40 reads 24
  EXPECT_EQ(Plus(0x42000, 3, 4), 24);     // the topmost tile that is not 0
  map.flags[20] = 0x10 | 0x40;
  EXPECT_EQ(Plus(0x112000, 3, 4), 9);     // query 17: layer 0's flags repacked
  map.tiles[{2, 6, 8}] = 150;
  EXPECT_EQ(Plus(0x132000, 3, 4), -1);    // query 19: 150 lies outside the flag table
  EXPECT_EQ(Plus(0x22000, 3, 4), 0);      // passable
  EXPECT_EQ(Plus(0x32000, 3, 4), 1);      // blocked by an event
  EXPECT_TRUE(reports.empty());
  // Outside the map: reported from version 230 on, the query made all the same.
  EXPECT_EQ(Plus(0x22000, 25, 4), 0);
  EXPECT_TRUE(reports.empty());
  engine::GetBasicData().numbers[15] = 230;
  std::string detail;
  data.report_error = [this, &detail](const std::string& message, const std::string& told, const std::string&) {
    reports.push_back(message);
    detail = told;
  };
  EXPECT_EQ(Plus(0x22000, -1, 4), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], MessageCatalog::TextUtf8("変数操作+ ERROR： 指定した「位置」は画面外です。"));
  EXPECT_EQ(detail, engine::FillMessage(MessageCatalog::TextUtf8("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"),
                                        {"-1", "4", "20", "15"}));
  // In half tiles the limits are twice the map's size in tiles.
  reports.clear();
  EXPECT_EQ(Plus(0x22020, 45, 4), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(detail, engine::FillMessage(MessageCatalog::TextUtf8("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"),
                                        {"45", "4", "40", "30"}));
}

// A tile index keeps its own number only from editor version 230 on and with the game's
// extended tile numbering; otherwise 16 to 31 read -1 and 32 and above 16 less. Layer 0 holds
// the index at tile (3, 4), read by query 5.
TEST_F(InputCommandTest, TileNumbersAreAdjustedUnlessTheExtendedNumberingIsOnFrom230) {
  struct Row {
    const char* name;
    int32_t version;
    bool extended;
    int32_t index, read;
  };
  const Row rows[] = {
      {"below 16 as it is", 229, false, 15, 15},
      {"16 to 31 below 230", 229, false, 31, -1},
      {"32 and above below 230", 229, false, 47, 31},
      {"extended switch before 230 does not count", 229, true, 20, -1},
      {"from 230 without the switch", 230, false, 40, 24},
      {"from 230 with the switch: 16 to 31 kept", 230, true, 20, 20},
      {"from 230 with the switch: 32 and above kept", 230, true, 41, 41},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::GetBasicData().numbers[15] = row.version;
    map.extended_tiles = row.extended;
    map.tiles[{0, 6, 8}] = row.index;
    EXPECT_EQ(Plus(0x52000, 3, 4), row.read);
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(InputCommandTest, SystemItems) {
  sound.current_id[0] = 5;
  sound.table_size[0] = 5;  // not below the table size: -1
  sound.current_id[1] = 2;
  sound.table_size[1] = 30;
  EXPECT_EQ(Plus(0x3000, 1, 0), -1);
  EXPECT_EQ(Plus(0x3000, 2, 0), 2);
  EXPECT_EQ(Plus(0x3000, 0, 0), 3);
  map.pending_transfer = 8;
  EXPECT_EQ(Plus(0x3000, 0, 0), 8);
  EXPECT_EQ(Plus(0x3000, 25, 0), 4);
  EXPECT_GT(Plus(0x3000, 22, 0), 0);  // this process's working set
  EXPECT_GT(Plus(0x3000, 23, 0), 0);
  // The font region: 2 maps to 6; a negative remainder (a signed byte of -10) to 0.
  engine::GetBasicData().options[17] = 2;
  EXPECT_EQ(Plus(0x3000, 24, 0), 6);
  engine::GetBasicData().options[17] = 0xF6;
  EXPECT_EQ(Plus(0x3000, 24, 0), 0);
  engine::GetBasicData().options[17] = 110;
  EXPECT_EQ(Plus(0x3000, 24, 0), 5);
  // The mouse: left went down in this frame, right is held.
  engine::InputState& input = engine::GetInputState();
  input.mouse_pressed[engine::kMouseIndexLeft] = 1;
  input.mouse_held[engine::kMouseIndexLeft] = 1;
  input.mouse_held[engine::kMouseIndexRight] = 1;
  EXPECT_EQ(Plus(0x3000, 7, 0), 2);
  EXPECT_EQ(Plus(0x3000, 8, 0), 1);
  EXPECT_EQ(Plus(0x3000, 9, 0), 0);
}

// The system items not read elsewhere, by name.
TEST_F(InputCommandTest, EverySystemItemByItsName) {
  sound.position_ms[0] = 1500;
  sound.position_ms[1] = 250;
  sound.length_ms[0] = 60000;
  sound.length_ms[1] = 9000;
  engine::InputState& input = engine::GetInputState();
  input.wheel = -3;
  input.mouse_dx = 7;
  input.mouse_dy = -8;
  input.raw_mouse_x = 321;
  input.raw_mouse_y = 123;
  world.events[3];
  world.events[9];
  struct Row {
    const char* item;
    int32_t number, value;
  };
  const Row rows[] = {
      {"music position", 3, 1500},   {"background sound position", 4, 250},
      {"music length", 5, 60000},    {"background sound length", 6, 9000},
      {"wheel", 10, -3},             {"mouse movement x", 11, 7},
      {"mouse movement y", 12, -8},  {"running map event", 14, 6},
      {"map width", 15, 20},         {"map height", 16, 15},
      {"running common event", 17, 2}, {"mouse x", 20, 321},
      {"mouse y", 21, 123},          {"map events", 26, 2},
      {"any other", 27, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item);
    engine::GetVariableStore().SetNumber(kPlusVar, 0);
    CommandListBuilder list;
    list.Command(124, {kPlusVar, 0x3000, row.number, 0});
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(list.Build()), 6, 2);
    Frames(*interpreter, 1);
    EXPECT_EQ(V(0), row.value);
  }
}

TEST_F(InputCommandTest, EventUnderTheMouseIsTheLowestHitId) {
  world.events[6];
  world.events[3];
  map.pixel[6] = {4 * 64, 4 * 32};
  map.pixel[3] = {4 * 64, 4 * 32};
  engine::InputState& input = engine::GetInputState();
  input.mouse_x = 70;
  input.mouse_y = 60;
  EXPECT_EQ(Plus(0x3000, 13, 0), 3);
  input.mouse_y = 40;  // above the lower half of the cell
  EXPECT_EQ(Plus(0x3000, 13, 0), -1);
}

// With its page's whole-cell switch an event is hit over the whole cell, not its lower half
// alone (tile size 32: dy from 0 to 31 instead of 16 to 31).
TEST_F(InputCommandTest, AWholeCellEventIsHitOverItsUpperHalfToo) {
  world.events[6];
  map.pixel[6] = {4 * 64, 4 * 32};
  map.whole_cell.insert(6);
  engine::InputState& input = engine::GetInputState();
  input.mouse_x = 70;
  for (const auto& [mouse_y, hit] : {std::pair{31, -1}, std::pair{32, 6}, std::pair{40, 6}, std::pair{63, 6},
                                     std::pair{64, -1}}) {
    input.mouse_y = mouse_y;
    EXPECT_EQ(Plus(0x3000, 13, 0), hit) << "mouse y " << mouse_y;
  }
}

TEST_F(InputCommandTest, RunningEventOfTheMainInterpreterChain) {
  auto& main = engine::GetSystemState().main_interpreter;
  main = engine::EventInterpreter::Make(true);
  EXPECT_EQ(Plus(0x3000, 18, 0), -1);
  EXPECT_EQ(Plus(0x3000, 19, 0), -1);
  const std::vector<engine::EventCommand> list = Read(CommandListBuilder().Wait(5).Build());
  main->StartOwnCopy(list, 3, -1);
  main->child = std::make_unique<engine::EventInterpreter>();
  main->child->StartOwnCopy(list, 3, 7);
  main->child->line = 4;
  EXPECT_EQ(Plus(0x3000, 18, 0), 500007);
  EXPECT_EQ(Plus(0x3000, 19, 0), 4);
  main->child.reset();
  EXPECT_EQ(Plus(0x3000, 18, 0), 3);
  // A list that belongs to neither a map event nor a common event has no line to tell.
  main->StartOwnCopy(list, -1, -1);
  main->line = 2;
  EXPECT_EQ(Plus(0x3000, 18, 0), -1);
  EXPECT_EQ(Plus(0x3000, 19, 0), -1);
  main.reset();
}

TEST_F(InputCommandTest, PictureProperties) {
  pictures.existing = {5};
  EXPECT_EQ(Plus(0x4000, 5, 3), 503);
  EXPECT_EQ(Plus(0x4000, 6, 3), -1);
  EXPECT_EQ(Plus(0x4000, 6, 9), 0);
}

TEST_F(InputCommandTest, VirtualInputMarksTheInputRecord) {
  CommandListBuilder list;
  list.Command(125, {0x000000F3});                    // confirm, cancel, down, left, right, up
  list.Command(125, {0x10000000, 110});               // keyboard key 10
  list.Command(125, {0x10000000, 5000});              // clamped to key 255
  engine::GetVariableStore().SetNumber(kPlusVar + 3, 112);
  list.Command(125, {0x10000000, kPlusVar + 3});      // the key code by value: key 12
  list.Command(125, {0x2000001D, 40, 50});            // left, middle, move, wheel 40
  Run(list);
  const engine::InputState& input = engine::GetInputState();
  EXPECT_EQ(input.simulated_buttons[engine::kGateConfirm], 1);
  EXPECT_EQ(input.simulated_buttons[engine::kGateCancel], 1);
  EXPECT_EQ(input.simulated_buttons[engine::kGateSub], 0);
  EXPECT_EQ(input.simulated_buttons[engine::kGateUp], 1);
  EXPECT_EQ(input.simulated_keys[10], 1);
  EXPECT_EQ(input.simulated_keys[255], 1);
  EXPECT_EQ(input.simulated_keys[12], 1);
  EXPECT_EQ(input.simulated_mouse[engine::kSimulatedLeft], 1);
  EXPECT_EQ(input.simulated_mouse[engine::kSimulatedRight], 0);
  EXPECT_EQ(input.simulated_mouse[engine::kSimulatedMiddle], 1);
  EXPECT_EQ(input.simulated_mouse_x, 40);
  EXPECT_EQ(input.simulated_mouse_y, 50);
  EXPECT_EQ(input.simulated_wheel, 40);
}

TEST_F(InputCommandTest, VirtualInputIsSeenByExactlyOnePoll) {
  engine::InputState& input = engine::GetInputState();
  input.Poll();
  CommandListBuilder list;
  list.Command(125, {1});  // confirm
  list.Command(125, {0x20000001});  // left mouse button
  Run(list);
  input.Poll();
  EXPECT_EQ(input.buttons_held[engine::kButtonConfirm], 1);
  EXPECT_EQ(input.mouse_pressed[engine::kMouseIndexLeft], 1);
  input.Poll();
  EXPECT_EQ(input.buttons_held[engine::kButtonConfirm], 0);
  EXPECT_EQ(input.mouse_held[engine::kMouseIndexLeft], 0);
}

// The wheel and cursor of a virtual input reach the poll that follows it as the mouse's own.
TEST_F(InputCommandTest, VirtualWheelAndCursorReachTheNextPoll) {
  engine::InputState& input = engine::GetInputState();
  input.Poll();
  CommandListBuilder list;
  list.Command(125, {0x20000018, 37, 21});  // move the cursor to (37, 21), wheel 37
  Run(list);
  input.Poll();
  EXPECT_EQ(input.wheel, 37);
  EXPECT_EQ(input.raw_mouse_x, 37);
  EXPECT_EQ(input.raw_mouse_y, 21);
}

// 0x101 keeps the confirm key readable (a key-input poll sees it) but stops the player from
// using it.
TEST_F(InputCommandTest, InputEnableSwitches) {
  engine::InputState& input = engine::GetInputState();
  CommandListBuilder list;
  list.Command(126, {0x101});  // confirm: readable, but not for the player
  list.Command(126, {0x202});  // cancel: off entirely
  list.Command(126, {0x10000100, 120});  // keyboard key 20 off
  list.Command(126, {0x10000101});       // mouse off
  Run(list);
  EXPECT_EQ(input.button_allowed[engine::kGateConfirm], 1);
  EXPECT_EQ(input.player_may_use[engine::kGateConfirm], 0);
  EXPECT_EQ(input.button_allowed[engine::kGateCancel], 0);
  EXPECT_EQ(input.player_may_use[engine::kGateCancel], 0);
  EXPECT_EQ(input.key_allowed[20], 0);
  EXPECT_EQ(input.key_allowed[21], 1);
  EXPECT_EQ(input.mouse_allowed, 0);
  EXPECT_EQ(input.pad_allowed, 1);
  CommandListBuilder again;
  again.Command(126, {0x10000003});  // keys, mouse and pad on
  again.Command(126, {0x10000100, -1});  // all keys off by -1 as stored
  Run(again);
  EXPECT_EQ(input.mouse_allowed, 1);
  EXPECT_EQ(input.key_allowed[21], 0);
  EXPECT_EQ(input.key_allowed[0], 0);
  // The pad alone; then a variable holding -1, which is a key code by value (key 0 once
  // clamped), not "every key".
  CommandListBuilder third;
  third.Command(126, {0x10000003});  // keys, mouse and pad on
  third.Command(126, {0x10000102});  // pad off
  engine::GetVariableStore().SetNumber(kPlusVar + 4, -1);
  third.Command(126, {0x10000100, kPlusVar + 4});
  Run(third);
  EXPECT_EQ(input.pad_allowed, 0);
  EXPECT_EQ(input.mouse_allowed, 1);
  EXPECT_EQ(input.key_allowed[0], 0);
  EXPECT_EQ(input.key_allowed[1], 1);
  EXPECT_EQ(input.key_allowed[255], 1);
}

}  // namespace
