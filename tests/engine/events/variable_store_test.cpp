#include "engine/events/variable_store.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/data/binary_cursor.h"
#include "engine/data/database.h"
#include "engine/data/engine_services.h"
#include "engine/data/save_text.h"
#include "engine/events/variable_save_section.h"
#include "engine/shell/game_random.h"
#include "tests/engine/events/variable_fixture.h"
#include "tests/support/save_section_writer.h"
#include "tests/support/service_fakes.h"

namespace variable_store_test {

using engine::SaveCursor;
using engine::VariableStore;
using events_test_support::FakeWorld;
using testsupport::VariableStoreSection;

std::string WriteSection(VariableStore& store) {
  engine::BinaryCursor& cursor = SaveCursor();
  cursor.Attach({});
  cursor.measure_only = true;
  EXPECT_TRUE(store.WriteSaveSection());
  const int32_t size = cursor.position;
  cursor.Attach(std::vector<uint8_t>(static_cast<size_t>(size)));
  cursor.measure_only = false;
  store.WriteSaveSection();
  EXPECT_EQ(cursor.position, size);
  return std::string(cursor.buffer().begin(), cursor.buffer().end());
}

void AttachSave(const std::string& bytes) {
  SaveCursor().Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

class VariableStoreTest : public testing::Test {
 protected:
  // A load that an earlier test of the program ran leaves its save's text form behind: each
  // test starts from the current UTF-8 form.
  VariableStoreTest() { engine::SaveImageTextForm() = engine::SaveTextForm(); }
  ~VariableStoreTest() override {
    SaveCursor().Release();
    SaveCursor().overrun = false;
    engine::SaveImageTextForm() = engine::SaveTextForm();
  }

  data_test_support::DatabaseFolder files;
  FakeWorld world;
};

TEST_F(VariableStoreTest, SizesTheSetsFromTheSystemDatabase) {
  events_test_support::SizeDatabases(24);
  data_test_support::AddType(engine::SystemDatabase(), "big", {1000}, 1);
  engine::SystemDatabase().SetDataCount(14, 5000);
  VariableStore store = events_test_support::MakeStore();
  ASSERT_EQ(store.variableSets.size(), 10u);
  EXPECT_EQ(store.variableSets[0].size(), 5000u);
  EXPECT_EQ(store.variableSets[1].size(), 5u);
  EXPECT_EQ(store.variableSets[9].size(), 1u);
  ASSERT_EQ(store.commonSelfValues.size(), 4u);
  EXPECT_EQ(store.commonSelfValues.Slots(3), std::vector<int32_t>(100, 0));
  EXPECT_EQ(store.commonSelfTexts[3], std::vector<std::string>(5));

  // Sixteen types: sets 2 to 9 name types that are missing and stay empty.
  engine::SystemDatabase() = engine::Database();
  events_test_support::SizeDatabases(16);
  store.ResizeSets();
  EXPECT_EQ(store.variableSets[1].size(), 5u);
  EXPECT_TRUE(store.variableSets[2].empty());
  engine::SystemDatabase() = engine::Database();
  events_test_support::SizeDatabases(15);
  store.stringVariables = {"x"};
  store.mapOverride = 4;
  store.ResizeSets();
  for (const auto& set : store.variableSets) EXPECT_TRUE(set.empty());
  EXPECT_TRUE(store.stringVariables.empty());
  EXPECT_EQ(store.mapOverride, -1);
}

TEST_F(VariableStoreTest, NumberAddresses) {
  events_test_support::SizeDatabases();
  VariableStore store = events_test_support::MakeStore();
  struct Case {
    int32_t id, common;
    int32_t* expected;
  };
  const Case cases[] = {
      {15000203, 0, store.commonSelfValues.Number(2, 3)},
      {15000203, -1, nullptr},  // no common event running: no common self variables at all
      {15000207, 0, nullptr},
      {15000450, 0, nullptr},  // common event 4 of 4
      {1600003, 1, store.commonSelfValues.Number(1, 3)},
      {1600003, -1, nullptr},
      {1600004, 1, store.commonSelfValues.Number(1, 4)},
      {1600005, 1, nullptr},
      {1600007, 1, nullptr},
      {1600009, 1, nullptr},
      {1600010, 1, store.commonSelfValues.Number(1, 10)},
      {1600003, 4, nullptr},
      {2000099, -1, &store.variableSets[0][99]},
      {2000100, -1, nullptr},
      {2100004, -1, &store.variableSets[1][4]},
      {1000000100, -1, engine::UserDatabase().NumberCellAddress(0, 1, 0)},
      {1000000101, -1, nullptr},
      {1100000200, -1, engine::VariableDatabase().NumberCellAddress(0, 2, 0)},
      {1314000000, -1, engine::SystemDatabase().NumberCellAddress(14, 0, 0)},
      {1200000000, -1, nullptr},
      {1000123, 0, nullptr},
      {9000005, 0, nullptr},
      {5, 0, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(store.NumberAddress(c.id, c.common), c.expected) << c.id << " " << c.common;
}

// A cell id reaches exactly the cells that the type's item kinds and the entry's number list
// give, whichever way the kinds were last changed: the lookup behind the ids keeps its own
// table of slots, which must follow every change. The reference here reads the kinds list.
TEST_F(VariableStoreTest, DatabaseCellIdsFollowEveryChangeOfTheItemKinds) {
  events_test_support::SizeDatabases();
  engine::Database& user = engine::UserDatabase();
  data_test_support::AddType(user, "Cells", {1000, 2000, 1002, 1001, 0, 2999, 1999}, 2);
  const int32_t t = 1;
  engine::DatabaseTypeData& block = user.type_data[t];
  block.entries[0].numbers = {10, 11, 12};
  block.entries[1].numbers = {20, 21};  // short: slot 2 is missing in this entry
  VariableStore store = events_test_support::MakeStore();

  // Every id of both entries and the items 0 to 99 against the kinds list.
  const auto check = [&](const char* route) {
    for (int32_t d = 0; d < 2; ++d) {
      std::vector<int32_t>& numbers = block.entries[static_cast<size_t>(d)].numbers;
      for (int32_t i = 0; i < 100; ++i) {
        const std::vector<int32_t>& kinds = block.item_kinds.list();
        const int32_t kind = static_cast<size_t>(i) < kinds.size() ? kinds[static_cast<size_t>(i)] : 0;
        const size_t slot = static_cast<size_t>(kind - 1000);
        const bool exists = kind >= 1000 && kind <= 1999 && slot < numbers.size();
        const int32_t id = 1000000000 + t * 1000000 + d * 100 + i;
        EXPECT_EQ(store.NumberAddress(id, -1), exists ? &numbers[slot] : nullptr) << route << " " << id;
        EXPECT_EQ(user.NumberCellAddress(t, d, i), exists ? &numbers[slot] : nullptr) << route << " " << id;
        if (!exists) {
          // A store to a text item or a missing slot goes the long way and writes no number.
          const std::vector<int32_t> kept = numbers;
          store.SetNumber(id, 4242);
          EXPECT_EQ(numbers, kept) << route << " " << id;
          continue;
        }
        const int32_t before = numbers[slot];
        EXPECT_EQ(store.GetNumber(id), before) << route << " " << id;
        store.SetNumber(id, before + 1000);
        EXPECT_EQ(numbers[slot], before + 1000) << route << " " << id;
        numbers[slot] = before;
      }
    }
  };
  check("added");
  // Items appended by a save's newer definitions, with their kinds set one by one.
  user.ExtendItems(t, {1, 2, 1, 1, 2, 2, 1, 1, 1}, 9, {0, 0, 0, 0, 0, 0, 0, 7, 8});
  EXPECT_EQ(block.item_kinds, (std::vector<int32_t>{1000, 2000, 1001, 1002, 2001, 2002, 1003, 1004, 1005}));
  check("extended");
  block.item_kinds.push_back(1006);
  for (auto& entry : block.entries) entry.numbers.push_back(-6);
  check("appended");
  block.item_kinds = {2000, 1000};
  check("assigned");
  // Items past 99 are out of the ids' reach; item 99 is not.
  block.item_kinds = std::vector<int32_t>(120, 1000);
  check("wide");
  block.item_kinds.resize(1, 0);
  check("shrunk");
}

// The place a number id names, found from its decimal digits: a variable-set entry, a number
// slot of a common event or a database cell (through the database's own lookup by type, data
// and item); null when it does not exist or the id names anything else.
int32_t* PlaceByDigits(VariableStore& store, int32_t id, engine::Database& variable) {
  if (id >= 2000000 && id <= 2999999) {
    const size_t set = static_cast<size_t>((id - 2000000) / 100000), index = static_cast<size_t>(id % 100000);
    auto& sets = store.variableSets;
    return set < sets.size() && index < sets[set].size() ? &sets[set][index] : nullptr;
  }
  if (id >= 15000000 && id <= 15999999) {
    const size_t event = static_cast<size_t>((id - 15000000) / 100), slot = static_cast<size_t>(id % 100);
    if (slot >= 5 && slot <= 9) return nullptr;  // the text slots
    const std::vector<int32_t> slots = store.commonSelfValues.Slots(event);
    if (slot >= slots.size()) return nullptr;
    int32_t* const place = store.commonSelfValues.Number(event, slot);
    // Every slot holds a value of its own: the place found must hold the one its digits name.
    EXPECT_TRUE(place != nullptr && *place == slots[slot]) << id;
    return place;
  }
  engine::Database* const databases[] = {&engine::UserDatabase(), &variable, nullptr, &engine::SystemDatabase()};
  if (id < 1000000000 || id > 1399999999 || databases[id / 100000000 - 10] == nullptr) return nullptr;
  return databases[id / 100000000 - 10]->NumberCellAddress((id / 1000000) % 100, (id / 100) % 10000, id % 100);
}

// Every form of a variable-set, common self-variable and database-cell id, with the edges of
// each of its fields, reaches through GetNumber and SetNumber (whose short paths decode the ids
// on their own) the place its digits name; a place that does not exist reads 0. Every place
// holds a value of its own, so a read or a store at a wrong place shows.
TEST_F(VariableStoreTest, NumberIdsReachThePlacesTheirDigitsName) {
  engine::Database* const databases[] = {&engine::UserDatabase(), &engine::VariableDatabase(),
                                         &engine::SystemDatabase()};
  // Every seventh item holds texts; the number slots run against the items.
  std::vector<int32_t> kinds;
  for (int32_t i = 0; i < 100; ++i) kinds.push_back(i % 7 == 5 ? 2000 + i : 1000 + 99 - i);
  int32_t next = 1;
  for (engine::Database* database : databases) {
    for (int32_t t = 0; t < 100; ++t) {
      data_test_support::AddType(*database, "T", kinds, t == 0 || t == 99 ? 10000 : t == 1 ? 100 : 1);
      auto& entries = database->type_data[static_cast<size_t>(t)].entries;
      for (size_t d = 0; d < entries.size(); ++d) {
        entries[d].numbers.resize(d % 3 == 1 ? 60 : 100);  // short entries miss the slots from 60 up
        for (int32_t& number : entries[d].numbers) number = next++;
      }
    }
  }
  VariableStore store = events_test_support::MakeStore();
  const size_t set_sizes[] = {100000, 5, 3, 3, 3, 0, 3, 3, 3, 1};
  for (size_t s = 0; s < 10; ++s) store.variableSets[s].resize(set_sizes[s]);
  std::vector<std::vector<int32_t>> common_values = {std::vector<int32_t>(100), std::vector<int32_t>(100),
                                                     std::vector<int32_t>(50), std::vector<int32_t>(),
                                                     std::vector<int32_t>(100)};
  for (auto* lists : {&store.variableSets, &common_values}) {
    for (auto& list : *lists) {
      for (int32_t& value : list) value = next++;
    }
  }
  store.commonSelfValues = engine::CommonSelfValues::FromLists(common_values);

  std::vector<int32_t> ids;
  for (int32_t set = 0; set < 10; ++set) {
    for (int32_t index : {0, 1, 2, 4, 5, 99, 99999}) ids.push_back(2000000 + set * 100000 + index);
  }
  for (int32_t event = 0; event < 6; ++event) {
    for (int32_t slot : {0, 1, 4, 5, 9, 10, 49, 50, 99}) ids.push_back(15000000 + event * 100 + slot);
  }
  for (int32_t range : {10, 11, 12, 13, 14, 20}) {
    for (int32_t t : {0, 1, 9, 10, 99}) {
      for (int32_t d : {0, 1, 2, 99, 100, 9999}) {
        for (int32_t i : {0, 1, 5, 39, 40, 98, 99}) ids.push_back(range * 100000000 + t * 1000000 + d * 100 + i);
      }
    }
  }
  // No database argument, then another database standing in for the variable database.
  for (engine::Database* variable : {static_cast<engine::Database*>(nullptr), databases[0]}) {
    engine::Database& model_variable = variable != nullptr ? *variable : *databases[1];
    for (int32_t id : ids) {
      int32_t* const place = PlaceByDigits(store, id, model_variable);
      // Without the argument, a read of a missing variable-database cell lengthens the type.
      if (place == nullptr && variable == nullptr && id / 100000000 == 11) continue;
      const int32_t before = place != nullptr ? *place : 0;
      EXPECT_EQ(store.GetNumber(id, variable), before) << id;
      if (place == nullptr) continue;  // a store goes the long way, which reports
      store.SetNumber(id, -before, variable);
      EXPECT_EQ(*place, -before) << id;
      *place = before;
    }
  }
}

// A hand-counted section pins the writer first.
TEST(VariableStoreWriter, WritesTheDocumentedBytes) {
  VariableStoreSection section;
  section.random_state = 0x01020304;
  section.self_variables = {{{7}}};
  section.strings = {"ab"};
  section.common_texts = {{""}};
  const char bytes[] = {4, 3, 2, 1,  1, 0, 0, 0,  1, 0, 0, 0,  1,  7, 0, 0, 0,  // random, maps, events, slot
                        0, 0, 0, 0,                                               // sets
                        1, 0, 0, 0,  3, 0, 0, 0,  'a', 'b', 0,                    // strings
                        0, 0, 0, 0,                                               // common values
                        1, 0, 0, 0,  1,  1, 0, 0, 0, 0};                          // common texts
  EXPECT_EQ(testsupport::WriteVariableStoreSection(section), std::string(bytes, sizeof bytes));
}

// Each event keeps the slot count its save gave it, from none to 255, through reads, stores
// and the next save; ids reach slots 0 to 9, a slot the event does not hold reads 0, and a
// store makes the event hold it.
TEST_F(VariableStoreTest, SelfVariableSlotCountsSurviveASave) {
  events_test_support::SizeDatabases();
  std::vector<int32_t> long_event(255);
  for (size_t k = 0; k < long_event.size(); ++k) long_event[k] = static_cast<int32_t>(k) * 7 - 300;
  VariableStoreSection saved;
  saved.random_state = 5;
  saved.self_variables = {{}, {{}, {1, 2, 3}, long_event, std::vector<int32_t>(10, 4), std::vector<int32_t>(11, 5)}};
  const std::string image = testsupport::WriteVariableStoreSection(saved);

  VariableStore store = events_test_support::MakeStore();
  AttachSave(image);
  ASSERT_TRUE(store.ReadSaveSection(false));
  EXPECT_EQ(SaveCursor().position, SaveCursor().size());
  EXPECT_EQ(store.selfVariables.EventCount(0), 0u);
  ASSERT_EQ(store.selfVariables.EventCount(1), 5u);
  for (size_t event = 0; event < 5; ++event) {
    EXPECT_EQ(store.selfVariables.Slots(1, event), saved.self_variables[1][event]) << event;
  }
  struct Read {
    int32_t id, expected;
  };
  const Read reads[] = {{1000000, 0}, {1000012, 3}, {1000015, 0}, {1000020, -300}, {1000029, -237},
                        {1000039, 4}, {1000049, 5}, {1000050, 0}, {1099999, 0}};
  for (const Read& r : reads) {
    store.mapOverride = 1;
    EXPECT_EQ(store.GetNumber(r.id), r.expected) << r.id;
  }
  store.mapOverride = 1;
  store.SetNumber(1000015, 6);  // event 1 now holds six slots
  store.mapOverride = 1;
  store.SetNumber(1000024, 8);  // event 2 keeps its 255
  store.mapOverride = 1;
  store.SetNumber(1000001, 0);  // event 0 holds two, the new one 0
  store.mapOverride = 1;
  store.SetNumber(1000071, 9);  // events 5 and 6 made, event 7 holds two
  saved.self_variables[1][1] = {1, 2, 3, 0, 0, 6};
  saved.self_variables[1][2][4] = 8;
  saved.self_variables[1][0] = {0, 0};
  saved.self_variables[1].resize(8);
  saved.self_variables[1][7] = {0, 9};
  VariableStoreSection expected = saved;
  engine::GameRandom(engine::kGameRandomSet, 5);
  expected.sets = store.variableSets;
  expected.strings = store.stringVariables;
  expected.common_values = store.commonSelfValues.Lists();
  expected.common_texts = store.commonSelfTexts;
  EXPECT_EQ(WriteSection(store), testsupport::WriteVariableStoreSection(expected));
}

// Each common event keeps the slot count its save gave it, from none to 255, through reads,
// stores and the next save: ids reach the number slots it holds, a slot it does not hold (or a
// text slot) reads 0 and takes no store, and the numbers of the text slots and of the slots
// from a hundred up go back to the save as they came.
TEST_F(VariableStoreTest, CommonSlotCountsSurviveASave) {
  events_test_support::SizeDatabases();
  const size_t counts[] = {0, 1, 5, 7, 10, 50, 100, 101, 255};
  VariableStoreSection saved;
  saved.random_state = 5;
  for (size_t e = 0; e < std::size(counts); ++e) {
    std::vector<int32_t> slots(counts[e]);
    for (size_t k = 0; k < slots.size(); ++k) slots[k] = static_cast<int32_t>(e * 1000 + k + 1);
    saved.common_values.push_back(slots);
  }
  VariableStore store = events_test_support::MakeStore();
  AttachSave(testsupport::WriteVariableStoreSection(saved));
  ASSERT_TRUE(store.ReadSaveSection(true));
  ASSERT_EQ(store.commonSelfValues.Lists(), saved.common_values);

  VariableStoreSection expected = saved;
  for (size_t e = 0; e < std::size(counts); ++e) {
    for (size_t slot : {0, 4, 5, 9, 10, 49, 50, 99}) {
      SCOPED_TRACE(testing::Message() << "event " << e << " slot " << slot);
      const int32_t id = static_cast<int32_t>(15000000 + e * 100 + slot);
      const bool number = slot < counts[e] && (slot < 5 || slot > 9);
      EXPECT_EQ(store.GetNumber(id), number ? saved.common_values[e][slot] : 0);
      if (slot >= 5 && slot <= 9) continue;  // a number stored in a text slot is reported
      store.SetNumber(id, -id);
      if (number) expected.common_values[e][slot] = -id;
      EXPECT_EQ(store.GetNumber(id), number ? -id : 0);
    }
  }
  expected.sets = store.variableSets;
  expected.strings = store.stringVariables;
  expected.common_texts = store.commonSelfTexts;
  EXPECT_EQ(WriteSection(store), testsupport::WriteVariableStoreSection(expected));
}

TEST_F(VariableStoreTest, SaveSectionRoundTrips) {
  events_test_support::SizeDatabases();
  VariableStore store = events_test_support::MakeStore();
  store.SetNumber(1000123, 7);
  store.variableSets[0][99] = -4;
  store.variableSets[1][0] = 12;
  store.stringVariables = {"", "名前", std::string(40000, 'z')};
  *store.commonSelfValues.Number(1, 50) = 8;
  store.commonSelfTexts[3][4] = "text";
  engine::GameRandom(engine::kGameRandomSet, 4242);
  const std::string image = WriteSection(store);

  VariableStoreSection expected;
  expected.random_state = 4242;
  expected.self_variables = {{}, {}, {}, std::vector<std::vector<int32_t>>(13)};
  expected.self_variables[3][12] = {0, 0, 0, 7};
  expected.sets = store.variableSets;
  expected.strings = store.stringVariables;
  expected.common_values = store.commonSelfValues.Lists();
  expected.common_texts = store.commonSelfTexts;
  EXPECT_EQ(image, testsupport::WriteVariableStoreSection(expected));

  engine::GameRandom(engine::kGameRandomSet, 1);
  VariableStore loaded = events_test_support::MakeStore();
  AttachSave(image);
  ASSERT_TRUE(loaded.ReadSaveSection(true));
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), 4242u);
  EXPECT_EQ(loaded.selfVariables, store.selfVariables);
  EXPECT_EQ(loaded.variableSets, store.variableSets);
  EXPECT_EQ(loaded.stringVariables, store.stringVariables);
  EXPECT_EQ(loaded.commonSelfValues.Lists(), store.commonSelfValues.Lists());
  EXPECT_EQ(loaded.commonSelfTexts, store.commonSelfTexts);
  EXPECT_EQ(SaveCursor().position, SaveCursor().size());

  engine::GameRandom(engine::kGameRandomSet, 1);
  AttachSave(image);
  ASSERT_TRUE(loaded.ReadSaveSection(false));
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), 1u);
}

