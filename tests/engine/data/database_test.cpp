/*
 * Checks how a pair of database files is read, the ".dat" with the values and the ".project" with
 * names and defaults, first singly through Database::Load and then as a set through LoadDatabases.
 * Tests describe the contents as plain structures, the test writers turn them into bytes in a
 * temporary game folder, and the loaded database is compared with the description. Failures are
 * seen through the recording services: an exit is only noted down, so the code after it still
 * runs. The set is loaded into engine-wide databases, which the folder empties when a test ends.
 */
#include "engine/data/database.h"

#include <gtest/gtest.h>

#include "engine/data/text_encoding.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/support/database_writer.h"
#include "tests/support/scrambled_writer.h"

namespace database_test {

using data_test_support::Block;
using data_test_support::DatabaseFolder;
using data_test_support::Definition;
using engine::Database;
using testsupport::DbBlockForm;
using testsupport::DbDatContent;
using testsupport::DbTypeBlockContent;
using testsupport::DbTypeDefinition;

// The %s is filled with the path as it was given to Load, without the data root or an extension.
const char kDamaged[] = "データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。";

class DatabaseFile : public testing::Test {
 protected:
  // Returns 1 for a good pair and 0 for a refused one. The same database is loaded again at each
  // call, so loops also show that nothing of the load before stays behind.
  int Load(const DbDatContent& dat, const std::vector<DbTypeDefinition>& project) {
    files.Write("BasicData/DataBase", dat, project);
    return database.Load("BasicData/DataBase");
  }

