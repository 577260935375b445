#include <gtest/gtest.h>

#include <functional>

#include "engine/data/database.h"
#include "engine/events/variable_store.h"
#include "engine/messages/system_language.h"
#include "engine/shell/game_random.h"
#include "tests/engine/events/variable_fixture.h"
#include "tests/support/language_scope.h"

namespace variable_ids_test {

using events_test_support::FakeWorld;

class VariableIds : public testing::Test {
 protected:
  VariableIds() {
    events_test_support::SizeDatabases();
    store.ResizeSets();
    files.services.reports.clear();
  }

  // A distinct value in each kind of place.
  void FillPlaces() {
    store.SetNumber(1000123, 31);
    store.variableSets[0][5] = 205;
    store.variableSets[1][2] = 1002;
    store.stringVariables = {"s0"};
    world.events[4].grid_x = 11;
    world.events[4].graphic = "ev4.png";
    world.party[1].grid_y = 21;
    world.party[1].graphic = "f1.png";
    *store.commonSelfValues.Number(2, 3) = 23;
    store.commonSelfTexts[2][2] = "t7";
    *engine::UserDatabase().NumberCellAddress(0, 1, 0) = 1001;
    engine::UserDatabase().SetText(0, 1, 1, "u-text");
    *engine::VariableDatabase().NumberCellAddress(0, 2, 0) = 1102;
    *engine::SystemDatabase().NumberCellAddress(14, 0, 0) = 41;
  }