// A text stored into a common event past the list makes that event's text list reach the slot
// and no further, and the common events between hold no texts: the save carries exactly those.
TEST_F(VariableStoreTest, ATextPastTheCommonEventsSavesTheSlotsUpToIt) {
  events_test_support::SizeDatabases();
  VariableStore store = events_test_support::MakeStore();
  ASSERT_EQ(store.commonSelfTexts.size(), 4u);
  store.SetString(15000906, nullptr, "t");
  VariableStoreSection expected;
  expected.random_state = engine::GameRandom(engine::kGameRandomGet);
  expected.sets = store.variableSets;
  expected.common_values = store.commonSelfValues.Lists();
  expected.common_texts = std::vector<std::vector<std::string>>(4, std::vector<std::string>(5));
  expected.common_texts.resize(9);
  expected.common_texts.push_back({"", "t"});
  EXPECT_EQ(WriteSection(store), testsupport::WriteVariableStoreSection(expected));
}

// A save of a smaller game keeps the live sizes; its values fill the front, the rest is reset.
TEST_F(VariableStoreTest, LoadsOverLargerLiveLists) {
  events_test_support::SizeDatabases();
  VariableStoreSection section;
  section.sets = {std::vector<int32_t>(50, 3), std::vector<int32_t>(9, 1)};
  section.strings = {"a", "b", "c"};
  section.common_values = {std::vector<int32_t>(100, 5), std::vector<int32_t>(100, 6)};
  section.common_texts = {{"x", "", "", "", ""}};
  VariableStore store = events_test_support::MakeStore();
  store.variableSets[0][70] = 9;
  store.stringVariables = std::vector<std::string>(10, "old");
  *store.commonSelfValues.Number(3, 0) = 9;
  AttachSave(testsupport::WriteVariableStoreSection(section));
  ASSERT_TRUE(store.ReadSaveSection(true));
  ASSERT_EQ(store.variableSets.size(), 2u);
  EXPECT_EQ(store.variableSets[0].size(), 100u);
  EXPECT_EQ(store.variableSets[0][49], 3);
  EXPECT_EQ(store.variableSets[0][70], 0);
  EXPECT_EQ(store.variableSets[1].size(), 9u);  // a larger saved set keeps its size
  EXPECT_EQ(store.stringVariables, (std::vector<std::string>{"a", "b", "c", "", "", "", "", "", "", ""}));
  ASSERT_EQ(store.commonSelfValues.size(), 4u);
  EXPECT_EQ(store.commonSelfValues.Slots(1)[99], 6);
  EXPECT_EQ(store.commonSelfValues.Slots(3)[0], 9);  // entries beyond the saved ones are left as they are
  EXPECT_EQ(store.commonSelfTexts.size(), 4u);
  EXPECT_EQ(store.commonSelfTexts[0][0], "x");

  VariableStore fresh = events_test_support::MakeStore();
  AttachSave(testsupport::WriteVariableStoreSection(section));
  ASSERT_TRUE(fresh.ReadSaveSection(true));
  EXPECT_EQ(fresh.stringVariables.size(), 3u);
}

