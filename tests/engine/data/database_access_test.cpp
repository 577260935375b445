#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/data/database.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/support/language_scope.h"

namespace database_access_test {

using data_test_support::RecordedServices;
using engine::Database;

using data_test_support::AddType;

class DatabaseAccess : public testing::Test {
 protected:
  DatabaseAccess() {
    database.kind = engine::kDatabaseUser;
    AddType(database, "Monsters", {1000, 2000, 1001}, 10, {"HP", "Name", "MP"}, {50, 0, 7});
    database.type_data[0].entries[2].numbers = {120, 30};
    database.type_data[0].entries[2].texts = {"Slime"};
  }
  ~DatabaseAccess() override { engine::DatabaseErrorFlag() = 0; }

  data_test_support::DatabaseFolder folder;
  RecordedServices& services = folder.services;
  Database database;
};

TEST_F(DatabaseAccess, ReadsCellsAndReportsMisses) {
  struct Case {
    int32_t t, d, i;
    int32_t number;
    std::string text;
    bool reported;
  };
  const Case cases[] = {
      {0, 2, 0, 120, "<<ERROR>>", false},      // numeric item: no text, silently
      {0, 2, 1, 0, "Slime", false},             // text item: no number, silently
      {0, 2, 2, 30, "<<ERROR>>", false},
      {0, 5, 0, 50, "<<ERROR>>", false},        // fresh entries hold the defaults
      {0, 999, 0, 50, "<<ERROR>>", true},       // missing data: the default, reported
      {0, -1, 2, 7, "<<ERROR>>", true},
      {0, 999, 9, 0, "<<ERROR>>", true},        // no default for the item
      {1, 0, 0, 0, "<<ERROR>>", true},          // missing type
      {-1, 0, 0, 0, "<<ERROR>>", true},
      {0, 2, 3, 0, "<<ERROR>>", true},          // missing item
  };
  for (const Case& c : cases) {
    services.reports.clear();
    engine::DatabaseErrorFlag() = 0;
    EXPECT_EQ(database.GetNumber(c.t, c.d, c.i), c.number) << c.t << " " << c.d << " " << c.i;
    EXPECT_EQ(services.reports.size(), c.reported ? 1u : 0u);
    EXPECT_EQ(engine::DatabaseErrorFlag(), c.reported ? 1 : 0);
    // The text read of the same cell reports and raises the flag alike: a numeric item gives
    // "<<ERROR>>" with neither.
    services.reports.clear();
    engine::DatabaseErrorFlag() = 0;
    EXPECT_EQ(database.GetText(c.t, c.d, c.i), c.text);
    EXPECT_EQ(services.reports.size(), c.reported ? 1u : 0u);
    EXPECT_EQ(engine::DatabaseErrorFlag(), c.reported ? 1 : 0);
  }
  services.reports.clear();
  services.details.clear();
  database.GetNumber(0, 2, 3);
  EXPECT_EQ(services.reports[0], "エラー：存在しない内容番号を読みに行っています");
  EXPECT_EQ(services.details[0], "【ユーザDB】タイプ 0 データ番号2 項目3(Max3種)");
  database.GetNumber(7, 0, 0);
  EXPECT_EQ(services.reports[1], "【ユーザDB】エラー：存在しないタイプ番号 7 を読みに行っています");
  database.kind = 9;
  database.GetNumber(0, 10, 0);
  EXPECT_EQ(services.reports[2], "【Error DB】エラー：タイプ 0 に存在しないデータ番号 10 を読みに行っています");
}

// The reports of a bad cell read in English, each naming the database by its English label: a
// missing type, a missing data entry and a missing item with its place.
TEST_F(DatabaseAccess, BadCellReadsAreToldInEnglishWithTheDatabasesEnglishName) {
  const testsupport::LanguageScope english(kSystemLanguageEnglish);
  const struct {
    const char* what;
    int32_t kind, t, d, i;
    std::string report, detail;
  } cases[] = {
      {"missing type of the user database", engine::kDatabaseUser, 7, 0, 0,
       "[User DB] ERROR: Non-existant Type Number  7 is being read.", ""},
      {"missing type of the variable database", engine::kDatabaseVariable, 7, 0, 0,
       "[Variant DB] ERROR: Non-existant Type Number  7 is being read.", ""},
      {"missing item of the system database", engine::kDatabaseSystem, 0, 2, 3,
       "ERROR: Attempting to read a non-existent content number", "[System DB] "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    services.reports.clear();
    services.details.clear();
    database.kind = c.kind;
    database.GetNumber(c.t, c.d, c.i);
    ASSERT_EQ(services.reports.size(), 1u);
    EXPECT_EQ(services.reports[0], c.report);
    // The place of a missing item starts with the database's name.
    if (!c.detail.empty()) {
      EXPECT_EQ(services.details[0].rfind(c.detail, 0), 0u) << services.details[0];
    }
  }
}

TEST_F(DatabaseAccess, WritesTextsAndRefusesBadCells) {
  std::string copy;
  EXPECT_TRUE(database.SetText(0, 4, 1, "Bat"));
  EXPECT_EQ(database.GetText(0, 4, 1, &copy), "Bat");
  EXPECT_EQ(copy, "Bat");
  EXPECT_FALSE(database.SetText(0, 4, 0, "x"));
  // Arguments outside the database are refused, not written anywhere.
  EXPECT_FALSE(database.SetText(3, 0, 1, "x"));
  EXPECT_FALSE(database.SetText(0, 10, 1, "x"));
  EXPECT_FALSE(database.SetText(0, 0, -1, "x"));
  EXPECT_EQ(database.ItemCount(0), 3);
  EXPECT_EQ(database.ItemCount(1), -1);
  EXPECT_EQ(database.ItemCount(-1), -1);
  EXPECT_EQ(database.DataCount(-4), -1);

  ASSERT_NE(database.NumberCellAddress(0, 2, 2), nullptr);
  *database.NumberCellAddress(0, 2, 2) = 99;
  EXPECT_EQ(database.GetNumber(0, 2, 2), 99);
  EXPECT_EQ(database.NumberCellAddress(0, 2, 1), nullptr);
  EXPECT_EQ(database.NumberCellAddress(0, 10, 0), nullptr);
  EXPECT_EQ(database.NumberCellAddress(0, 0, 3), nullptr);
  EXPECT_TRUE(services.reports.empty());
}

TEST_F(DatabaseAccess, ResizesResetsAndInserts) {
  AddType(database, "Empty", {1000}, 0);
  EXPECT_EQ(database.DataCount(1), -1);  // no entries is -1, not 0
  database.SetDataCount(0, 3);
  EXPECT_EQ(database.DataCount(0), 3);
  EXPECT_EQ(database.types[0].data_names.size(), 3u);
  EXPECT_EQ(database.GetText(0, 2, 1), "Slime");
  database.SetDataCount(5, 3);
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0], "このDBにタイプ5は存在しません、対象DBを間違えていないかご確認下さい");