  data_test_support::DatabaseFolder files;
  FakeWorld world;
  engine::VariableStore store = events_test_support::MakeStore();
};

TEST_F(VariableIds, EveryRangeReachesItsPlace) {
  FillPlaces();
  struct Case {
    int32_t id;
    int32_t number;
    std::string text;
    bool numeric;
    size_t reports;  // of one number read and one text read
  };
  const std::string error = "<<ERROR>>";
  const Case cases[] = {
      {-5, -5, error, true, 0},
      {999999, 999999, error, true, 0},
      {1000123, 31, error, true, 0},
      {1000128, 0, error, true, 0},
      {1500000, 0, error, true, 2},
      {1600003, 0, error, true, 0},
      {1600007, 0, error, false, 0},
      {2000005, 205, error, true, 0},
      {2100002, 1002, error, true, 0},
      {2000100, 0, error, true, 0},
      {2900000, 0, error, true, 0},
      {3000000, -1, "s0", false, 1},
      {3000002, -1, "", false, 1},
      {5000000, 0, error, true, 0},
      {8000000, 0, error, true, 0},
      {8000006, 6, error, true, 0},  // the draw after state 200,000 is 1,213,916,353; mod 7
      {9000005, 9005, error, true, 0},
      {9100042, 11, error, true, 0},
      {9100049, 0, "ev4.png", false, 0},
      {9100052, 0, error, true, 0},
      {9180013, 21, error, true, 0},
      {9180019, 0, "f1.png", false, 0},
      {9180031, -1, error, true, 0},
      {9190000, 0, error, true, 0},
      {9900007, 0, "sys7", false, 0},
      {12000000, 0, error, true, 0},
      {15000203, 23, error, true, 0},
      {15000207, 0, "t7", false, 0},
      {15009903, 0, error, true, 0},
      {15009907, 0, "", false, 0},
      {16000000, 0, error, true, 0},
      {1000000100, 1001, error, true, 0},
      {1000000101, 0, "u-text", false, 0},
      {1099000000, 0, error, false, 2},
      {1100000200, 1102, error, true, 0},
      {1314000000, 41, error, true, 0},
      {1250000000, 0, error, true, 0},
      {1400000000, 0, error, true, 0},
      {2147483647, 0, error, true, 0},
  };
  for (const Case& c : cases) {
    files.services.reports.clear();
    engine::GameRandom(engine::kGameRandomSet, 200000);
    EXPECT_EQ(store.GetNumber(c.id), c.number) << c.id;
    EXPECT_EQ(store.GetString(c.id), c.text) << c.id;
    EXPECT_EQ(engine::IsNumericVariableId(c.id), c.numeric) << c.id;
    EXPECT_EQ(files.services.reports.size(), c.reports) << c.id;
  }
  EXPECT_FALSE(engine::IsNumericVariableId(9100019));
  EXPECT_TRUE(engine::IsNumericVariableId(9100018));
  EXPECT_FALSE(engine::IsNumericVariableId(1000000105));  // no item 5
}

// The ids that name texts before the interpreter translates them: this common event's text slots
// (1,600,005 to 1,600,009) and the image names (last digit 9) of the whole event-field block up to
// 9,199,999, which holds this event's fields (9,190,000 + field) as well as those of map events,
// the player and the followers. Their neighbours name numbers.
TEST_F(VariableIds, TextIdsBeforeTranslationAreNoNumbers) {
  const std::pair<int32_t, bool> cases[] = {
      {1600004, true},  {1600005, false}, {1600009, false}, {1600010, true},
      {9179999, false}, {9180009, false}, {9189999, false}, {9190008, true},
      {9190009, false}, {9199999, false}, {9199998, true},  {9200009, true},
  };
  for (const auto& [id, numeric] : cases) {
    EXPECT_EQ(engine::IsNumericVariableId(id), numeric) << id;
  }
}

// The first and last id of each range, and the places just past what exists, through a store
// of 77 and a read back; a number address exists exactly for set entries, number slots of
// common events and existing numeric cells.
TEST_F(VariableIds, EdgesOfEachRange) {
  struct Case {
    int32_t id;
    int32_t read;    // after the store
    size_t reports;  // of the store and the read
    bool address;
  };
  const int32_t lowest = -2147483647 - 1;
  const Case cases[] = {
      {lowest, lowest, 0, false},
      {999999, 999999, 0, false},
      {1000000, 77, 0, false},      // map 3, event 0, slot 0
      {1499999, 77, 0, false},      // event 9,999, slot 9
      {2000000, 77, 0, true},
      {2000099, 77, 0, true},       // last normal variable
      {2000100, 0, 1, false},
      {2100004, 77, 0, true},       // last of set 1
      {2100005, 0, 1, false},
      {2900000, 77, 0, true},       // the only entry of set 9
      {2999999, 0, 1, false},
      {15000000, 77, 0, true},
      {15000004, 77, 0, true},
      {15000005, 0, 1, false},      // a text slot
      {15000010, 77, 0, true},
      {15000399, 77, 0, true},      // common event 3, slot 99
      {15000400, 0, 0, false},      // no common event 4
      {15999999, 0, 0, false},
      {1000000000, 77, 0, true},
      {1000000201, 0, 1, false},    // a text item
      {1000000302, 0, 2, false},    // no item 2: the store and the read report
      {1099999999, 0, 2, false},    // no type 99
      {1100000000, 77, 0, true},
      {1100000201, 0, 1, false},
      {1199999999, 0, 3, false},    // lengthening a missing type reports on both sides
      {1299999999, 0, 1, false},
      {1300000000, 77, 0, true},
      {1315000900, 77, 0, true},    // type 15 lengthened by the store
      {1399999999, 0, 2, false},
      {1400000000, 0, 1, false},
      {2147483647, 0, 1, false},
  };
  for (const Case& c : cases) {
    files.services.reports.clear();
    store.SetNumber(c.id, 77);
    EXPECT_EQ(store.GetNumber(c.id), c.read) << c.id;
    EXPECT_EQ(files.services.reports.size(), c.reports) << c.id;
    int32_t* address = store.NumberAddress(c.id, 0);
    EXPECT_EQ(address != nullptr, c.address) << c.id;
    if (address != nullptr) {
      EXPECT_EQ(*address, 77) << c.id;
    }
  }

  // An existing cell of a database passed in is read and written there, not in the variable
  // database.
  engine::Database own;
  data_test_support::AddType(own, "O", {1000}, 2);
  store.SetNumber(1100000100, 12, &own);
  EXPECT_EQ(own.GetNumber(0, 1, 0), 12);
  EXPECT_EQ(store.GetNumber(1100000100, &own), 12);
  EXPECT_EQ(store.GetNumber(1100000100), 6);
}

TEST_F(VariableIds, ReportsRefusedAccess) {
  // System type 24 holds a number and a text item.
  data_test_support::AddType(engine::SystemDatabase(), "T", {1000, 2000}, 1);
  struct Case {
    std::function<void(engine::VariableStore&)> run;
    std::string message, detail, location;
  };
  const std::string at = "location";
  const Case cases[] = {
      {[](auto& s) { s.GetNumber(1500000); }, "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません", at, ""},
      {[](auto& s) { s.GetNumber(3000002); }, "「変数」呼び出し時の呼び出しIDが不適切です => ID 3000002", at, ""},
      {[](auto& s) { s.SetNumber(2000100, 1); }, at,
       "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを101個に増やしてください", "2000100"},
      {[](auto& s) { s.SetNumber(2100007, 1); }, at,
       "エラー：以下の変数の保存領域が確保されていません、予備変数1のサイズを8個に増やしてください", "2100007"},
      {[](auto& s) { s.SetNumber(15000207, 1); }, "整数をコモンセルフの文字列域に代入しようとしました", at, "15000207"},
      {[](auto& s) { s.SetNumber(1000000101, 1); },
       "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", at, "格納先 1000000101"},
      {[](auto& s) { s.SetNumber(1100000001, 1); },
       "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", at, "格納先 1100000001"},
      {[](auto& s) { s.SetNumber(1324000001, 1); },
       "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", at, "格納先 1324000001"},
      {[](auto& s) { s.SetNumber(1250000000, 9); }, "格納先 1250000000 代入値 9  変数処理:エラー、代入できません", at, ""},
      {[](auto& s) { s.SetString(1500000, nullptr, "x"); },
       "格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません", at, ""},
      {[](auto& s) { s.SetString(15000210, nullptr, "x"); }, "文字列をコモンセルフの整数域に代入しようとしました", at,
       "格納先 15000210"},
      {[](auto& s) { s.SetString(1000000100, nullptr, "x"); },
       "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", at, "格納先 1000000100"},
      {[](auto& s) { s.SetString(1100000000, nullptr, "x"); },
       "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました", at, "格納先 1100000000"},
      {[](auto& s) { s.SetString(1300000000, nullptr, "x"); },
       "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", at, "格納先 1300000000"},
      {[](auto& s) { s.SetString(2000005, nullptr, "abc"); },
       "格納先 2000005 代入値「abc」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました", at, ""},
  };
  for (const Case& c : cases) {
    auto& services = files.services;
    services.reports.clear();
    services.details.clear();
    services.locations.clear();
    c.run(store);
    ASSERT_EQ(services.reports.size(), 1u) << c.message;
    EXPECT_EQ(services.reports[0], c.message);
    EXPECT_EQ(services.details[0], c.detail) << c.message;
    EXPECT_EQ(services.locations[0], c.location) << c.message;
  }
  // Stores into places that name nothing, and reads of missing entries, stay silent.
  files.services.reports.clear();
  store.SetNumber(5, 1);
  store.SetNumber(1700000, 1);
  store.SetNumber(8000001, 1);
  store.SetNumber(9950000, 1);
  store.SetNumber(20000000, 1);
  store.GetNumber(2000100);
  EXPECT_TRUE(files.services.reports.empty());
}

// The refusals of the retired common self range in English: the store names the range with its
// wave dash, the read in words; with the other refusals of a store and a read, each is in the
// player's language, so one written past the catalogue in its Japanese form shows here.
TEST_F(VariableIds, RefusedAccessIsToldInEnglish) {
  const testsupport::LanguageScope english(kSystemLanguageEnglish);
  const struct {
    const char* what;
    std::function<void(engine::VariableStore&)> run;
    std::string message, detail;
  } cases[] = {
      {"retired range stored", [](auto& s) { s.SetString(1500000, nullptr, "x"); },
       "Storage loc ID is 1500000～1600000[旧Common event self desig, cannot store", "location"},
      {"retired range read", [](auto& s) { s.GetNumber(1599999); },
       "Destination ID is read [Common Event Self former variable] 1500000 to 1600000, it can not be loaded",
       "location"},
      {"string id read as a number", [](auto& s) { s.GetNumber(3000002); },
       "Call ID at the time of the call variables is inappropriate => ID 3000002", "location"},
      {"too small a normal set", [](auto& s) { s.SetNumber(2000100, 1); }, "location",
       "Error: the following variables are unsecured, please increase the normal variable size by 101"},
      {"a number into a variable database text", [](auto& s) { s.SetNumber(1100000001, 1); },
       "attempt was made to assign a string variable in the storage location of the available DB variable",
       "location"},
      {"a text into a system database number", [](auto& s) { s.SetString(1300000000, nullptr, "x"); },
       "attempt was made to assign a string in place to store the variable system DB", "location"},
      {"a text into a number variable", [](auto& s) { s.SetString(2000005, nullptr, "abc"); },
       "Storage loc 2000005 Substitute [abc]  String operation： assigned a variable in place to store the string",
       "location"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files.services.reports.clear();
    files.services.details.clear();
    c.run(store);
    ASSERT_EQ(files.services.reports.size(), 1u);
    EXPECT_EQ(files.services.reports[0], c.message);
    EXPECT_EQ(files.services.details[0], c.detail);
  }
}

TEST_F(VariableIds, SelfVariablesAndTheOneShotMapOverride) {
  store.SetNumber(1000123, 7);
  ASSERT_EQ(store.selfVariables.size(), 4u);
  ASSERT_EQ(store.selfVariables.EventCount(3), 13u);
  EXPECT_EQ(store.selfVariables.Slots(3, 12), (std::vector<int32_t>{0, 0, 0, 7}));
  EXPECT_EQ(store.GetNumber(1000128), 0);

  store.mapOverride = 5;
  store.SetNumber(1000010, 9);
  EXPECT_EQ(store.mapOverride, -1);
  EXPECT_EQ(store.selfVariables.Slots(5, 1), (std::vector<int32_t>{9}));
  EXPECT_EQ(store.GetNumber(1000010), 0);  // map 3 again
  store.mapOverride = 5;
  EXPECT_EQ(store.GetNumber(1000010), 9);
  store.mapOverride = 5;
  store.GetNumber(42);  // any id below the database range uses it up
  EXPECT_EQ(store.mapOverride, -1);
  store.mapOverride = 5;
  store.GetNumber(1000000100);
  store.GetString(3000000);
  EXPECT_EQ(store.mapOverride, 5);
  store.SetString(3000000, nullptr, "x");
  EXPECT_EQ(store.mapOverride, -1);

  // No map loaded: nothing to address.
  world.map_id = -1;
  store.SetNumber(1000010, 4);
  EXPECT_EQ(store.GetNumber(1000010), 0);
  EXPECT_EQ(store.selfVariables.size(), 6u);
  // A stray override far beyond any map is refused, not used to size the list.
  files.services.reports.clear();
  store.mapOverride = 2000000000;
  store.SetNumber(1000010, 4);
  EXPECT_EQ(store.selfVariables.size(), 6u);
  EXPECT_EQ(files.services.reports.size(), 1u);
}

// The last id of each range and the first of the next read their own places: a number, a text,
// whether the id names a number, and the reports of the two reads.
TEST_F(VariableIds, TheLastAndFirstIdsOfNeighbouringRangesReadTheirOwnPlaces) {
  store.stringVariables = {"s0"};
  world.events[0].grid_x = 8;
  world.events[7999].graphic = "last.png";
  world.party[0].grid_x = 6;
  world.party[0].graphic = "player.png";
  const std::string error = "<<ERROR>>";
  const struct {
    int32_t id, number;
    std::string text;
    bool numeric;
    size_t reports;
  } cases[] = {
      {1499999, 0, error, true, 0},      // map 3, event 9,999, slot 9
      {1500000, 0, error, true, 2},      // the retired range reports both reads
      {1599999, 0, error, true, 2},
      {1600000, 0, error, true, 0},
      {1999999, 0, error, true, 0},
      {3000000, -1, "s0", false, 1},
      {3999999, -1, "", false, 1},
      {4000000, 0, error, true, 0},
      {9000000, 9000, error, true, 0},      // system value 0 of the fake world
      {9099999, 108999, error, true, 0},
      {9100000, 4, error, true, 0},         // event 0, tile column
      {9179999, 0, "last.png", false, 0},   // event 7,999, its image
      {9180000, 3, error, true, 0},         // the player's tile column
      {9189999, -1, error, false, 0},       // member 999 of 3
      {9190000, 0, error, true, 0},
      {9899999, 0, error, true, 0},
      {9900000, 0, "sys0", false, 0},
      {9999999, 0, "sys99999", false, 0},
      {10000000, 0, error, true, 0},
      {14999999, 0, error, true, 0},
      {15000004, 0, error, true, 0},
      {15000005, 0, "", false, 0},
      {15000009, 0, "", false, 0},
      {15000010, 0, error, true, 0},
      {15999999, 0, error, true, 0},
      {16000000, 0, error, true, 0},
      {999999999, 0, error, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    files.services.reports.clear();
    EXPECT_EQ(store.GetNumber(c.id), c.number);
    EXPECT_EQ(store.GetString(c.id), c.text);
    EXPECT_EQ(engine::IsNumericVariableId(c.id), c.numeric);
    EXPECT_EQ(files.services.reports.size(), c.reports);
  }
}

// An override names at most map 99,999: one above is refused with a report, not used to size
// the list of maps.
TEST_F(VariableIds, TheMapOverrideReachesMap99999AndRefusesTheNext) {
  store.mapOverride = 99999;
  store.SetNumber(1000012, 4);
  ASSERT_EQ(store.selfVariables.size(), 100000u);
  store.mapOverride = 99999;
  EXPECT_EQ(store.GetNumber(1000012), 4);
  EXPECT_TRUE(files.services.reports.empty());
  store.mapOverride = 100000;
  store.SetNumber(1000012, 5);
  EXPECT_EQ(store.selfVariables.size(), 100000u);
  EXPECT_EQ(files.services.reports.size(), 1u);
}

TEST_F(VariableIds, StringsAndCommonTextsGrowOnStores) {
  store.SetString(3000004, nullptr, "four");
  EXPECT_EQ(store.stringVariables.size(), 5u);
  EXPECT_EQ(store.GetString(3000004), "four");
  store.SetString(15000207, nullptr, "seven");
  EXPECT_EQ(store.GetString(15000207), "seven");
  store.SetString(15000909, nullptr, "far");  // common event 9 of 4
  EXPECT_EQ(store.commonSelfTexts.size(), 10u);
  EXPECT_EQ(store.GetString(15000909), "far");
  store.SetNumber(15000950, 3);  // numbers never grow
  EXPECT_EQ(store.commonSelfValues.size(), 4u);
  store.SetNumber(15000150, 3);
  EXPECT_EQ(store.GetNumber(15000150), 3);
  store.SetString(9900003, nullptr, "s");
  EXPECT_EQ(world.system_strings[3], "s");
  store.SetNumber(9000036, 8);
  EXPECT_EQ(world.system_values[36], 8);
}

TEST_F(VariableIds, CharacterFields) {
  events_test_support::FakeCharacter& event = world.events[7];
  event.grid_x = -7;
  event.grid_y = 9;
  EXPECT_EQ(store.GetNumber(9100070), -3);  // toward zero
  EXPECT_EQ(store.GetNumber(9100071), 4);
  store.SetNumber(9100070, 5);
  EXPECT_EQ(event.grid_x, 10);
  store.SetNumber(9100070, 2000000000);  // doubled beyond 32 bits: wraps, never undefined
  EXPECT_EQ(event.grid_x, static_cast<int32_t>(static_cast<uint32_t>(4000000000u)));
  store.SetNumber(9100074, 12);
  EXPECT_EQ(event.height, 12);

  // Field 5: no page extras, nothing to store into; reported.
  files.services.reports.clear();
  store.SetNumber(9100075, 3);
  EXPECT_TRUE(event.extras.empty());
  EXPECT_EQ(files.services.reports.size(), 1u);
  EXPECT_EQ(store.GetNumber(9100075), 0);
  event.extras = {1, 2};
  store.SetNumber(9100075, 0x1FF);
  EXPECT_EQ(event.extras, (std::vector<uint8_t>{0xFF, 2}));
  EXPECT_TRUE(world.shadows.empty());
  world.party[2].extras = {0};
  store.SetNumber(9180025, 4);
  EXPECT_EQ(world.party[2].extras[0], 4);
  EXPECT_EQ(world.shadows, (std::vector<std::pair<int32_t, int32_t>>{{2, 4}}));

  event.shift_x = 5;
  store.SetNumber(9100077, -2147483647 - 1);
  ASSERT_EQ(event.shifts.size(), 1u);
  EXPECT_EQ(event.shifts[0], (std::pair<int64_t, int64_t>{-2147483653LL, 0}));
  store.SetNumber(9100078, 6);
  EXPECT_EQ(event.shifts[1], (std::pair<int64_t, int64_t>{0, 6}));

  store.SetString(9100079, nullptr, "new.png");
  EXPECT_EQ(event.graphic, "new.png");
  EXPECT_EQ(world.reloads, 1);
  store.SetNumber(9100079, 1);
  store.SetString(9100072, nullptr, "ignored");
  store.SetString(9100089, nullptr, "absent event");
  EXPECT_EQ(world.reloads, 1);
  store.SetNumber(9180030, 4);  // follower 3 of 2
  EXPECT_EQ(store.GetNumber(9180021), 0);
}

TEST_F(VariableIds, DirectionStores) {
  struct Case {
    int32_t value;
    bool eight;
    int32_t event, player;
  };
  const Case cases[] = {
      {9, false, 2, 8}, {7, false, 2, 8}, {1, false, 2, 2}, {3, false, 2, 2}, {5, false, 2, 2},
      {0, false, 2, 2}, {0, true, 1, 1},  {9, true, 9, 9},  {5, true, 2, 2},  {12, true, 9, 9},
      {4, false, 4, 4},
  };
  for (const Case& c : cases) {
    world.events[1].eight_directions = c.eight;
    world.party[0].eight_directions = c.eight;
    store.SetNumber(9100016, c.value);
    store.SetNumber(9180006, c.value);
    EXPECT_EQ(world.events[1].direction, c.event) << c.value << c.eight;
    EXPECT_EQ(world.party[0].direction, c.player) << c.value << c.eight;
  }
}

TEST_F(VariableIds, DatabaseCellsLengthenTheirTypes) {
  engine::Database& variables = engine::VariableDatabase();
  EXPECT_EQ(store.GetNumber(1100000500), 6);  // the default of a fresh entry
  EXPECT_EQ(variables.DataCount(0), 6);
  EXPECT_EQ(store.GetString(1100000701), "");
  EXPECT_EQ(variables.DataCount(0), 8);

  // A database passed in stands in for the variable database; reads do not lengthen it.
  engine::Database own;
  data_test_support::AddType(own, "O", {1000}, 1);
  files.services.reports.clear();
  EXPECT_EQ(store.GetNumber(1100000300, &own), 0);
  EXPECT_EQ(own.DataCount(0), 1);
  EXPECT_EQ(files.services.reports.size(), 1u);
  store.SetNumber(1100000300, 33, &own);
  EXPECT_EQ(own.DataCount(0), 4);
  EXPECT_EQ(own.GetNumber(0, 3, 0), 33);
  EXPECT_EQ(variables.DataCount(0), 8);

  // User and system cells are lengthened by stores only.
  store.GetNumber(1000000900);
  EXPECT_EQ(engine::UserDatabase().DataCount(0), 3);
  store.SetNumber(1000000900, 4);
  EXPECT_EQ(engine::UserDatabase().DataCount(0), 10);
  EXPECT_EQ(store.GetNumber(1000000900), 4);
  store.SetString(1000001001, nullptr, "ten");
  EXPECT_EQ(store.GetString(1000001001), "ten");

  // A missing type is reported by the database and left missing.
  files.services.reports.clear();
  store.SetNumber(1099000000, 1);
  EXPECT_EQ(engine::UserDatabase().TypeCount(), 1);
  EXPECT_EQ(files.services.reports.size(), 1u);
  // A number slot the entry does not hold is never written.
  engine::UserDatabase().type_data[0].entries[1].numbers.clear();
  files.services.reports.clear();
  store.SetNumber(1000000100, 5);
  EXPECT_TRUE(engine::UserDatabase().type_data[0].entries[1].numbers.empty());
  EXPECT_EQ(files.services.reports.size(), 1u);
  store.SetNumber(1000000199, 5);  // item beyond the type's items
  EXPECT_EQ(files.services.reports.size(), 2u);
}

// The draw is the game generator's next state (state * 16807 mod 2^31 - 1, again while above
// 2,000,000,000), reduced to the id's range.
TEST_F(VariableIds, RandomNumbersStayInTheirRange) {
  for (uint32_t seed : {1u, 2u, 127773u, 1000000u, 2000000000u}) {
    uint64_t next = seed;
    do {
      next = next * 16807u % 2147483647u;
    } while (next > 2000000000u);
    engine::GameRandom(engine::kGameRandomSet, seed);
    EXPECT_EQ(store.GetNumber(8999999), static_cast<int32_t>(next % 1000000)) << seed;
    EXPECT_EQ(store.GetNumber(8000000), 0);
  }
}

}  // namespace variable_ids_test
