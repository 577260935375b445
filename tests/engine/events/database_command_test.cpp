#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/text_helpers.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/engine/events/command_fixture.h"
#include "tests/support/language_scope.h"

namespace database_command_test {

using events_test_support::CommandTest;
constexpr int32_t V0 = 2000000;
constexpr int32_t S0 = 3000000;
constexpr int32_t kVariable = 0 << 8, kSystem = 1 << 8, kUser = 2 << 8;
constexpr int32_t kRead = 1 << 12;

// The databases of the interpreter fixture (user and variable type 0: a number item "n" with
// default 5 or 6 and a text item "t", 3 entries; system types of one number item) and a user
// type 1 "Second" of five numbers whose item 4 and item 3 carry "\d" codes.
class DatabaseCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    data_test_support::AddType(engine::UserDatabase(), "Second", {1000, 1001, 1002, 1003, 1004}, 4,
                               {"a", "b", "c", "Slot\\d[3", "Slot\\d[10]"});
    engine::VariableDatabaseLookup().data_counts = {3};
    engine::BuildDatabaseNameIndex();
    engine::GetVariableStore().stringVariables.assign(4, std::string());
  }

  void Do(int32_t code, std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    Frames(*Start(code, std::move(arguments), std::move(strings)), 1);
  }
  static int32_t& Cell(engine::Database& database, int32_t t, int32_t d, int32_t i) {
    int32_t* cell = database.NumberCellAddress(t, d, i);
    EXPECT_NE(cell, nullptr) << t << " " << d << " " << i;
    static int32_t none;
    return cell != nullptr ? *cell : none;
  }
  static std::string S(int32_t n) { return engine::GetVariableStore().stringVariables[static_cast<size_t>(n)]; }
};

TEST_F(DatabaseCommandTest, OperationEdges) {
  engine::Database& user = engine::UserDatabase();
  engine::VariableStore& store = engine::GetVariableStore();
  // Division and remainder by 0 count the divisor as 1.
  Cell(user, 0, 0, 0) = 5;
  Do(250, {0, 0, 0, kUser | (4 << 4), 0});
  EXPECT_EQ(Cell(user, 0, 0, 0), 5);
  Do(250, {0, 0, 0, kUser | (5 << 4), 0});
  EXPECT_EQ(Cell(user, 0, 0, 0), 0);
  // A write into the user database reads back the same.
  store.SetNumber(V0 + 1, 321);
  Do(250, {0, 1, 0, kUser, V0 + 1});
  EXPECT_EQ(Cell(user, 0, 1, 0), 321);
  Do(250, {0, 1, 0, kUser | kRead, V0 + 2});
  EXPECT_EQ(V(2), 321);
  // Texts: assign from a string variable, append the expanded string 0.
  store.stringVariables[0] = "ab";
  Do(250, {0, 1, 1, kUser, S0});
  Do(250, {0, 1, 1, kUser | 2 | (1 << 4), 0}, {"cd"});
  EXPECT_EQ(user.GetText(0, 1, 1), "abcd");
  Do(250, {0, 1, 1, kUser | kRead, S0 + 1});
  EXPECT_EQ(S(1), "abcd");
  // The data count of system type 2 loses the ten spare entries.
  engine::SystemDatabase().SetDataCount(2, 13);
  Do(250, {2, -1, 0, kSystem | kRead, V0 + 3});
  EXPECT_EQ(V(3), 3);
  Do(250, {1, 0, -1, kUser | kRead, V0 + 4});
  EXPECT_EQ(V(4), 5);  // the item count
  // Item names with "\d[n]" codes.
  Do(250, {1, -3, 4, kUser | kRead, S0 + 2});
  EXPECT_EQ(S(2), "Slot14");
  Do(250, {1, -3, 3, kUser | kRead, S0 + 2});
  EXPECT_EQ(S(2), "Slot[3");
  // A type by name with data and item -3: its number into a number, refused into a text.
  Do(250, {0, -3, -3, kUser | kRead | (1 << 16), V0 + 5}, {"", "Second", "", ""});
  EXPECT_EQ(V(5), 1);
  Do(250, {0, -3, -3, kUser | kRead | (1 << 16), S0 + 3}, {"", "Second", "", ""});
  EXPECT_EQ(reports, std::vector<std::string>{
                         MessageCatalog::TextUtf8("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました")});
  // By-name bits with fewer than four strings use the numbers.
  reports.clear();
  Cell(user, 0, 2, 0) = 77;
  Do(250, {0, 2, 0, kUser | kRead | (7 << 16), V0 + 6}, {"", "nothing"});
  EXPECT_EQ(V(6), 77);
  // A missing name ends the command; a field above 2 is refused silently.
  Do(250, {0, 2, 0, kUser | kRead | (1 << 16), V0 + 7}, {"", "nothing", "", ""});
  EXPECT_EQ(reports.size(), 1u);
  Do(250, {0, 2, 0, (3 << 8), V0 + 6});
  Do(250, {0, -2, 0, (5 << 8), 0});
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(V(7), 0);
  // Negative numbers are reported and nothing is written.
  reports.clear();
  store.SetNumber(V0 + 8, -4);
  Do(250, {0, V0 + 8, 0, kUser, 9});
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(user.DataCount(0), 3);
}

// The data count read from system types 1 to 3 leaves out their ten spare entries, and only
// theirs (not their item count); a direction other than write and read does nothing.
TEST_F(DatabaseCommandTest, OnlySystemTypes1To3LoseTheirSpareEntriesAndOtherDirectionsDoNothing) {
  const struct {
    int32_t type, item_argument, data_argument, read;
  } cases[] = {
      {0, 0, -1, 13}, {1, 0, -1, 3}, {2, 0, -1, 3}, {3, 0, -1, 3}, {4, 0, -1, 13}, {2, -1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", data " << c.data_argument << ", item " << c.item_argument);
    engine::SystemDatabase().SetDataCount(c.type, 13);
    Do(250, {c.type, c.data_argument, c.item_argument, kSystem | kRead, V0 + 3});
    EXPECT_EQ(V(3), c.read);
  }
  engine::Database& user = engine::UserDatabase();
  Cell(user, 0, 1, 0) = 11;
  engine::GetVariableStore().SetNumber(V0 + 1, 999);
  for (const int32_t direction : {2, 3, 15}) {
    SCOPED_TRACE(direction);
    Do(250, {0, 1, 0, kUser | (direction << 12), V0 + 1});
    EXPECT_EQ(Cell(user, 0, 1, 0), 11);
    EXPECT_EQ(V(1), 999);
  }
  EXPECT_TRUE(reports.empty());
}

