#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "media/file/stream_functions.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/support/stream_table.h"
#include "tests/support/tool_cache.h"

namespace database_csv_test {

using engine::Database;

// Type 0: HP (number), Name (text), Note (text); ten entries holding 0 and empty texts.
struct PeopleTable {
  PeopleTable() {
    database.kind = engine::kDatabaseUser;
    engine::DatabaseTypeData block;
    block.item_kinds = {1000, 2000, 2001};
    database.type_data.push_back(block);
    engine::DatabaseType type;
    type.name = "People";
    type.item_names = {"HP", "Name", "Note"};
    database.types.push_back(type);
    database.SetDataCount(0, 10);
  }
  Database database;
};

// CSV files are read and written inside the game folder: the test folder is the game folder.
class DatabaseCsv : public testing::Test {
 protected:
  DatabaseCsv() { engine::SetExecutableFolder(files.folder.path().string()); }
  ~DatabaseCsv() override { engine::SetExecutableFolder(""); }

  std::string Path(const std::string& name) { return (files.folder.path() / name).string(); }

  data_test_support::DatabaseFolder files;
  PeopleTable table;
  Database& database = table.database;
};

TEST_F(DatabaseCsv, ExportsByteForByteAndReadsItBack) {
  database.type_data[0].entries[3].numbers = {12};
  database.type_data[0].entries[3].texts = {"Bob", "say \"hi\", twice"};
  database.type_data[0].entries[4].numbers = {-7};
  ASSERT_TRUE(database.ExportCsv(Path("out.csv"), 0, 3, 2));
  // Quotes inside texts are written as they are, as the files the editor's games carry are.
  EXPECT_EQ(files.folder.Read("out.csv"),
            "\xEF\xBB\xBF\"HP\",\"Name\",\"Note\",\r\n"
            "12,\"Bob\",\"say \"hi\", twice\",\r\n"
            "-7,\"\",\"\",\r\n");
  EXPECT_FALSE(database.ExportCsv(Path("missing/out.csv"), 0, 3, 2));

  files.folder.Write("in.csv", "\xEF\xBB\xBF\"HP\",\"Name\",\r\n12,\"Bob\",\r\n");
  EXPECT_EQ(database.ImportCsv(Path("in.csv"), 0, 0, 100, 1), 1);
  EXPECT_EQ(database.GetNumber(0, 0, 0), 12);
  EXPECT_EQ(database.GetText(0, 0, 1), "Bob");

  EXPECT_EQ(database.ImportCsv(Path("none.csv"), 0, 0, 100, 1), 0);
  ASSERT_EQ(files.services.reports.size(), 1u);
  EXPECT_EQ(files.services.reports[0], "データファイル " + Path("none.csv") + " がありません");
}

struct ParseCase {
  const char* name;
  std::string text;
  int32_t limit;
  int32_t mode;
  int32_t result;
  std::vector<std::pair<int32_t, std::string>> names;  // entry, Name text
  std::vector<std::pair<int32_t, int32_t>> numbers;    // entry, HP
};

TEST_F(DatabaseCsv, ParsesFieldsRowsAndLimits) {
  const ParseCase cases[] = {
      {"quoted comma and doubled quote", "h\n1,\"a,b\",\n2,\"say \"\"x\"\"\",\n", 100, 1, 2,
       {{0, "a,b"}, {1, "say \"x\""}}, {{0, 1}, {1, 2}}},
      {"line break inside quotes", "h\r\n3,\"two\nlines\",\r\n", 100, 1, 1, {{0, "two\r\nlines"}}, {{0, 3}}},
      {"unquoted last field", "h\n4,plain\n", 100, 1, 1, {{0, "plain"}}, {{0, 4}}},
      {"last field at the end of the file", "h\n5,lost", 100, 1, 1, {{0, ""}}, {{0, 5}}},
      {"same in mode 0", "h\n5,lost", 100, 0, 1, {}, {}},
      {"header only", "\"HP\",\"Name\",", 100, 1, 1, {}, {}},
      {"header and line feed", "\"HP\",\"Name\",\r\n", 100, 1, 0, {}, {}},
      {"row limit", "h\n1,a\n2,b\n3,c\n4,d\n5,e\n", 2, 1, 2, {{1, "b"}, {2, ""}}, {{1, 2}, {2, 0}}},
      {"row limit counted", "h\n1,a\n2,b\n3,c\n4,d\n5,e\n", 2, 0, 2, {{0, ""}}, {{0, 0}}},
      {"leading numbers", "h\n  -12abc,\"x\",\n,\"y\",\n99999999999,z\n", 100, 1, 3, {{0, "x"}, {1, "y"}, {2, "z"}},
       {{0, -12}, {1, 0}, {2, 2147483647}}},
      {"bytes after a closing quote", "h\n7,\"a\"junk,\"n\"\n", 100, 1, 1, {{0, "a"}}, {{0, 7}}},
      {"fields beyond the items", "h\n1,a,b,c,d,e\n", 100, 1, 1, {{0, "a"}}, {{0, 1}}},
      {"control sequence kept", "h\n1,\"\x01\x03\x0B,\",\n", 100, 1, 1,
       {{0, std::string("\x01\x03\x0B,", 4)}}, {{0, 1}}},
      {"0x01 with a negative length", "\xEF\xBB\xBFh\n1,\"\x01\x90,\",\n", 100, 1, 1, {{0, "\x01\x90,"}}, {{0, 1}}},
      {"sequence cut by the end", "h\n1,\"ab\x01\x7F", 100, 1, 1, {{0, ""}}, {{0, 1}}},
      // A last line of only a control sequence starts a field in mode 1, which counts its row;
      // in mode 0 it moves nothing, and the row is not counted.
      {"last line a control sequence", "h\n1,\n\x01\x02\x09", 100, 1, 2, {}, {{0, 1}}},
      {"same in mode 0 ", "h\n1,\n\x01\x02\x09", 100, 0, 1, {}, {}},
      // A limit of 0 or below is never reached: every row is read.
      {"no limit", "h\n1,a\n2,b\n3,c\n", 0, 1, 3, {{2, "c"}}, {{2, 3}}},
      {"negative limit", "h\n1,a\n2,b\n3,c\n", -1, 0, 3, {}, {}},
  };
  for (const ParseCase& c : cases) {
    PeopleTable fresh;
    Database& target = fresh.database;
    EXPECT_EQ(target.ApplyCsv(c.text, 0, 0, c.limit, c.mode), c.result) << c.name;
    for (const auto& [entry, text] : c.names) EXPECT_EQ(target.GetText(0, entry, 1), text) << c.name;
    for (const auto& [entry, value] : c.numbers) EXPECT_EQ(target.GetNumber(0, entry, 0), value) << c.name;
    if (c.mode == 0) {
      EXPECT_EQ(target.GetText(0, 0, 1), "") << c.name;
    }
  }
  // An empty field before a comma is stored: a number cell becomes 0, a text cell empty.
  database.type_data[0].entries[0].numbers = {9};
  database.type_data[0].entries[0].texts = {"old", "note"};
  EXPECT_EQ(database.ApplyCsv("h\n,,\"kept\"\n", 0, 0, 100, 1), 1);
  EXPECT_EQ(database.GetNumber(0, 0, 0), 0);
  EXPECT_EQ(database.GetText(0, 0, 1), "");
  EXPECT_EQ(database.GetText(0, 0, 2), "kept");
  // Rows start at the first data number given; rows beyond the entries are not written.
  EXPECT_EQ(database.ApplyCsv("h\n1,a\n2,b\n3,c\n", 0, 8, 100, 1), 3);
  EXPECT_EQ(database.GetText(0, 9, 1), "b");
  EXPECT_EQ(database.DataCount(0), 10);
}

// A double quote inside an unquoted field (after its first byte or after a control sequence
// that began it) is no quoted field: the count of mode 0 takes it as the reading of mode 1 does,
// so both give the rows the reading stores, and the line feeds after it still end rows.
TEST_F(DatabaseCsv, AQuoteInsideAnUnquotedFieldCountsTheRowsTheReadingStores) {
  const struct {
    const char* name;
    std::string text;
    int32_t rows;
    std::vector<std::pair<int32_t, std::string>> names;  // entry, Name text
    std::vector<std::pair<int32_t, int32_t>> numbers;    // entry, HP
  } cases[] = {
      {"quote inside a text field", "h\n1,ab\"c\n2,x\n3,y\n", 3, {{0, "abc"}, {1, "x"}, {2, "y"}},
       {{0, 1}, {1, 2}, {2, 3}}},
      {"inch mark after a number", "h\n12\" wide,q\r\n5,r\r\n", 2, {{0, "q"}, {1, "r"}}, {{0, 12}, {1, 5}}},
      {"quote after a control sequence", "h\n1,\x01\x02\x09\"s\n2,t\n", 2,
       {{0, "\x01\x02\x09s"}, {1, "t"}}, {{0, 1}, {1, 2}}},
      {"last line without a line feed", "h\n1,a\n2,b\"c", 2, {{0, "a"}}, {{0, 1}, {1, 2}}},
      {"quoted field after a comma still opens", "h\n1,z\"z,\"p,\nq\"\n", 1, {{0, "zz"}}, {{0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeopleTable fresh;
    EXPECT_EQ(fresh.database.ApplyCsv(c.text, 0, 0, 100, 0), c.rows);
    EXPECT_EQ(fresh.database.GetNumber(0, 0, 0), 0) << "a count stores nothing";
    EXPECT_EQ(fresh.database.ApplyCsv(c.text, 0, 0, 100, 1), c.rows);
    for (const auto& [entry, text] : c.names) EXPECT_EQ(fresh.database.GetText(0, entry, 1), text);
    for (const auto& [entry, value] : c.numbers) EXPECT_EQ(fresh.database.GetNumber(0, entry, 0), value);
  }
  // The note of the last case holds the quoted line break whole.
  PeopleTable fresh;
  fresh.database.ApplyCsv("h\n1,z\"z,\"p,\nq\"\n", 0, 0, 100, 1);
  EXPECT_EQ(fresh.database.GetText(0, 0, 2), "p,\r\nq");
}

// A type with more items than any fixed table would hold.
TEST_F(DatabaseCsv, ReadsTypesWithManyItems) {
  std::vector<int32_t> kinds;
  std::string row;
  for (int32_t i = 0; i < 150; ++i) {
    kinds.push_back(1000 + i);
    row += std::to_string(i * 3) + ",";
  }
  database.type_data[0].item_kinds = kinds;
  database.SetDataCount(0, 1);
  EXPECT_EQ(database.ApplyCsv("h\n" + row + "\n", 0, 0, 100, 1), 1);
  EXPECT_EQ(database.GetNumber(0, 0, 149), 447);
}

// Files without a byte-order mark: UTF-8 when valid, else the game's code page (932 here).
TEST_F(DatabaseCsv, DetectsTheEncoding) {
  const std::string utf8 = "\"HP\",\"名前\",\r\n5,\"勇者\",\r\n6,ゆうしゃ,\r\n";
  files.folder.Write("utf8.csv", utf8);
  const std::string source = Path("utf8.csv");
  const std::string target = Path("cp932.csv");
  ASSERT_TRUE(testsupport::MakeWithTool("iconv -f UTF-8 -t CP932 {in0} > {out0}", {source}, {target}));
  ASSERT_NE(files.folder.Read("cp932.csv"), utf8);
  for (const char* name : {"utf8.csv", "cp932.csv"}) {
    PeopleTable fresh;
    EXPECT_EQ(fresh.database.ImportCsv(Path(name), 0, 0, 100, 1), 2) << name;
    EXPECT_EQ(fresh.database.GetText(0, 0, 1), "勇者") << name;
    EXPECT_EQ(fresh.database.GetText(0, 1, 1), "ゆうしゃ") << name;
    EXPECT_EQ(fresh.database.GetNumber(0, 1, 0), 6) << name;
  }
}

// A member of a packed archive as the stream-function table serves it: a file that exists only
// behind the table's own open and read.
struct ArchivedFile {
  static inline std::string bytes;
  static inline size_t position = 0;
  static inline int token = 0;

  static ZiDiv::StreamHandle Open(const char16_t* path, int cache, int block, int async) {
    if (std::u16string_view(path) != u"Data/archived.csv") return ZiDiv::PlainStreamFunctions().open(path, cache, block, async);
    position = 0;
    return &token;
  }
  static int Close(ZiDiv::StreamHandle s) { return s == &token ? 0 : ZiDiv::PlainStreamFunctions().close(s); }
  static int64_t Tell(ZiDiv::StreamHandle s) {
    return s == &token ? static_cast<int64_t>(position) : ZiDiv::PlainStreamFunctions().tell(s);
  }
  static int Seek(ZiDiv::StreamHandle s, int64_t offset, int origin) {
    if (s != &token) return ZiDiv::PlainStreamFunctions().seek(s, offset, origin);
    position = static_cast<size_t>(origin == ZiDiv::kSeekFromEnd ? static_cast<int64_t>(bytes.size()) + offset : offset);
    return 0;
  }
  static size_t Read(void* out, size_t size, size_t count, ZiDiv::StreamHandle s) {
    if (s != &token) return ZiDiv::PlainStreamFunctions().read(out, size, count, s);
    const size_t n = std::min(size * count, bytes.size() - position);
    std::memcpy(out, bytes.data() + position, n);
    position += n;
    return size == 0 ? 0 : n / size;
  }
};

TEST_F(DatabaseCsv, ImportsThroughTheStreamFunctionTable) {
  ArchivedFile::bytes = "\xEF\xBB\xBF\"HP\",\"Name\",\r\n31,\"packed\",\r\n";
  int32_t rows = 0;
  {
    const testsupport::UseStreamTable<ArchivedFile> use;
    rows = database.ImportCsv("Data/archived.csv", 0, 0, 100, 1);
  }
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(database.GetNumber(0, 0, 0), 31);
  EXPECT_EQ(database.GetText(0, 0, 1), "packed");
}

}  // namespace database_csv_test
