/*
 * Checks how a database is written into a save section and read back from it. Both directions work
 * on the one cursor that SaveCursor hands out, so bytes are attached before a read and the fixture
 * releases them at the end. A read also leans on the BasicData files that the fixture wrote and
 * loaded: names come from there, and a section with fewer items or types is widened to match them.
 * Expected bytes come from a separate test writer, which a hand-counted section pins first.
 */
#include <gtest/gtest.h>

#include "engine/data/binary_cursor.h"
#include "engine/data/database.h"
#include "engine/data/engine_services.h"
#include "engine/data/save_text.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/support/database_writer.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/service_fakes.h"

namespace database_save_test {

using data_test_support::Block;
using data_test_support::DatabaseFolder;
using data_test_support::Definition;
using engine::Database;
using engine::SaveCursor;
using testsupport::DbTypeBlockContent;

// Writes the section twice, measuring first, as the save frame does; returns the bytes.
std::string WriteSection(Database& database) {
  // The section writer takes no cursor argument, so the measuring and the writing pass differ only
  // in what is set on this shared object.
  engine::BinaryCursor& cursor = SaveCursor();
  cursor.Attach({});
  cursor.measure_only = true;
  engine::WriteDatabaseSaveSection(database);
  // After the measuring pass the position is the length of the section, which sizes the buffer for
  // the real pass.
  const int32_t size = cursor.position;
  cursor.Attach(std::vector<uint8_t>(static_cast<size_t>(size)));
  cursor.measure_only = false;
  engine::WriteDatabaseSaveSection(database);
  // Both passes must take the same path through the data; a pass that counted a padded number
  // differently would show up here or as an overrun.
  EXPECT_EQ(cursor.position, size);
  EXPECT_FALSE(cursor.overrun);
  return std::string(cursor.buffer().begin(), cursor.buffer().end());
}

void AttachSave(const std::string& bytes) {
  // The bytes are copied into a vector for the cursor, so a temporary string such as a substr
  // result can be passed.
  SaveCursor().Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

class VariableDatabaseSave : public testing::Test {
 protected:
  VariableDatabaseSave() {
    testsupport::DbDatContent dat;
    // Number and text items have slots of their own: item 2 has kind 1001, number slot 1, so entry
    // 0 holds 2 there. Name mode 1 differs from the default 0 and so shows whether the mode is
    // kept.
    dat.types = {Block({1000, 2000, 1001}, {{{1, 2}, {"v"}}, {{3, 4}, {"w"}}}, 1),
                 Block({2000}, {{{}, {"only"}}})};
    project = {Definition("V", {"a", "b", "c"}, {"p", "q"}, {7, 0, 9}), Definition("W", {"t"}, {"x"})};
    files.Write("BasicData/SysDataBase", dat, project);
    files.Write("BasicData/DataBase", dat, project);
    files.Write("BasicData/CDataBase", dat, project);
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(engine::LoadDatabases(false));
    files.services.reports.clear();  // the system database has no types 2 and 3
  }
  ~VariableDatabaseSave() override {
    // The cursor and the text form outlive the test, so what a test leaves in them, such as the
    // overrun of a short image, would reach the next one.
    SaveCursor().Release();
    SaveCursor().overrun = false;
    engine::SaveImageTextForm() = engine::SaveTextForm();
  }

  DatabaseFolder files;
  std::vector<testsupport::DbTypeDefinition> project;
};

// The writer is pinned by a hand-counted section first.
TEST(DatabaseSaveWriter, WritesTheDocumentedBytes) {
  // After the first byte come 32-bit little-endian values: one type, marker -2, name mode 0, one
  // item, kind 1000 (E8 03), one entry and its number 5.
  const char bytes[] = {0x6F, 1, 0, 0, 0, '\xFE', '\xFF', '\xFF', '\xFF', 0, 0, 0, 0, 1, 0, 0, 0,
                        '\xE8', 3, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(testsupport::WriteDatabaseSaveSection({Block({1000}, {{{5}, {}}})}),
            std::string(bytes, sizeof bytes));
}

TEST_F(VariableDatabaseSave, RoundTripsAndMatchesTheFormat) {
  Database& live = engine::VariableDatabase();
  live.type_data[0].entries[1].texts[0] = "二番目";
  live.type_data[0].entries[0].numbers = {-5};  // short: written with a zero
  live.type_data[1].format_marker = -7;
  const std::string image = WriteSection(live);
  EXPECT_EQ(image, testsupport::WriteDatabaseSaveSection(
                       {Block({1000, 2000, 1001}, {{{-5, 0}, {"v"}}, {{3, 4}, {"二番目"}}}, 1),
                        Block({2000}, {{{}, {"only"}}})}));
  // The writer changes the live database as well as the bytes: the marker set to -7 above is now
  // -2.
  EXPECT_EQ(live.type_data[1].format_marker, -2);

  Database state;
  AttachSave(image);
  ASSERT_TRUE(state.ReadSaveSection());
  EXPECT_FALSE(SaveCursor().database_source);
  ASSERT_EQ(state.TypeCount(), 2);
  EXPECT_EQ(state.type_data[0].name_mode, 1);
  EXPECT_EQ(state.type_data[0].item_kinds, live.type_data[0].item_kinds);
  EXPECT_EQ(state.GetNumber(0, 0, 0), -5);
  // The missing slot was saved as 0 and stays 0; the default 9 only fills items that the save does
  // not have.
  EXPECT_EQ(state.GetNumber(0, 0, 2), 0);
  EXPECT_EQ(state.GetText(0, 1, 1), "二番目");
  EXPECT_EQ(state.GetText(1, 0, 0), "only");
  EXPECT_EQ(state.types.size(), 2u);
  EXPECT_EQ(state.ItemName(0, 2), "c");
  EXPECT_TRUE(files.services.reports.empty());
}

// A save from before an item and a type were added gets the new item's default (or an empty
// text) in every entry, and the new type with one entry.
TEST_F(VariableDatabaseSave, AdaptsAnOlderSave) {
  DbTypeBlockContent old_type = Block({1000, 2000}, {{{11}, {"a"}}, {{12}, {"b"}}, {{13}, {"c"}}}, 0);
  AttachSave(testsupport::WriteDatabaseSaveSection({old_type}));
  Database state;
  ASSERT_TRUE(state.ReadSaveSection());
  ASSERT_EQ(state.TypeCount(), 2);
  // The added kind is the class times 1000 plus the next free slot: number slot 0 is taken, so the
  // new item becomes 1001.
  EXPECT_EQ(state.type_data[0].item_kinds, (std::vector<int32_t>{1000, 2000, 1001}));
  // The entry count follows the save, which has three, and not the loaded files, which have two.
  EXPECT_EQ(state.DataCount(0), 3);
  for (int32_t d = 0; d < 3; ++d) {
    EXPECT_EQ(state.GetNumber(0, d, 0), 11 + d);
    EXPECT_EQ(state.GetNumber(0, d, 2), 9);
  }
  EXPECT_EQ(state.GetText(0, 2, 1), "c");
  EXPECT_EQ(state.DataCount(1), 1);
  EXPECT_EQ(state.GetText(1, 0, 0), "");

  // An item of another class keeps its code and takes no slot.
  Database other;
  other.type_data.resize(1);
  other.type_data[0].item_kinds = {2000};
  // A default-made block already has an entry, so it can be filled without a call to SetDataCount.
  other.type_data[0].entries[0].texts = {"x"};
  // Item 0 exists, so items 1 to 3 are added: class 3 gets kind 0, class 1 number slot 0 with the
  // default 4, and class 2 the second text slot, 2001.
  other.ExtendItems(0, {2, 3, 1, 2}, 4, {0, 0, 4, 0});
  EXPECT_EQ(other.type_data[0].item_kinds, (std::vector<int32_t>{2000, 0, 1000, 2001}));
  EXPECT_EQ(other.type_data[0].entries[0].numbers, (std::vector<int32_t>{4}));
  EXPECT_EQ(other.type_data[0].entries[0].texts, (std::vector<std::string>{"x", ""}));
}

// The brackets make the call visible in the text: one pair means the text was expanded exactly
// once.
std::string ExpandForTest(std::string_view text) { return "[" + std::string(text) + "]"; }

// Texts of saves in the game's code page are converted; before version 125 the old escapes
// are expanded.
TEST_F(VariableDatabaseSave, ConvertsTextsByTheSaveForm) {
  testsupport::ScriptedRecordNeighbours records;
  struct Case {
    int32_t version;
    bool utf8;
    std::string expected;
  };
  const Case cases[] = {{125, true, "魔法"}, {124, true, "[魔法]"}, {138, false, "魔法"}, {110, false, "[魔法]"}};
  for (const Case& c : cases) {
    // The section holds neither version nor encoding, so the form must be set before the read and
    // agree with the code page given to the writer.
    engine::SaveImageTextForm() = {c.version, c.utf8};
    records.expand_escapes = ExpandForTest;
    AttachSave(testsupport::WriteDatabaseSaveSection({Block({1000, 2000, 1001}, {{{1, 2}, {"魔法"}}})},
                                                     c.utf8 ? 65001 : 932));
    Database state;
    ASSERT_TRUE(state.ReadSaveSection());
    EXPECT_EQ(state.GetText(0, 0, 1), c.expected) << c.version;
  }
}

TEST_F(VariableDatabaseSave, RefusesAShortImage) {
  const std::string image = testsupport::WriteDatabaseSaveSection({Block({1000, 2000}, {{{1}, {"long text"}}})});
  // Size 0 lacks even the first byte, 3 ends inside the type count, and the last two cut the tail
  // of the entry.
  for (size_t size : {size_t{0}, size_t{3}, image.size() - 4, image.size() - 1}) {
    AttachSave(image.substr(0, size));
    Database state;
    EXPECT_FALSE(state.ReadSaveSection()) << size;
    EXPECT_TRUE(SaveCursor().overrun);
    EXPECT_FALSE(SaveCursor().database_source);
  }
  std::string huge = image;
  // Byte 1 is the low byte of the type count, which now claims 127 types.
  huge[1] = '\x7F';  // more types than the image holds
  AttachSave(huge);
  Database state;
  EXPECT_FALSE(state.ReadSaveSection());
}

// The project file is read with the text flag of its own ".dat" file, whatever the data cursor
// last read.
TEST_F(VariableDatabaseSave, ReReadsTheProjectWithItsOwnTextFlag) {
  testsupport::DbDatContent dat;
  dat.code_page = 932;
  dat.types = {Block({1000}, {{{1}, {}}})};
  files.Write("BasicData/CDataBase", dat, {Definition("名前", {"項目"}, {"データ"})});
  ASSERT_TRUE(engine::LoadDatabases(false));
  // Both values are wrong for the file just loaded: its texts are in code page 932, and it has the
  // item settings that 0xC0 would leave out. A read that relied on them would garble the names.
  engine::DataCursor().utf8 = 1;
  engine::DatabaseProjectFormat() = 0xC0;
  AttachSave(testsupport::WriteDatabaseSaveSection({Block({1000}, {{{1}, {}}})}));
  Database state;
  ASSERT_TRUE(state.ReadSaveSection());
  EXPECT_EQ(state.TypeName(0), "名前");
  EXPECT_EQ(state.types[0].data_names, (std::vector<std::string>{"データ"}));
}

}  // namespace database_save_test