// Every report of the operation by the case that makes it, with its detail; nothing is written
// after any of them.
TEST_F(DatabaseCommandTest, EveryReportOfTheOperationWithItsDetail) {
  const auto TextUtf8 = [](const char* japanese) { return std::string(MessageCatalog::TextUtf8(japanese)); };
  std::vector<std::string> told;
  data.report_error = [&told](const std::string& message, const std::string& detail, const std::string&) {
    told.push_back(message + "|" + detail);
  };
  engine::VariableStore& store = engine::GetVariableStore();
  store.SetNumber(V0 + 9, S0);      // names a text
  store.SetNumber(V0 + 10, V0 + 1);  // names a number
  const std::string P = std::to_string(V0 + 1);
  const std::vector<std::string> by_name = {"", "Nope", "Nope", "Nope"};
  const auto fill = [](const char* message, const std::string& first, const std::string& second = std::string()) {
    return second.empty() ? engine::FillMessage(MessageCatalog::TextUtf8(message), {first})
                          : engine::FillMessage(MessageCatalog::TextUtf8(message), {first, second});
  };
  struct Row {
    const char* what;
    std::vector<int32_t> arguments;
    std::vector<std::string> strings;
    std::string report;  // message|detail
  };
  const Row rows[] = {
      {"type name missing", {0, 0, 0, kUser | kRead | (1 << 16), V0 + 1}, by_name,
       TextUtf8("【DB操作】 以下のタイプ名は存在しません") + "|Nope"},
      {"data name missing", {1, 0, 0, kUser | kRead | (1 << 17), V0 + 1}, by_name,
       fill("【DB操作】 タイプ%d  には以下のデータ名は存在しません", "1") + "|Nope"},
      {"item name missing", {1, 0, 0, kUser | kRead | (1 << 18), V0 + 1}, by_name,
       fill("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません", "1", "0") + "|Nope"},
      {"negative type written", {-1, 0, 0, kUser, 9}, {}, TextUtf8("DB操作：タイプ番号がマイナスです！") + "|-1"},
      {"negative data written", {0, -5, 0, kUser, 9}, {}, fill("DB操作：データ番号がマイナスです！ => データ %d", "-5") + "|"},
      {"negative item written", {0, 1, -5, kUser, 9}, {}, TextUtf8("DB操作：内容番号がマイナスです！") + "|1"},
      {"a text into a number cell", {0, 0, 0, kUser, S0}, {},
       TextUtf8("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました") + "|"},
      {"a text through a variable into a number cell", {0, 0, 0, kUser | 1, V0 + 9}, {},
       TextUtf8("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました") + "|" +
           fill("代入先 %d", "1000000000")},
      {"string 0 into a number cell", {0, 0, 0, kUser | 2, 0}, {"x"},
       TextUtf8("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました") + "|"},
      {"a number into a text cell", {0, 0, 1, kUser, V0 + 1}, {},
       TextUtf8("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました") + "|1000000001"},
      {"a number through a variable into a text cell", {0, 0, 1, kUser | 1, V0 + 10}, {},
       TextUtf8("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました") + "|"},
      {"a type name into a number", {0, -3, -3, kUser | kRead, V0 + 1}, {},
       fill("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)", P) + "|"},
      {"a data name into a number", {0, 0, -3, kUser | kRead, V0 + 1}, {},
       fill("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)", P) + "|"},
      {"an item name into a number", {0, -3, 0, kUser | kRead, V0 + 1}, {},
       fill("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)", P) + "|"},
      {"a found item number into a text", {1, -3, 0, kUser | kRead | (1 << 18), S0}, {"", "", "", "a"},
       TextUtf8("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました") + "|"},
      {"the count of a missing user type", {9, -1, 0, kUser | kRead, V0 + 1}, {},
       TextUtf8("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ") + "|" + fill("ユーザDB タイプ%d", "9")},
      {"the count of a missing system type", {99, -1, 0, kSystem | kRead, V0 + 1}, {},
       TextUtf8("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ") + "|" + fill("ｼｽﾃﾑDB タイプ%d", "99")},
      {"the count of a missing variable type", {9, 0, -1, kVariable | kRead, V0 + 1}, {},
       TextUtf8("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ") + "|" + fill("可変DB タイプ%d", "9")},
      {"negative type read", {-1, 0, 0, kUser | kRead, V0 + 1}, {}, TextUtf8("DB操作：タイプ番号がマイナスです！") + "|"},
      {"negative data read", {0, -5, 0, kUser | kRead, V0 + 1}, {},
       fill("DB操作：データ番号がマイナスです！ => データ %d", "-5") + "|"},
      {"negative item read", {0, 0, -5, kUser | kRead, V0 + 1}, {}, TextUtf8("DB操作：内容番号がマイナスです！") + "|"},
      {"a number cell into a text", {0, 0, 0, kUser | kRead, S0}, {},
       TextUtf8("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました") + "|" +
           fill("代入先 %d 代入元 %d", std::to_string(S0), "1000000000")},
      {"a text cell into a number", {0, 0, 1, kUser | kRead, V0 + 1}, {},
       fill("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)", "1000000001", P) + "|"},
  };
  engine::Database& user = engine::UserDatabase();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    told.clear();
    store.SetNumber(V0 + 1, 44);
    store.stringVariables[0] = "kept";
    Cell(user, 0, 0, 0) = 5;
    Do(250, row.arguments, row.strings);
    EXPECT_EQ(told, std::vector<std::string>{row.report});
    EXPECT_EQ(V(1), 44);
    EXPECT_EQ(S(0), "kept");
    EXPECT_EQ(Cell(user, 0, 0, 0), 5);
  }
}