// Applying a save goes through the store's save section: it reads the save over a store sized
// by the running game (a save of fewer variables or common events never shrinks them, and the
// entries it lacks start at 0), then hands the variables and the saved random state to the game.
TEST_F(VariableStoreTest, AnAppliedSaveKeepsTheGamesSizesAndRestoresTheGenerator) {
  events_test_support::SizeDatabases();  // set 0 of 100 entries, set 1 of 5, four common events
  VariableStoreSection saved;
  saved.random_state = 31337;
  saved.sets = std::vector<std::vector<int32_t>>(10);
  saved.sets[0] = std::vector<int32_t>(41, 3);
  saved.sets[1] = {1, 2, 3};
  saved.common_values = {std::vector<int32_t>(100, 7)};
  saved.common_texts = {{"x", "", "", "", ""}};
  saved.strings = {"s"};

  VariableStore live = events_test_support::MakeStore();
  live.variableSets[0][70] = 9;
  VariableStore* const bound_before = engine::BindVariableStore(&live);
  engine::GameRandom(engine::kGameRandomSet, 1);
  const std::unique_ptr<engine::VariableSaveSection> section = engine::MakeVariableSaveSection(engine::VariableDatabase());
  AttachSave(testsupport::WriteVariableStoreSection(saved));
  const bool read = section->Read(SaveCursor(), true);
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), 1u);  // nothing reaches the game before the commit
  if (read) section->CommitToLive();
  engine::BindVariableStore(bound_before);
  ASSERT_TRUE(read);

  ASSERT_EQ(live.variableSets.size(), 10u);
  ASSERT_EQ(live.variableSets[0].size(), 100u);
  EXPECT_EQ(live.variableSets[0][40], 3);
  EXPECT_EQ(live.variableSets[0][41], 0);
  EXPECT_EQ(live.variableSets[0][70], 0);
  EXPECT_EQ(live.variableSets[1], (std::vector<int32_t>{1, 2, 3, 0, 0}));
  EXPECT_EQ(live.stringVariables, std::vector<std::string>{"s"});
  ASSERT_EQ(live.commonSelfValues.size(), 4u);
  EXPECT_EQ(live.commonSelfValues.Slots(0)[99], 7);
  EXPECT_EQ(live.commonSelfValues.Slots(3), std::vector<int32_t>(100, 0));
  ASSERT_EQ(live.commonSelfTexts.size(), 4u);
  EXPECT_EQ(live.commonSelfTexts[0][0], "x");
  EXPECT_EQ(live.commonSelfTexts[3], std::vector<std::string>(5));
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), 31337u);
}