  database.ResetData(0, 2);
  EXPECT_EQ(database.GetNumber(0, 2, 0), 50);
  EXPECT_EQ(database.GetNumber(0, 2, 2), 7);
  EXPECT_EQ(database.GetText(0, 2, 1), "");
  services.reports.clear();
  database.ResetData(8, -1);
  EXPECT_EQ(services.reports, (std::vector<std::string>{
                                  "DB初期化:初期化しようとしたタイプ番号8がありません",
                                  "DB初期化:初期化しようとしたデータ番号 -1 はマイナスです"}));
  database.ResetData(0, 3);  // beyond the entries: nothing, no report
  EXPECT_EQ(services.reports.size(), 2u);

  Database& variables = engine::VariableDatabase();
  AddType(variables, "V", {2000, 1000}, 9995, {"n", "v"}, {0, 8});
  variables.type_data[0].entries[1].numbers[0] = 77;
  EXPECT_FALSE(engine::InsertVariableDbData(0, 1, 6));
  EXPECT_TRUE(engine::InsertVariableDbData(0, 1, 5));
  EXPECT_EQ(variables.DataCount(0), 10000);
  EXPECT_EQ(variables.GetNumber(0, 1, 1), 8);
  EXPECT_EQ(variables.GetNumber(0, 6, 1), 77);
  EXPECT_EQ(variables.types[0].data_names.size(), 10000u);
  EXPECT_FALSE(engine::InsertVariableDbData(0, -1, 1));
  EXPECT_FALSE(engine::InsertVariableDbData(-1, 0, 1));
  // Inserting past the end first grows the type up to the position.
  AddType(variables, "W", {1000}, 2, {"v"}, {3});
  EXPECT_TRUE(engine::InsertVariableDbData(1, 5, 2));
  EXPECT_EQ(variables.DataCount(1), 7);
  EXPECT_EQ(variables.GetNumber(1, 6, 0), 3);
}