// The numbered reports in English keep their numbers; the read of a type name into a number
// is told in Japanese in both languages. Each report is in the player's language, so one
// written past the catalogue in its Japanese form shows here.
TEST_F(DatabaseCommandTest, NumberedReportsInEnglishKeepTheirNumbers) {
  const testsupport::LanguageScope english(kSystemLanguageEnglish);
  std::vector<std::string> told;
  data.report_error = [&told](const std::string& message, const std::string& detail, const std::string&) {
    told.push_back(message + "|" + detail);
  };
  engine::VariableStore& store = engine::GetVariableStore();
  store.SetNumber(V0 + 9, S0);      // names a text
  store.SetNumber(V0 + 10, V0 + 1);  // names a number
  const std::string P = std::to_string(V0 + 1);
  const struct {
    const char* what;
    std::vector<int32_t> arguments;
    std::vector<std::string> strings;
    std::string report;  // message|detail
  } rows[] = {
      {"ERROR1 a text into a number cell", {0, 0, 0, kUser, S0}, {},
       "DB write ERROR1: Attempted to store string in variable storage|"},
      {"ERROR2 a number into a text cell", {0, 0, 1, kUser, V0 + 1}, {},
       "DB write ERROR2: Attempted to store variable in string storage|1000000001"},
      {"ERROR3.5 a text through a variable into a number cell", {0, 0, 0, kUser | 1, V0 + 9}, {},
       "DB Write ERROR3.5: Attempted to substitute string in variable storage|Substitute  1000000000"},
      {"ERROR4 a number through a variable into a text cell", {0, 0, 1, kUser | 1, V0 + 10}, {},
       "DB Write ERROR4: Attempted to substitute variable in string storage|"},
      {"ERROR5 string 0 into a number cell", {0, 0, 0, kUser | 2, 0}, {"x"},
       "DB Write ERROR5: Attempted to substitute string in variable storage|"},
      {"ERROR6 a number cell into a text", {0, 0, 0, kUser | kRead, S0}, {},
       "DB Read Error6:  Attempted to substitute variable in string storage|Sub dest " + std::to_string(S0) +
           " Sub loc 1000000000"},
      {"ERROR7 a text cell into a number", {0, 0, 1, kUser | kRead, V0 + 1}, {},
       "DB Read Error7:  Attempted to substitute string in variable storage (from 1000000001 to " + P + ")|"},
      {"ERROR7 a type name into a number", {0, -3, -3, kUser | kRead, V0 + 1}, {},
       "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を" + P + "に)|"},
      {"ERROR7 a data name into a number", {0, 0, -3, kUser | kRead, V0 + 1}, {},
       "DB Read ERROR7: Attempted to substitute string in variable storage (data name to " + P + ")|"},
      {"ERROR7 an item name into a number", {0, -3, 0, kUser | kRead, V0 + 1}, {},
       "DB Read ERROR7: Attempted to substitute string in variable storage (item name to " + P + ")|"},
      {"the count of a missing variable type", {9, 0, -1, kVariable | kRead, V0 + 1}, {},
       "DB Read Error: The type number does not exist.|Variant DB type9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    told.clear();
    store.SetNumber(V0 + 1, 44);
    store.stringVariables[0] = "kept";
    Do(250, row.arguments, row.strings);
    EXPECT_EQ(told, std::vector<std::string>{row.report});
  }
}

// A command whose type, data and item numbers are all negative reports each of them, in that
// order, before it ends: a write gives the type's number and, with the item's message, the data
// number as details; a read gives only the data number, inside its message.
TEST_F(DatabaseCommandTest, EveryNegativeNumberOfOneOperationIsReportedInOrder) {
  std::vector<std::string> told;
  data.report_error = [&told](const std::string& message, const std::string& detail, const std::string&) {
    told.push_back(message + "|" + detail);
  };
  const std::string type = std::string(MessageCatalog::TextUtf8("DB操作：タイプ番号がマイナスです！")) + "|";
  const std::string data_message =
      engine::FillMessage(MessageCatalog::TextUtf8("DB操作：データ番号がマイナスです！ => データ %d"), {"-5"}) + "|";
  const std::string item = std::string(MessageCatalog::TextUtf8("DB操作：内容番号がマイナスです！")) + "|";
  const struct {
    const char* what;
    int32_t word;
    std::vector<std::string> reports;
  } rows[] = {
      {"write", kUser, {type + "-3", data_message, item + "-5"}},
      {"read", kUser | kRead, {type, data_message, item}},
  };
  engine::GetVariableStore().SetNumber(V0 + 1, 44);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    told.clear();
    Do(250, {-3, -5, -7, row.word, V0 + 1});
    EXPECT_EQ(told, row.reports);
    EXPECT_EQ(V(1), 44);
  }
}