  DatabaseFolder files;
  Database database;
};

// A hand-counted file pins the writer before any reader reads it.
TEST(DatabaseWriter, WritesTheDocumentedBytes) {
  DbDatContent dat;
  DbTypeBlockContent block;
  block.form = DbBlockForm::kItemCountOnly;
  block.kinds = {1000};
  block.entries = {{{7}, {}}};
  dat.types = {block};
  // Ten header bytes come before the format byte C2. In this block form the value after the type
  // count is the item count itself, where the other forms put a negative marker. Then follow kind
  // 1000, one entry, its number 7 and the end byte, which repeats the format byte.
  const char bytes[] = {0, 'V', 0, 0, 'e', 'x', 'U', 'a', 'M', 0, '\xC2', 1, 0, 0, 0, 1, 0, 0, 0,
                        '\xE8', 3, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, '\xC2'};
  EXPECT_EQ(testsupport::WriteDatabaseDat(dat), std::string(bytes, sizeof bytes));

  DbTypeDefinition type = Definition("T", {"a"}, {}, {5});
  // A text is stored as a 32-bit length that counts the closing zero byte, then its bytes: "T" has
  // length 2, and the empty note length 1.
  const char project[] = {1, 0, 0, 0, 2, 0, 0, 0, 'T', 0,  // count, name
                          1, 0, 0, 0, 2, 0, 0, 0, 'a', 0,  // one item name
                          0, 0, 0, 0,                      // no data names
                          1, 0, 0, 0, 0,                   // empty note
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // settings, texts, lists
                          1, 0, 0, 0, 5, 0, 0, 0};         // one default
  EXPECT_EQ(testsupport::WriteDatabaseProject({type}), std::string(project, sizeof project));
}

// The marker and mode given to the writer stand beside those the reader should hold; they differ
// where the form has no place for a value.
struct BlockFormCase {
  DbBlockForm form;
  int32_t marker;
  int32_t mode;
  int32_t expected_marker;
  int32_t expected_mode;
};

TEST_F(DatabaseFile, ReadsEveryBlockForm) {
  // The first form stores neither value and reads as -2 and 0. Marker -1 is followed by no name
  // mode, so the 7 is lost and 0 is expected. Markers -2 and -5 are followed by one, and it is
  // kept as it is, even 20003.
  const BlockFormCase cases[] = {
      {DbBlockForm::kItemCountOnly, 0, 0, -2, 0},
      {DbBlockForm::kMarkerAndNameMode, -2, 1, -2, 1},
      {DbBlockForm::kMarker, -1, 7, -1, 0},
      {DbBlockForm::kMarkerAndNameMode, -5, 20003, -5, 20003},
  };
  for (const BlockFormCase& c : cases) {
    DbDatContent dat;
    DbTypeBlockContent block = Block({1000, 2000, 1001}, {{{11, 22}, {"x"}}}, c.mode);
    block.form = c.form;
    block.marker = c.marker;
    dat.types = {block};
    ASSERT_EQ(Load(dat, {Definition("T", {"a", "b", "c"}, {"d"})}), 1) << c.marker;
    const engine::DatabaseTypeData& read = database.type_data.at(0);
    EXPECT_EQ(read.format_marker, c.expected_marker);
    EXPECT_EQ(read.name_mode, c.expected_mode);
    EXPECT_EQ(read.item_kinds, (std::vector<int32_t>{1000, 2000, 1001}));
    EXPECT_EQ(database.GetNumber(0, 0, 0), 11);
    // Kind 1001 points to number slot 1, so item 2 reads 22 although a text item stands before it.
    EXPECT_EQ(database.GetNumber(0, 0, 2), 22);
    EXPECT_EQ(database.GetText(0, 0, 1), "x");
  }
  EXPECT_TRUE(files.services.reports.empty());
}

// Plain and scrambled files in UTF-8 and code page 932; item settings only after 0xC1 and 0xC2.
TEST_F(DatabaseFile, ReadsPlainScrambledAndEveryFormat) {
  for (bool scrambled : {false, true}) {
    for (int code_page : {65001, 932}) {
      // 0xC0 runs right after a 0xC2 file when the code page or scrambling changes, so its zeros
      // also prove that the defaults and settings of the earlier load are gone.
      for (uint8_t format : {0xC0, 0xC1, 0xC2}) {
        DbDatContent dat;
        dat.scrambled = scrambled;
        dat.code_page = code_page;
        dat.format = format;
        dat.types = {Block({2000, 1000}, {{{5}, {"魔王"}}, {{6}, {"勇者"}}}),
                     Block({1000}, {{{-9}, {}}})};
        DbTypeDefinition first = Definition("種類", {"名前", "HP"}, {"一", "二"}, {0, 40});
        // Only three settings, one text and two lists are given, fewer than the type can hold, so
        // the checks below see how the rest is filled up.
        first.item_settings = {1, 2, 3};
        first.item_texts = {"説明"};
        first.item_text_lists = {{"甲", "乙"}};
        first.item_number_lists = {{}, {4, 5}};
        first.note = "備考";
        ASSERT_EQ(Load(dat, {first, Definition("B", {"n"}, {"z"}, {3})}), 1)
            << scrambled << code_page << int(format);
        EXPECT_EQ(database.GetText(0, 1, 0), "勇者");
        EXPECT_EQ(database.GetNumber(0, 1, 1), 6);
        EXPECT_EQ(database.GetNumber(1, 0, 0), -9);
        ASSERT_EQ(database.types.size(), 2u);
        EXPECT_EQ(database.TypeName(0), "種類");
        EXPECT_EQ(database.ItemName(0, 0), "名前");
        EXPECT_EQ(database.types[0].data_names, (std::vector<std::string>{"一", "二"}));
        // The settings have 100 places in each format, whether the file gave three of them or
        // none.
        EXPECT_EQ(database.types[0].item_settings.size(), 100u);
        EXPECT_EQ(database.types[0].note, "備考");
        EXPECT_TRUE(database.types[1].note.empty());
        if (format == 0xC0) {
          // The file has no defaults in this format, so the 40 of the definition is not written
          // and the item falls back to 0.
          EXPECT_EQ(database.ItemDefault(0, 1), 0);
          EXPECT_EQ(database.types[0].item_settings[0], 0);
        } else {
          EXPECT_EQ(database.ItemDefault(0, 1), 40);
          EXPECT_EQ(database.ItemDefault(1, 0), 3);
          EXPECT_EQ(database.types[0].item_settings[2], 3);
          // The one text given is filled up with an empty one, so that each of the two items has
          // its own.
          EXPECT_EQ(database.types[0].item_texts, (std::vector<std::string>{"説明", ""}));
          EXPECT_EQ(database.types[0].item_text_lists[0], (std::vector<std::string>{"甲", "乙"}));
          EXPECT_EQ(database.types[0].item_number_lists[1], (std::vector<int32_t>{4, 5}));
        }
      }
    }
  }
  EXPECT_TRUE(files.services.reports.empty());
  EXPECT_TRUE(files.services.boxes.empty());
}

TEST_F(DatabaseFile, RefusesAForeignFormatByteAndADamagedEndByte) {
  DbDatContent dat;
  dat.types = {Block({1000}, {{{1}, {}}})};
  // 0xC3 lies just above the accepted formats 0xC0 to 0xC2.
  dat.format = 0xC3;
  EXPECT_EQ(Load(dat, {Definition("T", {"a"}, {"d"})}), 0);
  EXPECT_TRUE(database.type_data.empty());
  // The format is good again, so only the end byte can cause the second refusal.
  dat.format = 0xC2;
  dat.end = 0x00;
  EXPECT_EQ(Load(dat, {Definition("T", {"a"}, {"d"})}), 0);
  ASSERT_EQ(files.services.boxes.size(), 2u);
  for (const auto& box : files.services.boxes) {
    EXPECT_EQ(box.text, engine::FillMessage(kDamaged, {"BasicData/DataBase"}));
    EXPECT_EQ(box.caption, "MsgBox");
  }
}

TEST_F(DatabaseFile, RefusesCountsBeyondTheFile) {
  DbDatContent dat;
  dat.types = {Block({1000}, {{{1}, {}}})};
  // This count is written in place of the true one. A reader that believed it would try to make
  // more than two thousand million types.
  dat.type_count = 0x7FFFFFFF;
  EXPECT_EQ(Load(dat, {Definition("T", {"a"}, {"d"})}), 0);
  // Without the override the writer counts the types itself, which leaves the entries as the only
  // fault.
  dat.type_count.reset();
  dat.types[0].entries.resize(3);  // entries without their numbers: the file ends early
  dat.types[0].entries[1].numbers = {};
  // Three entries of one number need 12 bytes, but only the 4 bytes of the first and the end byte
  // follow.
  EXPECT_EQ(Load(dat, {Definition("T", {"a"}, {"d"})}), 0);
  EXPECT_EQ(files.services.boxes.size(), 2u);
}

// Lists of a definition beyond what the type's items allow mark a damaged project file.
TEST_F(DatabaseFile, RefusesProjectListsBeyondTheirBounds) {
  DbDatContent dat;
  dat.types = {Block({1000, 1001}, {{{1, 2}, {}}})};
  // The type has two items, so three texts, lists or defaults are one too many; settings are
  // bounded by 100 instead. The outer lists count even when the lists inside them are empty.
  const std::vector<void (*)(DbTypeDefinition&)> damages = {
      [](DbTypeDefinition& t) { t.item_settings.assign(101, 1); },
      [](DbTypeDefinition& t) { t.item_texts = {"a", "b", "c"}; },
      [](DbTypeDefinition& t) { t.item_text_lists = {{}, {}, {"x"}}; },
      [](DbTypeDefinition& t) { t.item_number_lists = {{}, {}, {1}}; },
      [](DbTypeDefinition& t) { t.item_defaults = {1, 2, 3}; },
  };
  for (auto damage : damages) {
    // Each damage starts from a fresh definition, so a refusal has a single cause.
    DbTypeDefinition type = Definition("T", {"a", "b"}, {"d"});
    damage(type);
    EXPECT_EQ(Load(dat, {type}), 0);
  }
  EXPECT_EQ(files.services.boxes.size(), damages.size());
  // At the bounds the file is good.
  DbTypeDefinition full = Definition("T", {"a", "b"}, {"d"}, {1, 2});
  full.item_settings.assign(100, 1);
  full.item_texts = {"a", "b"};
  EXPECT_EQ(Load(dat, {full}), 1);

  // A count that the rest of the file cannot hold.
  std::string bytes = testsupport::WriteDatabaseProject({Definition("T", {"a"}, {"d"})});
  // The low byte of the type count now claims 127 types. The ".dat" file of the last Load call is
  // still in place and good, so the project file alone is refused.
  bytes[0] = '\x7F';
  files.folder.Write("Data/BasicData/DataBase.project", bytes);
  EXPECT_EQ(database.Load("BasicData/DataBase"), 0);
}

// A scrambled file whose byte sum does not match is renamed and ends the process.
TEST_F(DatabaseFile, ASumMismatchEndsTheProcess) {
  DbDatContent dat;
  dat.scrambled = true;
  dat.types = {Block({1000}, {{{1}, {}}})};
  std::string bytes = testsupport::WriteDatabaseDat(dat);
  // The byte is changed after the writer has finished, so the sum stored in the file no longer
  // fits its bytes.
  bytes[2] = static_cast<char>(bytes[2] + 1);
  files.folder.Write("Data/BasicData/DataBase.dat", bytes);
  files.folder.Write("Data/BasicData/DataBase.project", testsupport::WriteDatabaseProject({Definition("T", {"a"}, {"d"})}));
  // The recorded exit does not stop the test, so Load returns here; its result is left open and
  // only the exit code and the renamed file count.
  database.Load("BasicData/DataBase");
  EXPECT_EQ(files.services.exit_codes, (std::vector<int>{1}));
  EXPECT_FALSE(files.folder.Read("Data/BasicData/DataBase.dat.broken").empty());
}

TEST_F(DatabaseFile, AMissingFileEndsTheProcess) {
  // With neither file present, the load stops at the ".dat": the two loads together give two
  // boxes, so the missing project file is not reported here as well.
  EXPECT_EQ(database.Load("BasicData/DataBase"), 0);
  files.folder.Write("Data/BasicData/DataBase.dat", testsupport::WriteDatabaseDat(DbDatContent()));
  EXPECT_EQ(database.Load("BasicData/DataBase"), 0);
  EXPECT_EQ(files.services.exit_codes, (std::vector<int>{1, 1}));
  ASSERT_EQ(files.services.boxes.size(), 2u);
  EXPECT_NE(files.services.boxes[0].text.find("DataBase.dat"), std::string::npos);
  EXPECT_NE(files.services.boxes[1].text.find("DataBase.project"), std::string::npos);
  EXPECT_EQ(files.services.boxes[1].caption, "読み込みエラー");
  // The text: the failure, the path on a line of its own, and what to check.
  for (const auto& box : files.services.boxes) {
    const std::string head = "データベースファイル読み込みに失敗、強制終了します。\n\r\n\r";
    const std::string tail = "\r\nのファイルがあるか確認してください";
    // Searching backwards from position 0 can only match at the start, so this tests that the text
    // begins with the head.
    EXPECT_EQ(box.text.rfind(head, 0), 0u) << box.text;
    // On a shorter text the subtraction below could wrap around and substr would throw, so the
    // test stops here first.
    ASSERT_GE(box.text.size(), head.size() + tail.size());
    EXPECT_EQ(box.text.substr(box.text.size() - tail.size()), tail) << box.text;
  }
}

class ThreeDatabases : public testing::Test {
 protected:
  // Types 1, 2 and 3 of the system database get one entry, the given number and none, so the spare
  // entries are tried on a filled, a variable and an empty type.
  void WriteAll(int system_type2_entries) {
    DbDatContent system;
    std::vector<testsupport::DbEntryContent> entries(static_cast<size_t>(system_type2_entries), {{1}, {}});
    system.types = {Block({1000}, {{{1}, {}}}), Block({1000}, {{{1}, {}}}), Block({1000}, entries),
                    Block({1000}, {})};
    files.Write("BasicData/SysDataBase", system,
                {Definition("a", {"n"}, {"x"}, {4}), Definition("b", {"n"}, {"x"}, {4}),
                 Definition("c", {"n"}, std::vector<std::string>(entries.size()), {4}),
                 Definition("d", {"n"}, {}, {4})});
    DbDatContent user;
    user.types = {Block({2000}, {{{}, {"u"}}})};
    files.Write("BasicData/DataBase", user, {Definition("U", {"t"}, {"d"})});
    DbDatContent variable;
    variable.types = {Block({1000, 2000, 1001}, {{{1, 2}, {"v"}}, {{3, 4}, {"w"}}})};
    files.Write("BasicData/CDataBase", variable, {Definition("V", {"a", "b", "c"}, {"p", "q"}, {7, 0, 9})});
  }
  DatabaseFolder files;
};

TEST_F(ThreeDatabases, LoadsSpareSystemEntriesAndTheVariableTables) {
  WriteAll(5);
  ASSERT_TRUE(engine::LoadDatabases(false));
  engine::Database& system = engine::SystemDatabase();
  EXPECT_EQ(system.kind, engine::kDatabaseSystem);
  EXPECT_EQ(engine::UserDatabase().kind, engine::kDatabaseUser);
  // Ten spare entries are added to those of the file: 1 + 10 here and 5 + 10 for type 2.
  EXPECT_EQ(system.DataCount(1), 11);
  EXPECT_EQ(system.DataCount(2), 15);
  EXPECT_EQ(system.DataCount(3), 9);           // no entries: -1 + 10
  EXPECT_EQ(system.GetNumber(2, 14, 0), 4);    // spare entries take the defaults
  // The list of data names grows with the entries, so the spare ones have a name slot too.
  EXPECT_EQ(system.types[2].data_names.size(), 15u);
  const engine::VariableDatabaseTables& tables = engine::VariableDatabaseLookup();
  // The lookup tables are built from the variable database: kinds 1000, 2000 and 1001 give the
  // classes 1, 2 and 1.
  EXPECT_EQ(tables.item_classes, (std::vector<std::vector<int32_t>>{{1, 2, 1}}));
  EXPECT_EQ(tables.item_defaults, (std::vector<std::vector<int32_t>>{{7, 0, 9}}));
  EXPECT_EQ(tables.data_counts, (std::vector<int32_t>{2}));

  // The test-play reload leaves the variable database alone.
  engine::VariableDatabase().SetDataCount(0, 5);
  ASSERT_TRUE(engine::LoadDatabases(true));
  EXPECT_EQ(engine::VariableDatabase().DataCount(0), 5);
  EXPECT_TRUE(files.services.exit_codes.empty());
}

// A database that cannot be read stops the start-up instead of leaving empty tables.
TEST_F(ThreeDatabases, AnUnreadableDatabaseStopsTheStartUp) {
  WriteAll(5);
  DbDatContent bad;
  // The set is good except for this format byte, so the failure comes from the user database.
  bad.format = 0x12;
  files.Write("BasicData/DataBase", bad, {});
  EXPECT_FALSE(engine::LoadDatabases(false));
  // One exit code and one box are expected: the failure is told once, not again for the set as a
  // whole.
  EXPECT_EQ(files.services.exit_codes, (std::vector<int>{1}));
  EXPECT_EQ(files.services.boxes.size(), 1u);
}

}  // namespace database_test