TEST_F(VariableStoreTest, ReadsOlderAndCodePageTexts) {
  testsupport::ScriptedRecordNeighbours records;
  events_test_support::SizeDatabases();
  struct Case {
    int32_t version;
    int code_page;
  };
  for (const Case& c : {Case{110, 65001}, Case{110, 932}, Case{111, 932}, Case{124, 932}, Case{125, 932}, Case{138, 932},
                       Case{138, 65001}}) {
    engine::SaveImageTextForm() = {c.version, c.code_page == 65001};
    records.expand_escapes = [](std::string_view text) { return "<" + std::string(text) + ">"; };
    VariableStoreSection section;
    section.strings = {"魔王", ""};
    section.common_texts = {{"勇者"}};
    section.code_page = c.code_page;
    section.int16_text_lengths = c.version < 111;
    AttachSave(testsupport::WriteVariableStoreSection(section));
    VariableStore store = events_test_support::MakeStore();
    ASSERT_TRUE(store.ReadSaveSection(true)) << c.version;
    const bool expanded = c.version < 125;
    EXPECT_EQ(store.stringVariables[0], expanded ? "<魔王>" : "魔王") << c.version << " " << c.code_page;
    EXPECT_EQ(store.commonSelfTexts[0][0], expanded ? "<勇者>" : "勇者");
  }
}