// Texts and names moved by the operation, one command a row in order, each row naming the text
// it leaves (a string variable or the user text cell (0, 0, 1)): string 0, a cell's text and a
// name are expanded on their way (the fixture's expansion puts "E:" before a text), a string
// variable is not; an append takes operator 1, an operator other than 0 and 1 leaves a text as it
// is, and an indirect read goes to the place its variable names. A count read with both data and
// item -1 gives the item count (5 items, 3 entries).
TEST_F(DatabaseCommandTest, TextsAndNamesMovedByEachOperatorAndMode) {
  engine::Database& user = engine::UserDatabase();
  engine::VariableStore& store = engine::GetVariableStore();
  text.prefix = "E:";
  store.SetNumber(V0 + 8, S0 + 3);  // the place of the indirect read
  store.stringVariables[0] = "s0";
  store.stringVariables[2] = "x";
  constexpr int32_t kCell = -1;
  const struct {
    const char* what;
    std::vector<int32_t> arguments;
    std::vector<std::string> strings;
    int32_t text;  // a string variable, or kCell
    std::string expected;
  } rows[] = {
      {"string 0 expanded into the cell", {0, 0, 1, kUser | 2, 0}, {"<a>"}, kCell, "E:<a>"},
      {"string 0 with operator 2 leaves the cell", {0, 0, 1, kUser | 2 | (2 << 4), 0}, {"y"}, kCell, "E:<a>"},
      {"string 0 appended to the cell", {0, 0, 1, kUser | 2 | (1 << 4), 0}, {"z"}, kCell, "E:<a>E:z"},
      {"a string variable into the cell as it is", {0, 0, 1, kUser, S0}, {}, kCell, "s0"},
      {"the cell read expanded", {0, 0, 1, kUser | kRead, S0 + 1}, {}, 1, "E:s0"},
      {"the cell read through a variable naming the place", {0, 0, 1, kUser | kRead | 1, V0 + 8}, {}, 3, "E:s0"},
      {"a type name appended", {1, -3, -3, kUser | kRead | (1 << 4), S0 + 2}, {}, 2, "xE:Second"},
      {"a type name with operator 3 leaves the text", {1, -3, -3, kUser | kRead | (3 << 4), S0 + 2}, {}, 2, "xE:Second"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Do(250, row.arguments, row.strings);
    EXPECT_EQ(row.text == kCell ? user.GetText(0, 0, 1) : S(row.text), row.expected);
  }
  user.SetDataCount(1, 3);
  Do(250, {1, -1, -1, kUser | kRead, V0 + 4});
  EXPECT_EQ(V(4), 5);
  Do(250, {1, -1, 0, kUser | kRead, V0 + 4});
  EXPECT_EQ(V(4), 3);
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// The operators over a number cell (5, then each operand 4 or 0), and the numbers found for
// names going into a number: the data number of a data name, the item number of an item name.
TEST_F(DatabaseCommandTest, OperatorsAndNumbersFoundForNames) {
  engine::Database& user = engine::UserDatabase();
  engine::VariableStore& store = engine::GetVariableStore();
  struct Row {
    const char* op;
    int32_t code, operand, result;
  };
  const Row rows[] = {{"assign", 0, 4, 4},   {"add", 1, 4, 9},       {"subtract", 2, 4, 1},
                      {"multiply", 3, 4, 20}, {"divide", 4, 4, 1},    {"remainder", 5, 4, 1},
                      {"larger", 6, 4, 5},    {"smaller", 7, 4, 4},   {"divide by 0", 4, 0, 5},
                      {"remainder by 0", 5, 0, 0}, {"operator 8 stores nothing", 8, 4, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op);
    Cell(user, 1, 2, 3) = 5;
    store.SetNumber(V0 + 1, row.operand);
    Do(250, {1, 2, 3, kUser | (row.code << 4), V0 + 1});
    EXPECT_EQ(Cell(user, 1, 2, 3), row.result);
  }
  user.types[1].data_names = {"zero", "one", "two", "three"};
  engine::BuildDatabaseNameIndex();
  store.SetNumber(V0 + 2, 100);
  Do(250, {1, 0, -3, kUser | kRead | (1 << 17) | (1 << 4), V0 + 2}, {"", "", "two", ""});
  EXPECT_EQ(V(2), 102);  // 100 + the data number 2
  Do(250, {1, -3, 0, kUser | kRead | (1 << 18), V0 + 3}, {"", "", "", "c"});
  EXPECT_EQ(V(3), 2);  // the item number of "c"
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// An item name read with its "\d[n]" groups: each group becomes n plus the item number read (3
// here), a "\d" whose "[" no "]" follows is dropped, and after every change the name is searched
// again from its start, so a "\d" that comes to stand before a "[" goes too. A name of hundreds of
// thousands of groups is done in one pass instead of stalling the frame.
TEST_F(DatabaseCommandTest, ItemNameNumberGroupsTakeTheItemNumberAndLongNamesDoNotStall) {
  std::string closed_groups, open_groups;
  for (int k = 0; k < 300001; ++k) closed_groups += "\\d[1]";
  for (int k = 0; k < 300001; ++k) open_groups += "\\d[";
  const struct {
    std::string name, read;
  } cases[] = {
      {"A\\d[10]B", "A13B"},
      {"\\d[1]\\d[2]\\d[-7]", "45-4"},
      {"\\d[ 2]x", "5x"},
      {"\\d[\\d[5]]", "3]"},
      {"x\\d[5", "x[5"},
      {"\\d\\d\\d[x", "[x"},
      {"ab]\\d[1", "ab][1"},
      {"\\d[1]\\d[", "4["},
      {closed_groups, std::string(300001, '4')},
      {open_groups, std::string(300001, '[')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    engine::UserDatabase().types[1].item_names[3] = c.name;
    Do(250, {1, -3, 3, kUser | kRead, S0 + 2});
    EXPECT_EQ(S(2), c.read);
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(DatabaseCommandTest, ResetForms) {
  engine::Database& variable = engine::VariableDatabase();
  variable.SetDataCount(0, 6);
  for (int32_t d = 0; d < 6; ++d) Cell(variable, 0, d, 0) = 100 + d;
  Do(250, {0, 1, -2, kUser, 0});  // item -2: only entry 1, whatever the field says
  EXPECT_EQ(Cell(variable, 0, 1, 0), 6);
  EXPECT_EQ(Cell(variable, 0, 2, 0), 102);
  EXPECT_EQ(variable.DataCount(0), 6);
  Do(250, {0, -2, 0, kVariable, 0});  // data -2: the loaded count, every entry reset
  EXPECT_EQ(variable.DataCount(0), 3);
  for (int32_t d = 0; d < 3; ++d) EXPECT_EQ(Cell(variable, 0, d, 0), 6);
  // A type beyond the loaded counts is left alone.
  Do(250, {7, -2, 0, kVariable, 0});
  Do(250, {-1, -2, 0, kVariable, 0});
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

TEST_F(DatabaseCommandTest, CsvFiles) {
  const testsupport::TempFolder& game = GameFolder();
  engine::Database& variable = engine::VariableDatabase();
  std::string twenty = "\"n\",\"t\",\r\n";
  for (int i = 0; i < 20; ++i) twenty += std::to_string(i + 1) + ",row" + std::to_string(i) + "\r\n";
  game.Write("csv/twenty.csv", twenty);
  game.Write("csv/three.csv", "\"n\",\"t\",\r\n7,a\r\n8,b\r\n9,c\r\n");
  variable.SetDataCount(0, 5);
  Do(251, {0, 0, 0, kVariable, 100}, {"csv/twenty.csv"});
  EXPECT_EQ(variable.DataCount(0), 20);
  EXPECT_EQ(Cell(variable, 0, 19, 0), 20);
  EXPECT_EQ(variable.GetText(0, 19, 1), "row19");
  variable.SetDataCount(0, 10);
  Do(251, {0, 2, 0, kVariable, 3}, {"csv/three.csv"});
  EXPECT_EQ(variable.DataCount(0), 10);
  EXPECT_EQ(Cell(variable, 0, 4, 0), 9);
  // Writing from 8 of 10 entries writes 2 rows after the header.
  Do(251, {0, 8, 0, kVariable | kRead, 100}, {"csv/out.csv"});
  const std::string written = game.Read("csv/out.csv");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3);
  // An escaped backslash in the expanded name is a backslash again, which separates folders.
  Do(251, {0, 8, 0, kVariable | kRead, 100}, {"csv\x01\x02\x01" "escaped.csv"});
  EXPECT_EQ(game.Read("csv/escaped.csv"), written);
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
  // Names that leave the game folder are refused; N = 0 does nothing and reports nothing.
  Do(251, {0, 0, 0, kVariable | kRead, 5}, {"../out.csv"});
  Do(251, {0, 0, 0, kVariable | kRead, 5}, {"C:/out.csv"});
  EXPECT_EQ(reports.size(), 2u);
  Do(251, {0, 0, 0, kVariable | kRead, 0}, {"../out.csv"});
  Do(251, {0, 0, 0, 3 << 8, 5}, {"csv/out.csv"});  // no such database
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2], MessageCatalog::TextUtf8("DB操作：CSV読み書き　データベース指定がおかしいです"));
  // A first data number far out grows the type no further than 10,000 entries.
  engine::GetVariableStore().SetNumber(V0 + 1, 2000000000);
  Do(251, {0, V0 + 1, 0, kVariable, 100}, {"csv/three.csv"});
  EXPECT_EQ(variable.DataCount(0), 10000);
}

// A CSV file with a double quote inside an unquoted field (an inch mark after a number): the
// command grows the type to every row the file holds and stores each of them, reporting nothing.
TEST_F(DatabaseCommandTest, ACsvFileWithAStrayQuoteGrowsTheTypeToEveryRowItStores) {
  engine::Database& variable = engine::VariableDatabase();
  GameFolder().Write("csv/inches.csv", "\"n\",\"t\",\r\n12\" wide,screen\r\n7,b\r\n9,c\r\n");
  variable.SetDataCount(0, 1);
  Do(251, {0, 1, 0, kVariable, 100}, {"csv/inches.csv"});
  EXPECT_EQ(variable.DataCount(0), 4);
  const int32_t numbers[] = {12, 7, 9};
  const char* texts[] = {"screen", "b", "c"};
  for (int32_t row = 0; row < 3; ++row) {
    EXPECT_EQ(Cell(variable, 0, row + 1, 0), numbers[row]) << row;
    EXPECT_EQ(variable.GetText(0, row + 1, 1), texts[row]) << row;
  }
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// Reading a CSV file that is not there: the row count (taken only when D + N reaches the type's
// count) and the read each report the file; the count of 0 rows grows the type to D entries
// when that is at least its count, and a type that does not exist is then reported by the
// resize between the two.
TEST_F(DatabaseCommandTest, AMissingCsvFileIsReportedAtEachReadAndGrowsTheTypeToD) {
  std::vector<std::string> told;
  data.report_error = [&told](const std::string& message, const std::string&, const std::string&) {
    told.push_back(message);
  };
  const std::string missing =
      engine::FillMessage(MessageCatalog::TextUtf8("データファイル %s がありません"), {"csv/none.csv"});
  const std::string no_type9 =
      engine::FillMessage(MessageCatalog::TextUtf8("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"),
                          {"9"});
  const struct {
    const char* what;
    int32_t type, first, count, count_after;
    std::vector<std::string> reports;
  } rows[] = {
      {"D + N past the count: counted and read, grown to D", 0, 5, 3, 5, {missing, missing}},
      {"D + N within the count: read only", 0, 0, 1, 3, {missing}},
      {"D + N equal to the count: counted and read, not grown", 0, 1, 2, 3, {missing, missing}},
      {"a type that does not exist, from D = 0", 9, 0, 3, -1, {missing, no_type9, missing}},
  };
  engine::Database& variable = engine::VariableDatabase();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    variable.SetDataCount(0, 3);
    told.clear();
    Do(251, {row.type, row.first, 0, kVariable, row.count}, {"csv/none.csv"});
    EXPECT_EQ(told, row.reports);
    EXPECT_EQ(variable.DataCount(row.type), row.count_after);
  }
}

// A data name for a type that does not exist: the CSV command reports the name as missing and
// ends; the insertion does not look the name up at all, so the insertion itself reports the type.
TEST_F(DatabaseCommandTest, ADataNameForAMissingTypeIsMissingForCsvButNotLookedUpForInsertion) {
  std::vector<std::string> told;
  // Message and detail of the command's own reports; the message alone of the database's.
  data.report_error = [&told](const std::string& message, const std::string& detail, const std::string&) {
    // (The location's label in whichever language the catalogue answers in.)
    const std::string mark = MessageCatalog::TextUtf8("処理地点:【");
    told.push_back(detail.rfind(mark, 0) == 0 ? message : message + "|" + detail);
  };
  const struct {
    const char* what;
    int32_t code, word;
    std::vector<std::string> reports;
  } rows[] = {
      {"CSV read", 251, kVariable | (1 << 17),
       {engine::FillMessage(MessageCatalog::TextUtf8("【DB操作】 タイプ%d  には以下のデータ名は存在しません"), {"9"}) +
        "|Nope"}},
      {"insertion", 252, kVariable | (1 << 17),
       {engine::FillMessage(
            MessageCatalog::TextUtf8("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), {"9"})}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    told.clear();
    Do(row.code, {9, 1, 0, row.word, 3}, {"csv/none.csv", "", "Nope", ""});
    EXPECT_EQ(told, row.reports);
    EXPECT_EQ(engine::VariableDatabase().DataCount(9), -1);
  }
}

TEST_F(DatabaseCommandTest, InsertRemoveAndCopy) {
  engine::Database& variable = engine::VariableDatabase();
  variable.SetDataCount(0, 5);
  for (int32_t d = 0; d < 5; ++d) Cell(variable, 0, d, 0) = 100 + d;
  variable.types[0].data_names[2] = "two";
  engine::BuildDatabaseNameIndex();
  Do(252, {0, 0, 0, kVariable, 3});
  EXPECT_EQ(variable.DataCount(0), 8);
  EXPECT_EQ(Cell(variable, 0, 3, 0), 100);
  EXPECT_EQ(Cell(variable, 0, 0, 0), 6);
  EXPECT_EQ(variable.data_index[0].at("two"), 5);
  // Removing 100 from 5 of 8 removes 3; from the end nothing.
  Do(252, {0, 5, 0, kVariable | (1 << 12), 100});
  EXPECT_EQ(variable.DataCount(0), 5);
  EXPECT_EQ(variable.types[0].data_names.size(), 5u);
  Do(252, {0, 5, 0, kVariable | (1 << 12), 1});
  EXPECT_EQ(variable.DataCount(0), 5);
  // Copying entry 2 onto entry 15 grows the type to 16 entries.
  variable.SetText(0, 2, 1, "copied");
  Do(252, {0, 15, 0, kVariable | (2 << 12), 2});
  EXPECT_EQ(variable.DataCount(0), 16);
  EXPECT_EQ(variable.GetText(0, 15, 1), "copied");
  EXPECT_EQ(Cell(variable, 0, 15, 0), Cell(variable, 0, 2, 0));
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
  Do(252, {0, 15, 0, kVariable | (2 << 12), 40});  // no entry 40: reported
  EXPECT_EQ(reports.size(), 1u);
  // 50 into a type of 9,990 inserts 10.
  variable.SetDataCount(0, 9990);
  Do(252, {0, 0, 0, kVariable, 50});
  EXPECT_EQ(variable.DataCount(0), 10000);
  // Another database is refused; so are a missing type and a position past every entry.
  reports.clear();
  Do(252, {0, 0, 0, kSystem, 1});
  Do(252, {0, 0, 0, kUser, 1});
  EXPECT_EQ(reports.size(), 2u);
  const std::string refused = MessageCatalog::TextUtf8("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません");
  EXPECT_EQ(reports, (std::vector<std::string>{refused, refused}));
  variable.SetDataCount(0, 10);
  reports.clear();
  Do(252, {9, 0, 0, kVariable, 1});
  EXPECT_EQ(variable.TypeCount(), 1);
  // The insertion into a type that does not exist says so.
  EXPECT_EQ(reports, (std::vector<std::string>{engine::FillMessage(
                         MessageCatalog::TextUtf8("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), {"9"})}));
  reports.clear();
  engine::GetVariableStore().SetNumber(V0 + 1, 2000000000);
  Do(252, {0, V0 + 1, 0, kVariable, 1});
  EXPECT_EQ(variable.DataCount(0), 10);
}

// The shape command reports a negative type and a negative data number, in that order, and goes
// on to its operation, which then changes nothing.
TEST_F(DatabaseCommandTest, TheShapeCommandReportsNegativeNumbersAndGoesOnWithoutAChange) {
  engine::Database& variable = engine::VariableDatabase();
  variable.SetDataCount(0, 5);
  for (int32_t d = 0; d < 5; ++d) Cell(variable, 0, d, 0) = 100 + d;
  std::vector<std::string> told;
  data.report_error = [&told](const std::string& message, const std::string&, const std::string&) {
    told.push_back(message);
  };
  const std::string type = MessageCatalog::TextUtf8("DB操作：タイプ番号がマイナスです！");
  const std::string data_number =
      engine::FillMessage(MessageCatalog::TextUtf8("DB操作：データ番号がマイナスです！ => データ %d"), {"-3"});
  const struct {
    const char* what;
    std::vector<int32_t> arguments;
    std::vector<std::string> reports;
  } rows[] = {
      {"insert, negative data", {0, -3, 0, kVariable, 2}, {data_number}},
      {"remove, negative type and data", {-1, -3, 0, kVariable | (1 << 12), 7}, {type, data_number}},
      {"remove, negative data", {0, -3, 0, kVariable | (1 << 12), 7}, {data_number}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    told.clear();
    Do(252, row.arguments);
    EXPECT_EQ(told, row.reports);
    ASSERT_EQ(variable.DataCount(0), 5);
    for (int32_t d = 0; d < 5; ++d) EXPECT_EQ(Cell(variable, 0, d, 0), 100 + d);
  }
}

// A removal moves the names of the entries after it up by the removed count; a copy takes a
// negative source as entry 0, grows the type to reach a target just past its end or at entry
// 9,999, and refuses entry 10,000 with a report.
TEST_F(DatabaseCommandTest, RemovalsShiftTheDataNamesAndCopiesReachTheirEdges) {
  engine::Database& variable = engine::VariableDatabase();
  variable.SetDataCount(0, 5);
  for (int32_t d = 0; d < 5; ++d) Cell(variable, 0, d, 0) = 100 + d;
  variable.types[0].data_names[3] = "three";
  engine::BuildDatabaseNameIndex();
  Do(252, {0, 1, 0, kVariable | (1 << 12), 1});
  EXPECT_EQ(variable.DataCount(0), 4);
  EXPECT_EQ(variable.data_index[0].at("three"), 2);
  Do(250, {0, 0, 0, kVariable | kRead | (1 << 17), V0 + 1}, {"", "", "three", ""});
  EXPECT_EQ(V(1), 103);
  const struct {
    int32_t target, source, count, copied;
  } copies[] = {
      {1, -1, 4, 100},       // a negative source is entry 0
      {4, 2, 5, 103},        // just past the end
      {9999, 3, 10000, 104},  // the last entry a type holds
  };
  for (const auto& c : copies) {
    SCOPED_TRACE(c.target);
    Do(252, {0, c.target, 0, kVariable | (2 << 12), c.source});
    EXPECT_EQ(variable.DataCount(0), c.count);
    EXPECT_EQ(Cell(variable, 0, c.target, 0), c.copied);
  }
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
  Do(252, {0, 10000, 0, kVariable | (2 << 12), 0});
  EXPECT_EQ(variable.DataCount(0), 10000);
  EXPECT_EQ(reports.size(), 1u);
}

// A text cell emptied by a reset of its entry, or by a reset of its type that drops the entry,
// gives its bytes back: 300 stores of 1 MiB into a cell, each reset again (more than the total
// of all texts together), leave the count of held text equal to a recount, and a 16 MiB text
// stored afterwards is whole, with nothing reported.
TEST_F(DatabaseCommandTest, ResetsOfABigTextCellGiveItsBytesBack) {
  engine::VariableStore& store = engine::GetVariableStore();
  engine::Database& variable = engine::VariableDatabase();
  store.textCutReported = false;
  const std::string mib(size_t{1} << 20, 'm');
  struct Round {
    const char* name;
    int32_t cell, d;
    std::vector<int32_t> reset;
  };
  const Round rounds[] = {
      {"the entry reset", 1100000101, 1, {0, 1, -2, kVariable, 0}},
      {"the type reset to its loaded count", 1100000501, 5, {0, -2, 0, kVariable, 0}},
  };
  for (const Round& round : rounds) {
    for (int k = 0; k < 150; ++k) {
      store.SetString(round.cell, nullptr, mib);
      ASSERT_EQ(variable.TextBytes(0, round.d, 1), mib.size()) << round.name << " " << k;
      Do(250, round.reset);
      ASSERT_EQ(variable.TextBytes(0, round.d, 1), 0u) << round.name << " " << k;
    }
    const size_t counted = store.HeldTextBytes();
    store.RecountHeldTextBytes();
    EXPECT_EQ(counted, store.HeldTextBytes()) << round.name;
  }
  const std::string full(engine::kTextVariableLimit, 'f');
  store.SetString(S0 + 1, nullptr, full);
  EXPECT_EQ(S(1).size(), full.size());
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// Every command that changes database texts keeps the count of held text equal to a recount
// made after it; a CSV field longer than a text may be keeps its first 16 MiB, reported once.
TEST_F(DatabaseCommandTest, EveryCommandThatChangesTextsKeepsTheHeldTextCountExact) {
  engine::VariableStore& store = engine::GetVariableStore();
  engine::Database& variable = engine::VariableDatabase();
  store.textCutReported = false;
  GameFolder().Write("csv/texts.csv", "\"n\",\"t\",\r\n1,alpha\r\n2,beta beta\r\n3," + std::string(3000, 'c') + "\r\n");
  variable.SetDataCount(0, 8);
  for (int32_t d = 0; d < 8; ++d) store.SetString(1100000001 + d * 100, nullptr, std::string(100 * static_cast<size_t>(d) + 7, 'a'));
  struct Case {
    const char* name;
    int32_t code;
    std::vector<int32_t> arguments;
    std::vector<std::string> strings;
    bool changes_bytes;
  };
  const Case cases[] = {
      {"a text appended", 250, {0, 2, 1, kVariable | 2 | (1 << 4), 0}, {"more"}, true},
      {"an entry reset", 250, {0, 3, -2, kVariable, 0}, {}, true},
      {"a CSV import over three texts", 251, {0, 4, 0, kVariable, 100}, {"csv/texts.csv"}, true},
      {"two entries removed", 252, {0, 1, 0, kVariable | (1 << 12), 2}, {}, true},
      {"an entry copied over another", 252, {0, 0, 0, kVariable | (2 << 12), 4}, {}, true},
      {"an entry copied past the last", 252, {0, 9, 0, kVariable | (2 << 12), 4}, {}, true},
      {"entries inserted (empty)", 252, {0, 0, 0, kVariable, 3}, {}, false},
      {"the type reset to its loaded count", 250, {0, -2, 0, kVariable, 0}, {}, true},
  };
  for (const Case& c : cases) {
    const size_t before = store.HeldTextBytes();
    Do(c.code, c.arguments, c.strings);
    const size_t counted = store.HeldTextBytes();
    store.RecountHeldTextBytes();
    EXPECT_EQ(counted, store.HeldTextBytes()) << c.name;
    EXPECT_EQ(counted != before, c.changes_bytes) << c.name;
  }
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
  const size_t limit = engine::kTextVariableLimit;
  GameFolder().Write("csv/long.csv", "\"n\",\"t\",\r\n1," + std::string(limit + 3, 'l') + "\r\n");
  Do(251, {0, 1, 0, kVariable, 1}, {"csv/long.csv"});
  EXPECT_EQ(variable.TextBytes(0, 1, 1), limit);
  EXPECT_EQ(reports.size(), 1u);
  const size_t counted = store.HeldTextBytes();
  store.RecountHeldTextBytes();
  EXPECT_EQ(counted, store.HeldTextBytes());
  // With all texts together 1,000 bytes short of their total, a CSV field of 3,000 bytes keeps
  // what the total leaves (the room beside the others, the cell's old text given back).
  size_t room = engine::kTextVariablesTotalLimit - store.HeldTextBytes();
  int32_t slot = 10;
  for (; room > limit + 1000; room -= limit) store.SetString(S0 + slot++, nullptr, std::string(limit, 'x'));
  store.SetString(S0 + slot, nullptr, std::string(room - 1000, 'y'));
  const size_t old_cell = variable.TextBytes(0, 2, 1);
  GameFolder().Write("csv/near.csv", "\"n\",\"t\",\r\n1," + std::string(3000, 'n') + "\r\n");
  Do(251, {0, 2, 0, kVariable, 1}, {"csv/near.csv"});
  EXPECT_EQ(variable.TextBytes(0, 2, 1), old_cell + 1000);
  store.RecountHeldTextBytes();
  EXPECT_EQ(store.HeldTextBytes(), engine::kTextVariablesTotalLimit);
}

// A write reads the cell first: a row the type does not have yet is reported by the database's
// read and then, once, by the run loop's miss line; the store then grows the type and keeps the
// value.
TEST_F(DatabaseCommandTest, AWriteToAMissingRowIsReportedAndStillStored) {
  const std::string format =
      MessageCatalog::TextUtf8("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました");
  const std::string miss_tail = format.substr(format.rfind("%d") + 2);
  struct Case {
    const char* name;
    int32_t data, item, word;
    bool missing;
    int32_t number;  // the number cell afterwards
  };
  // The read of a missing row gives the item's default, 5, which an addition adds to.
  const Case cases[] = {
      {"a number assigned to a new row", 3, 0, kUser, true, 77},
      {"a number added to a new row", 4, 0, kUser | (1 << 4), true, 82},
      {"a text assigned to a new row", 5, 1, kUser | 2, true, 0},
      {"a number assigned to a row that exists", 1, 0, kUser, false, 77},
      {"a text appended to a row that exists", 2, 1, kUser | 2 | (1 << 4), false, 0},
  };
  engine::Database& user = engine::UserDatabase();
  engine::GetVariableStore().SetNumber(V0 + 1, 77);
  for (const Case& c : cases) {
    reports.clear();
    const bool text = c.item == 1;
    const std::string before = text && !c.missing ? user.GetText(0, c.data, 1) : std::string();
    Do(250, {0, c.data, c.item, c.word, V0 + 1}, {"new"});
    ASSERT_EQ(reports.size(), c.missing ? 2u : 0u) << c.name;
    if (c.missing) {
      const std::string& line = reports.back();
      EXPECT_EQ(line.substr(line.size() - std::min(line.size(), miss_tail.size())), miss_tail) << c.name << ": " << line;
    }
    EXPECT_GT(user.DataCount(0), c.data) << c.name;
    if (text) {
      EXPECT_EQ(user.GetText(0, c.data, 1), before + "new") << c.name;
    } else {
      EXPECT_EQ(Cell(user, 0, c.data, 0), c.number) << c.name;
    }
  }
}

}  // namespace database_command_test

namespace database_command_test {

// A write from a first data number far below 0 with a huge count writes no more rows than a type
// can hold (10,000 after the header), so a negative number in a variable cannot fill the memory
// or the disk; a write from entry 0 of a type of 3 still writes its 3 rows.
TEST_F(DatabaseCommandTest, ACsvWriteFromANegativeDataNumberWritesAtMostTheMostEntriesATypeHolds) {
  const testsupport::TempFolder& game = GameFolder();
  const struct {
    const char* name;
    int32_t type, first, count;
    long rows;  // line feeds in the file: the header and one a row
  } cases[] = {
      {"far below 0, a type that exists", 0, -20000, INT32_MAX, 10001},
      {"far below 0, a type that does not exist", 7, -2000000000, INT32_MAX, 10001},
      {"just below 0: the rows before the type", 0, -5, 100, 9},
      {"from 0", 0, 0, 100, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::GetVariableStore().SetNumber(V0 + 1, c.first);
    engine::GetVariableStore().SetNumber(V0 + 2, c.count);
    Do(251, {c.type, V0 + 1, 0, kVariable | kRead, V0 + 2}, {"out.csv"});
    const std::string written = game.Read("out.csv");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), c.rows);
  }
}

}  // namespace database_command_test

namespace database_command_test {

// The CSV command and the insertion take their type and first data entry by name: the user
// type "Second" from its entry "two" writes its last two entries; a variable type found by name
// takes its inserted entries before the entry of that name. A data name the type lacks is
// reported with the type's number and ends the command before any file or entry is touched.
TEST_F(DatabaseCommandTest, CsvAndInsertionTakeTypeAndDataByName) {
  const testsupport::TempFolder& game = GameFolder();
  engine::Database& user = engine::UserDatabase();
  engine::Database& variable = engine::VariableDatabase();
  user.types[1].data_names = {"zero", "one", "two", "three"};
  variable.types[0].name = "Stock";
  variable.types[0].data_names = {"first", "second", "third"};
  engine::BuildDatabaseNameIndex();
  constexpr int32_t kByName = (1 << 16) | (1 << 17);
  Do(251, {0, 0, 0, kUser | kRead | kByName, 100}, {"named.csv", "Second", "two", ""});
  const std::string written = game.Read("named.csv");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3);  // the header and entries 2 and 3
  EXPECT_EQ(written.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(written.find("\"a\",\"b\",\"c\","), std::string::npos) << written;  // the items of "Second"
  Do(252, {9, 9, 0, kVariable | kByName, 2}, {"", "Stock", "second", ""});
  EXPECT_EQ(variable.DataCount(0), 5);
  EXPECT_EQ(variable.data_index[0].at("second"), 3);
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
  const std::string missing =
      engine::FillMessage(MessageCatalog::TextUtf8("【DB操作】 タイプ%d  には以下のデータ名は存在しません"), {"1"});
  Do(251, {0, 0, 0, kUser | kRead | kByName, 100}, {"none.csv", "Second", "nine", ""});
  Do(252, {0, 0, 0, kVariable | (1 << 17), 2}, {"", "", "nine", ""});
  EXPECT_EQ(reports, (std::vector<std::string>{
                         missing, engine::FillMessage(MessageCatalog::TextUtf8(
                                                          "【DB操作】 タイプ%d  には以下のデータ名は存在しません"),
                                                      {"0"})}));
  EXPECT_FALSE(std::filesystem::exists(game.path() / "none.csv"));
  EXPECT_EQ(variable.DataCount(0), 5);
}

}  // namespace database_command_test

namespace database_command_test {

// Only the directions 0 (read the file into the type) and 1 (write the type into the file)
// act: any other direction leaves the type as it is and writes no file, without a report.
TEST_F(DatabaseCommandTest, ACsvCommandOfAnotherDirectionReadsAndWritesNothing) {
  const testsupport::TempFolder& game = GameFolder();
  game.Write("csv/four.csv", "\"n\",\"t\",\r\n7,a\r\n8,b\r\n9,c\r\n10,d\r\n");
  engine::Database& variable = engine::VariableDatabase();
  const struct {
    const char* name;
    int32_t direction;
  } rows[] = {{"direction 2", 2}, {"direction 3", 3}, {"direction 15", 15}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    variable.SetDataCount(0, 3);
    Cell(variable, 0, 0, 0) = 41;
    Do(251, {0, 0, 0, kVariable | (row.direction << 12), 100}, {"csv/four.csv"});
    EXPECT_EQ(variable.DataCount(0), 3);
    EXPECT_EQ(Cell(variable, 0, 0, 0), 41);
    Do(251, {0, 0, 0, kVariable | (row.direction << 12), 100}, {"csv/none.csv"});
    EXPECT_FALSE(std::filesystem::exists(game.path() / "csv" / "none.csv"));
  }
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

}  // namespace database_command_test