namespace database_test {

// The variable database's item classes are its kind codes divided by 1000, also for kinds that
// are neither numbers nor texts (whose items keep their codes when an older save is adapted).
TEST_F(ThreeDatabases, TheItemClassesAreTheKindsDividedByAThousand) {
  WriteAll(5);
  DbDatContent variable;
  // The division drops the remainder: 999 gives class 0 and 2999 class 2. The entry therefore
  // holds one number for kind 1000 and two texts for 2000 and 2999, while 3005 and 999 store
  // nothing.
  variable.types = {Block({1000, 2000, 3005, 999, 2999}, {{{6}, {"a", "b"}}})};
  files.Write("BasicData/CDataBase", variable, {Definition("V", {"n", "t", "x", "y", "z"}, {"p"}, {3})});
  ASSERT_TRUE(engine::LoadDatabases(false));
  EXPECT_EQ(engine::VariableDatabaseLookup().item_classes, (std::vector<std::vector<int32_t>>{{1, 2, 3, 0, 2}}));
  // Only the first item has a default in the definition; the table still has a place for each of
  // the five, filled with 0.
  EXPECT_EQ(engine::VariableDatabaseLookup().item_defaults, (std::vector<std::vector<int32_t>>{{3, 0, 0, 0, 0}}));
}

}  // namespace database_test