TEST_F(DatabaseAccess, InsertionPastTheEndNeverGrowsATypeBeyondTenThousandEntries) {
  Database& variables = engine::VariableDatabase();
  AddType(variables, "V", {1000}, 3, {"v"}, {4});
  // The type grows to the position first: 9,999 + 2 entries would pass the bound.
  EXPECT_FALSE(engine::InsertVariableDbData(0, 9999, 2));
  EXPECT_FALSE(engine::InsertVariableDbData(0, 2000000000, 1));
  EXPECT_EQ(variables.DataCount(0), 3);
  EXPECT_TRUE(engine::InsertVariableDbData(0, 9999, 1));
  EXPECT_EQ(variables.DataCount(0), 10000);
  EXPECT_EQ(variables.GetNumber(0, 9999, 0), 4);
}

TEST_F(DatabaseAccess, NamesFollowEveryNameMode) {
  Database& user = engine::UserDatabase();
  Database& system = engine::SystemDatabase();
  Database& variables = engine::VariableDatabase();
  user.kind = engine::kDatabaseUser;
  // Type 0 names its entries itself; 1 by its first text; 2 and 3 as type 1 (mode 2 walks back
  // over mode-2 types); 4 by system type 0; 5 by variable type 0; 6 an unknown mode.
  AddType(user, "Own", {1000}, 2);
  user.types[0].data_names = {"zero", "one"};
  AddType(user, "Texts", {1000, 2000}, 2, {}, {}, 1);
  user.type_data[1].entries[1].texts = {"first text"};
  AddType(user, "Same", {1000}, 2, {}, {}, 2);
  AddType(user, "Same2", {1000}, 2, {}, {}, 2);
  AddType(user, "Sys", {1000}, 2, {}, {}, 10000);
  AddType(user, "Var", {1000}, 2, {}, {}, 30000);
  AddType(user, "Odd", {1000}, 2, {}, {}, 5);
  AddType(system, "S", {1000}, 1);
  system.types[0].data_names = {"system zero"};
  // Variable type 0 refers to user type 7, which refers back: a loop.
  AddType(variables, "Loop", {1000}, 2, {}, {}, 20007);
  AddType(user, "Back", {1000}, 2, {}, {}, 30000);
  engine::BuildDatabaseNameIndex();

  struct Case {
    int32_t t, d;
    std::string name;
  };
  const Case cases[] = {
      {0, 1, "one"},      {1, 1, "first text"}, {1, 0, ""},          {2, 1, "first text"},
      {3, 1, "first text"}, {4, 0, "system zero"}, {4, 1, "×NoData"}, {6, 0, ""},
      {7, 0, "×LoopError"}, {0, 2, "×NoData"},  {-1, 0, "×NoData"},  {0, -1, "×NoData"},
      {20, 0, "×NoData"},
  };
  for (const Case& c : cases) EXPECT_EQ(user.DataName(c.t, c.d, 0), c.name) << c.t << " " << c.d;
  // Mode 2 on the first type has nothing to walk back to.
  Database alone;
  AddType(alone, "A", {1000}, 1, {}, {}, 2);
  EXPECT_EQ(alone.DataName(0, 0, 0), "×NoData");
  EXPECT_EQ(user.TypeName(99), "×NoData");
  EXPECT_EQ(user.ItemName(0, 5), "×NoData");
  EXPECT_EQ(user.links[0], &system);
  EXPECT_EQ(variables.links[1], &user);
}

