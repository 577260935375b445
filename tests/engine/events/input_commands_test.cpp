// Variable operation+ over fakes of the map world, the sound manager and the pictures, and the
// marks and switches that the virtual input and the input enable leave in the input record.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/map_queries.h"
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
  bool LoopsHorizontally() override { return false; }
  bool LoopsVertically() override { return false; }
  int32_t PendingTransferMap() override { return pending_transfer; }
  int32_t ScreenX(int32_t, bool) override { return 0; }
  int32_t ScreenY(int32_t, bool) override { return 0; }
  int32_t PixelX(int32_t character) override { return pixel[character].first; }
  int32_t PixelY(int32_t character) override { return pixel[character].second; }
  int32_t DisplayPattern(int32_t) override { return 1; }
  bool MovingForQuery(int32_t) override { return false; }
  bool Sprite(int32_t, int32_t*, int32_t*) override { return false; }
  bool WholeCell(int32_t) override { return false; }
  int32_t TileAt(int32_t layer, int32_t x, int32_t y) override {
    const auto found = tiles.find({layer, x, y});
    return found == tiles.end() ? 0 : found->second;
  }
  int32_t TileTagAt(int32_t, int32_t) override { return 0x1FF; }
  int32_t TagOf(int32_t tile) override { return tile % 7; }
  int32_t FlagsOf(int32_t tile) override { return tile < 100 ? flags[tile] : -1; }
  bool IsPassable(int32_t, int32_t) override { return true; }
  bool CanPass(int32_t, int32_t, int32_t) override { return true; }
  bool FreeOfBlockingEvents(int32_t, int32_t, bool) override { return false; }
  int32_t AutoTileQuarter(int32_t, int32_t, int32_t, int32_t, int32_t, bool) override { return -1; }
  bool ExtendedTileNumbers() override { return false; }
  bool MapEventIdByName(const std::string&, int32_t*) override { return false; }
  bool MapEventNameById(int32_t, std::string*) override { return false; }
  bool TileSetFileName(int32_t, std::string*) override { return false; }
  bool MapEventGraphicByIndex(int32_t, std::string*) override { return false; }

  int32_t width = 20, height = 15, pending_transfer = -1;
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
  EXPECT_EQ(Plus(0x22000, -1, 4), 0);
  EXPECT_EQ(reports.size(), 1u);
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
  list.Command(125, {0x2000001D, 40, 50});            // left, middle, move, wheel 40
  Run(list);
  const engine::InputState& input = engine::GetInputState();
  EXPECT_EQ(input.simulated_buttons[engine::kGateConfirm], 1);
  EXPECT_EQ(input.simulated_buttons[engine::kGateCancel], 1);
  EXPECT_EQ(input.simulated_buttons[engine::kGateSub], 0);
  EXPECT_EQ(input.simulated_buttons[engine::kGateUp], 1);
  EXPECT_EQ(input.simulated_keys[10], 1);
  EXPECT_EQ(input.simulated_keys[255], 1);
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
}

}  // namespace