TEST_F(VariableStoreTest, RefusesDamagedSections) {
  events_test_support::SizeDatabases();
  VariableStoreSection good;
  good.sets = {{1, 2}};
  good.common_values = {{1}};
  const std::string image = testsupport::WriteVariableStoreSection(good);
  auto patched = [&](size_t offset, int32_t value) {
    std::string bytes = image;
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * k));
    return bytes;
  };
  // Offsets: random 0, maps 4, sets 8, set size 12, values 16..23, strings 24, commons 28.
  const std::pair<size_t, int32_t> damages[] = {
      {4, -1}, {4, 0x7FFFFFFF}, {8, -1}, {8, 10000}, {12, -1}, {12, 0x40000000},
      {24, -1}, {24, 0x7FFFFFFF}, {28, 10001}, {28, -1},
  };
  for (const auto& [offset, value] : damages) {
    AttachSave(patched(offset, value));
    VariableStore store = events_test_support::MakeStore();
    EXPECT_FALSE(store.ReadSaveSection(true)) << offset << " " << value;
  }
  for (size_t size = 0; size < image.size(); ++size) {
    AttachSave(image.substr(0, size));
    VariableStore store = events_test_support::MakeStore();
    EXPECT_FALSE(store.ReadSaveSection(true)) << size;
  }
  AttachSave(image);
  VariableStore store = events_test_support::MakeStore();
  EXPECT_TRUE(store.ReadSaveSection(true));
}