TEST_F(DatabaseAccess, TheNameIndexKeepsTheLowestNumberAndShifts) {
  Database& user = engine::UserDatabase();
  AddType(user, "Items", {1000, 1000}, 7, {"price", "price"});
  AddType(user, "Items", {1000}, 1);
  user.types[0].data_names = {"a", "b", "a", "c", "d", "e", "f"};
  engine::BuildDatabaseNameIndex();
  EXPECT_EQ(user.type_index.at("Items"), 0);
  EXPECT_EQ(user.data_index[0].at("a"), 0);
  EXPECT_EQ(user.item_index[0].at("price"), 0);

  engine::ShiftDataNameIndex(2, 0, 3, -2);
  EXPECT_EQ(user.data_index[0].at("c"), -1);
  EXPECT_EQ(user.data_index[0].at("d"), -1);
  EXPECT_EQ(user.data_index[0].at("e"), 3);
  EXPECT_EQ(user.data_index[0].at("b"), 1);
  engine::ShiftDataNameIndex(2, 0, 1, 4);
  EXPECT_EQ(user.data_index[0].at("a"), 0);
  EXPECT_EQ(user.data_index[0].at("b"), 5);
  engine::ShiftDataNameIndex(7, 0, 1, 4);  // no such database: nothing
  engine::ShiftDataNameIndex(2, 9, 1, 4);
}


// Every text byte the database holds, walked cell by cell.
size_t WalkedTextBytes(const Database& database) {
  size_t bytes = 0;
  for (const engine::DatabaseTypeData& block : database.type_data) {
    for (const engine::DatabaseData& entry : block.entries) {
      for (const std::string& text : entry.texts) bytes += text.size();
    }
  }
  return bytes;
}

// The count of text bytes each change of texts keeps equals a walk of every cell afterwards: the
// count is made before the change, so that the change itself has to keep it.
TEST_F(DatabaseAccess, EveryChangeOfTextsKeepsTheTextBytesEqualToAWalk) {
  struct Case {
    const char* name;
    std::function<void(Database&)> change;
    size_t after;  // the walk's bytes, worked out by hand
  };
  const std::string long_text(1001, 'x');
  // Entries 1 to 4 hold 1, 22, 333 and 4444 bytes: 4800 in all.
  const Case cases[] = {
      {"a text made longer", [&](Database& d) { d.SetText(0, 2, 1, long_text); }, 4800 - 22 + 1001},
      {"a text made shorter", [](Database& d) { d.SetText(0, 3, 1, "S"); }, 4800 - 333 + 1},
      {"a text into a number item", [](Database& d) { d.SetText(0, 3, 0, "refused"); }, 4800},
      {"an entry reset", [](Database& d) { d.ResetData(0, 4); }, 4800 - 4444},
      {"a reset of an entry past the last", [](Database& d) { d.ResetData(0, 11); }, 4800},
      {"the type shrunk past two texts", [](Database& d) { d.SetDataCount(0, 3); }, 23},
      {"the type shrunk to nothing", [](Database& d) { d.SetDataCount(0, 0); }, 0},
      {"the type grown", [](Database& d) { d.SetDataCount(0, 41); }, 4800},
      {"a CSV import over two texts",
       [](Database& d) { d.ApplyCsv("h\n1,Bat,2\n3,Dragonfly,4\n", 0, 2, 100, 1); }, 4800 - 22 - 333 + 3 + 9},
      {"a CSV import held to 6 bytes a text",
       [](Database& d) {
         d.ApplyCsv("h\n1,Bat,2\n3,Dragonfly,4\n", 0, 2, 100, 1,
                    [](size_t, size_t wanted) { return std::min<size_t>(wanted, 6); });
       },
       4800 - 22 - 333 + 3 + 6},
      {"a CSV import of numbers only", [](Database& d) { d.ApplyCsv("h\n1,Bat,2\n", 0, 2, 100, 0); }, 4800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database fresh;
    AddType(fresh, "Monsters", {1000, 2000, 1001}, 10, {"HP", "Name", "MP"}, {50, 0, 7});
    ASSERT_EQ(fresh.TextBytes(), 0u);
    const size_t sizes[] = {1, 22, 333, 4444};
    for (int32_t d = 1; d <= 4; ++d) fresh.SetText(0, d, 1, std::string(sizes[d - 1], 'a'));
    ASSERT_EQ(fresh.TextBytes(), 4800u);
    c.change(fresh);
    EXPECT_EQ(WalkedTextBytes(fresh), c.after);
    EXPECT_EQ(fresh.TextBytes(), c.after);
  }
}

// A CSV import hands its bound the bytes the cell held before and the field's bytes, and keeps
// the field's whole characters within what the bound gives.
TEST_F(DatabaseAccess, ACsvImportKeepsTheWholeCharactersItsBoundAllows) {
  database.SetText(0, 1, 1, "four");
  std::vector<std::pair<size_t, size_t>> asked;
  const auto bound = [&asked](size_t before, size_t wanted) {
    asked.emplace_back(before, wanted);
    return std::min<size_t>(wanted, 5);
  };
  // "あい" is 6 bytes: 5 keep only "あ".
  EXPECT_EQ(database.ApplyCsv("h\n1,abc,2\n3,\xE3\x81\x82\xE3\x81\x84,4\n", 0, 1, 100, 1, bound), 2);
  EXPECT_EQ(database.GetText(0, 1, 1), "abc");
  EXPECT_EQ(database.GetText(0, 2, 1), "\xE3\x81\x82");
  EXPECT_EQ(asked, (std::vector<std::pair<size_t, size_t>>{{4, 3}, {5, 6}}));
  EXPECT_EQ(database.TextBytes(), 6u);
}

}  // namespace database_access_test

namespace database_access_test {

// Each database's label and the placeholder names come from the message catalogue, in the
// language in force; a kind outside 0 to 2 is labelled "Error DB" in every language.
TEST_F(DatabaseAccess, LabelsAndPlaceholderNamesComeFromTheCatalogue) {
  struct Case {
    int32_t language;
    const char* user;
    const char* variable;
    const char* system;
    const char* no_data;
    const char* loop;
  };
  const Case cases[] = {
      {kSystemLanguageJapanese, "ユーザDB", "可変DB", "システムDB", "×NoData", "×LoopError"},
      {kSystemLanguageEnglish, "User DB", "Variant DB", "System DB", "X NoData", "X LoopError"},
  };
  for (const Case& c : cases) {
    SetSystemLanguage(c.language);
    const std::pair<int32_t, const char*> labels[] = {
        {engine::kDatabaseUser, c.user}, {engine::kDatabaseVariable, c.variable},
        {engine::kDatabaseSystem, c.system}, {3, "Error DB"}, {-1, "Error DB"}};
    for (const auto& [kind, label] : labels) {
      database.kind = kind;
      EXPECT_EQ(database.Label(), label) << kind;
    }
    EXPECT_EQ(database.TypeName(5), c.no_data);
    EXPECT_EQ(database.ItemName(0, 9), c.no_data);
    EXPECT_EQ(database.DataName(0, 99, 0), c.no_data);
    EXPECT_EQ(database.DataName(0, 0, 51), c.loop);
    EXPECT_EQ(database.DataName(0, 0, 50), "");  // depth 50 is still a name (here an empty one)
  }
  SetSystemLanguage(kSystemLanguageJapanese);
}

}  // namespace database_access_test