// Whole sections with 9,999 variable sets and 10,000 common events of each kind load; one set
// or one common event more is refused, however whole the rest of the section is.
TEST_F(VariableStoreTest, SectionCountsLoadUpToTheirLimitsAndOneMoreIsRefused) {
  events_test_support::SizeDatabases();
  const struct {
    size_t sets, commons, common_texts;
    bool loads;
  } cases[] = {
      {9999, 10000, 10000, true},
      {10000, 1, 1, false},
      {10, 10001, 1, false},
      {10, 1, 10001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sets << " sets, " << c.commons << " and " << c.common_texts << " commons");
    VariableStoreSection section;
    section.sets.assign(c.sets, {});
    section.sets[0] = {7};
    section.common_values.assign(c.commons, {});
    section.common_texts.assign(c.common_texts, {});
    AttachSave(testsupport::WriteVariableStoreSection(section));
    VariableStore store = events_test_support::MakeStore();
    EXPECT_EQ(store.ReadSaveSection(true), c.loads);
    if (c.loads) {
      EXPECT_EQ(store.variableSets.size(), c.sets);
      EXPECT_EQ(store.variableSets[0][0], 7);
      EXPECT_EQ(store.commonSelfTexts.size(), c.common_texts);
    }
  }
}

// Without a world of its own the store draws from, saves and restores the game's generator.
TEST(VariableStoreRandom, TheDefaultWorldUsesTheGamesGenerator) {
  engine::GameRandom(engine::kGameRandomSet, 12345);
  VariableStore store = events_test_support::MakeStore();
  const std::string image = WriteSection(store);
  EXPECT_EQ(image.substr(0, 4), std::string("\x39\x30\0\0", 4));
  engine::GameRandom(engine::kGameRandomSet, 1);
  AttachSave(image);
  ASSERT_TRUE(store.ReadSaveSection(true));
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), 12345u);
  EXPECT_EQ(store.GetNumber(8000009), 12345 * 16807 % 2147483647 % 10);
  SaveCursor().Release();
}

}  // namespace variable_store_test