namespace database_access_test {

// Mode 2 walks back over every mode-2 type before it (the name of type 3 after types 1 and 2
// in mode 2 is type 0's); mode 1 takes the entry's first text of several; a linked type whose
// own mode names the same place gives "×NoData" at once instead of following itself.
TEST_F(DatabaseAccess, NameModesWalkBackTakeTheFirstTextAndRefuseASelfReference) {
  Database chain;
  AddType(chain, "Own", {1000}, 2);
  chain.types[0].data_names = {"zero", "one"};
  for (int k = 1; k <= 3; ++k) AddType(chain, "Same" + std::to_string(k), {1000}, 2, {}, {}, 2);
  EXPECT_EQ(chain.DataName(3, 1, 0), "one");
  EXPECT_EQ(chain.DataName(2, 0, 0), "zero");
  // The walk back is one step of the name's depth, however many mode-2 types it passes.
  for (int k = 4; k <= 120; ++k) AddType(chain, "Same" + std::to_string(k), {1000}, 2, {}, {}, 2);
  EXPECT_EQ(chain.DataName(120, 1, 49), "one");

  Database texts;
  AddType(texts, "Texts", {2000, 1000, 2001}, 1, {}, {}, 1);
  texts.type_data[0].entries[0].texts = {"first", "second"};
  EXPECT_EQ(texts.DataName(0, 0, 0), "first");

  Database& system = engine::SystemDatabase();
  Database& user = engine::UserDatabase();
  AddType(system, "S0", {1000}, 1);
  AddType(system, "Itself", {1000}, 1, {}, {}, 10001);  // system type 1 named by system type 1
  AddType(user, "ToItself", {1000}, 1, {}, {}, 10001);
  engine::BuildDatabaseNameIndex();
  EXPECT_EQ(user.DataName(0, 0, 0), "×NoData");
  EXPECT_EQ(system.DataName(1, 0, 0), "×NoData");
}

// The name index follows mode 2 to the nearest preceding type of another mode, run after run,
// and into a run of the linked database: every mode-2 type of a run maps its entries by the
// names of the type before the run.
TEST_F(DatabaseAccess, NameIndexOfModeTwoRunsTakesTheNamesOfTheTypeBeforeEachRun) {
  Database& system = engine::SystemDatabase();
  Database& user = engine::UserDatabase();
  // A run longer than the name's depth limit: the run is one step, however long.
  constexpr int32_t kRunA = 61;
  const int32_t b = kRunA + 1;
  const int32_t last = b + 3;
  AddType(system, "A", {1000}, 3);
  system.types[0].data_names = {"a0", "a1", "a2"};
  for (int32_t t = 1; t <= kRunA; ++t) AddType(system, "RunA" + std::to_string(t), {1000}, 3, {}, {}, 2);
  AddType(system, "B", {1000}, 3);
  system.types[static_cast<size_t>(b)].data_names = {"b0", "b1", "b2"};
  for (int32_t t = b + 1; t <= last; ++t) AddType(system, "RunB" + std::to_string(t), {1000}, 3, {}, {}, 2);
  AddType(user, "Linked", {1000}, 3, {}, {}, 10000 + last);  // the last type of the second run
  for (int32_t t = 1; t <= last; ++t) system.types[static_cast<size_t>(t)].data_names.resize(3);
  user.types[0].data_names.resize(3);
  engine::BuildDatabaseNameIndex();
  using Names = std::unordered_map<std::string, int32_t>;
  const Names a_names{{"a0", 0}, {"a1", 1}, {"a2", 2}};
  const Names b_names{{"b0", 0}, {"b1", 1}, {"b2", 2}};
  for (int32_t t = 1; t <= kRunA; ++t) EXPECT_EQ(system.data_index[static_cast<size_t>(t)], a_names) << t;
  for (int32_t t = b + 1; t <= last; ++t) EXPECT_EQ(system.data_index[static_cast<size_t>(t)], b_names) << t;
  EXPECT_EQ(user.data_index[0], b_names);
  // Outside the index build, a changed mode is followed at once.
  system.type_data[static_cast<size_t>(b + 1)].name_mode = 0;
  system.types[static_cast<size_t>(b + 1)].data_names = {"c0", "c1", "c2"};
  EXPECT_EQ(system.DataName(last, 1, 0), "c1");
}

// Growing a type appends one empty data name for each new entry to the names it has, however
// many that is; shrinking cuts the names at the new count.
TEST_F(DatabaseAccess, GrowingATypeAppendsANameForEachNewEntry) {
  Database names;
  AddType(names, "T", {1000}, 3);
  names.types[0].data_names = {"only"};
  names.SetDataCount(0, 5);
  EXPECT_EQ(names.types[0].data_names, (std::vector<std::string>{"only", "", ""}));
  names.SetDataCount(0, 2);
  EXPECT_EQ(names.types[0].data_names, (std::vector<std::string>{"only", ""}));
}

}  // namespace database_access_test
