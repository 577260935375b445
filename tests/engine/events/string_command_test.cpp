// The string operation in a temporary game folder: every operation and source over variables,
// files read plain, from an archive and in the game's code page, the queries, writes with CR LF,
// folder listings and Base64; and one refusal table for every command that names a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/common_event.h"
#include "engine/data/text_encoding.h"
#include "engine/data/text_helpers.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/game/idle_neighbours.h"
#include "engine/shell/shell_globals.h"
#include "tests/engine/shell/game_facts.h"
#include "media/file/archive_reader.h"
#include "media/file/stream_functions.h"
#include "media/sound/sound.h"
#include "platform/audio/manual_output.h"
#include "tests/engine/events/command_fixture.h"
#include "tests/engine/events/string_command_fixture.h"
#include "tests/support/archive_writer.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/tool_cache.h"

namespace string_command_test {

using events_test_support::StringCommandTest;
using events_test_support::S0;
using events_test_support::V0;

constexpr int32_t kSource1 = 1, kSource2 = 2, kIndirectTarget = 0x10;

struct OperationCase {
  const char* name;
  std::vector<std::string> before;  // S0 to S3
  std::vector<int32_t> arguments;   // target, flags, argument 3, ...
  std::vector<std::string> strings;
  std::vector<std::string> after;   // S0 to S3
};

TEST_F(StringCommandTest, OperationsOverVariables) {
  const std::string colour = std::string("\x01\x03\x0C\x05", 4);  // a control sequence of 4 bytes
  const OperationCase cases[] = {
      {"copy", {"", "a"}, {S0 + 1, 0x000}, {"b"}, {"", "b"}},
      {"append", {"", "a"}, {S0 + 1, 0x100}, {"b"}, {"", "ab"}},
      {"append F00", {"", "a"}, {S0 + 1, 0xF00}, {"b"}, {"", "ab"}},
      {"first line", {}, {S0 + 1, 0x200}, {"x\r\ny\nz"}, {"", "x"}},
      {"cut first line", {"", "", "x\r\ny\nz"}, {S0 + 1, 0x300 | kSource1, S0 + 2}, {}, {"", "x", "y\nz"}},
      {"first line leaves its source", {"", "", "x\r\ny"}, {S0 + 1, 0x200 | kSource1, S0 + 2}, {}, {"", "x", "x\r\ny"}},
      {"cut the only line", {"", "", "abc"}, {S0 + 1, 0x300 | kSource1, S0 + 2}, {}, {"", "abc", ""}},
      {"cut first character", {"", "", "\xE3\x81\x82\xE3\x81\x84" "b"}, {S0 + 1, 0x400 | kSource1, S0 + 2}, {},
       {"", "\xE3\x81\x82", "\xE3\x81\x84" "b"}},
      {"cut a control sequence whole", {"", "", colour + "ab"}, {S0 + 1, 0x400 | kSource1, S0 + 2}, {}, {"", colour, "ab"}},
      {"cut last character", {"", "", "ab\xE3\x81\x82"}, {S0 + 1, 0x40100 | kSource1, S0 + 2}, {},
       {"", "\xE3\x81\x82", "ab"}},
      {"cut last of one character", {"", "", "z"}, {S0 + 1, 0x40100 | kSource1, S0 + 2}, {}, {"", "z", ""}},
      {"remove", {"", "banana"}, {S0 + 1, 0x800}, {"an"}, {"", "ba"}},
      {"replace searches on after the insert", {"", "aba"}, {S0 + 1, 0x900}, {"a", "aa"}, {"", "aabaa"}},
      {"before", {"", "key=val=ue"}, {S0 + 1, 0xA00}, {"="}, {"", "key"}},
      {"after", {"", "key=val=ue"}, {S0 + 1, 0xB00}, {"="}, {"", "val=ue"}},
      {"not found", {"", "key"}, {S0 + 1, 0xA00}, {"="}, {"", "<<NotFound>>"}},
      {"a search text loses its CR", {"", "k=v"}, {S0 + 1, 0xA00}, {"=\r"}, {"", "k"}},
      {"before an empty search text", {"", "key"}, {S0 + 1, 0xA00}, {""}, {"", ""}},
      {"after an empty search text", {"", "key"}, {S0 + 1, 0xB00}, {""}, {"", "key"}},
      {"strip control codes", {}, {S0 + 1, 0x40000}, {"a" + colour + "b"}, {"", "ab"}},
      {"source 1", {"", "", "from S2"}, {S0 + 1, kSource1, S0 + 2}, {}, {"", "from S2", "from S2"}},
      {"source 2 through a number", {"", "", "", "via V2"}, {S0 + 1, kSource2, V0 + 2}, {}, {"", "via V2", "", "via V2"}},
      {"source 2 names the text", {"", "", "direct"}, {S0 + 1, kSource2, S0 + 2}, {}, {"", "direct", "direct"}},
      {"cut through source 2", {"", "", "", "p\nq"}, {S0 + 1, 0x300 | kSource2, V0 + 2}, {}, {"", "p", "", "q"}},
      // Source 2 tells a text id from a number id by what it names, not by the text it holds.
      {"source 2 of a text reading <<ERROR>>", {"", "", "<<ERROR>>"}, {S0 + 1, kSource2, S0 + 2}, {},
       {"", "<<ERROR>>", "<<ERROR>>"}},
      {"cut through source 2 of a text reading <<ERROR>>", {"", "", "<<ERROR>>"}, {S0 + 1, 0x300 | kSource2, S0 + 2},
       {}, {"", "<<ERROR>>", ""}},
      {"cut first character through source 2", {"", "", "", "xyz"}, {S0 + 1, 0x400 | kSource2, V0 + 2}, {},
       {"", "x", "", "yz"}},
      {"cut last character through source 2", {"", "", "", "xyz"}, {S0 + 1, 0x40100 | kSource2, V0 + 2}, {},
       {"", "z", "", "xy"}},
      {"empty source", {"", "a"}, {S0 + 1, 0x100 | 7}, {"ignored"}, {"", "a"}},
      {"indirect target", {"", "", "", "old"}, {V0 + 3, kIndirectTarget}, {"new"}, {"", "", "", "new"}},
  };
  engine::VariableStore& store = engine::GetVariableStore();
  for (const OperationCase& c : cases) {
    for (size_t i = 0; i < 4; ++i) store.stringVariables[i] = i < c.before.size() ? c.before[i] : std::string();
    store.SetNumber(V0 + 2, S0 + 3);
    store.SetNumber(V0 + 3, S0 + 3);
    Do(c.arguments, c.strings);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(S(static_cast<int32_t>(i)), i < c.after.size() ? c.after[i] : std::string()) << c.name << " S" << i;
    }
  }
  // A number target stores the text read as a number.
  Do({V0 + 5, 0}, {"12ab"});
  EXPECT_EQ(V(5), 12);
  // Bytes that are not UTF-8 are reported and cut one byte at a time.
  store.stringVariables[2] = "\xFF\xFEz";
  Do({S0 + 1, 0x400 | kSource1, S0 + 2});
  EXPECT_EQ(S(1), "\xFF");
  EXPECT_EQ(S(2), "\xFEz");
  EXPECT_EQ(reports, (std::vector<std::string>{MessageCatalog::TextUtf8(
                         "【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)")}));
  // A text with three such bytes is reported once by one command.
  reports.clear();
  store.stringVariables[2] = "\xFF\xFE\xFDz";
  Do({S0 + 1, 0x40100 | kSource1, S0 + 2});
  EXPECT_EQ(S(1), "z");
  EXPECT_EQ(S(2), "\xFF\xFE\xFD");
  EXPECT_EQ(reports.size(), 1u);
}

// Texts are expanded where they stand: string 0 before the operation works on it, the
// replacement of a replace, the text a display width is asked of, and the text stored (a copied
// variable's references too).
TEST_F(StringCommandTest, TheSourceTheReplacementAndTheStoredTextAreExpandedWhereTheyStand) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.SetNumber(V0 + 7, 42);
  struct Case {
    const char* name;
    std::string s1, s2;
    std::vector<int32_t> arguments;
    std::vector<std::string> strings;
    std::string expected;
  };
  const Case cases[] = {
      {"string 0 before its first character is taken", "", "", {S0 + 1, 0x400}, {"\\v[7]x"}, "4"},
      {"a copied variable's text on the store", "", "<\\v[7]>", {S0 + 1, kSource1, S0 + 2}, {}, "<42>"},
      {"the replacement", "aba", "", {S0 + 1, 0x900}, {"a", "\\v[7]"}, "42b42"},
      // "\v[7]" read as it stands would measure 5.
      {"the text a display width is measured of", "", "<<GET_STRING_WIDTH_COUNT>>\\v[7]",
       {S0 + 1, 0x500 | kSource1, S0 + 2}, {}, "2"},
  };
  neighbours.text = &text.live;  // the game's own expansion
  for (const Case& c : cases) {
    S(1) = c.s1;
    S(2) = c.s2;
    Do(c.arguments, c.strings);
    EXPECT_EQ(S(1), c.expected) << c.name;
  }
  neighbours.text = &text;
}

// A query whose text holds a drive colon or a ".." step is refused like a file name: nothing is
// stored, and test play tells it with the command's location.
TEST_F(StringCommandTest, AQueryNamingADriveOrAnUpwardStepStoresNothing) {
  Told told;
  KeepReports(told);
  data.error_location = [] { return std::string("line 2 of the event"); };
  for (const char* query : {"<<GET_STRING_WIDTH_COUNT>>12:30", "<<GET_COMMONEVENT_ID_FROM_NAME>>a..b"}) {
    for (const bool test_play : {false, true}) {
      engine::GetShellGlobals().test_play = test_play;
      told.clear();
      S(1) = "kept";
      Do({S0 + 1, 0x500}, {query});
      EXPECT_EQ(S(1), "kept") << query;
      EXPECT_EQ(told.size(), test_play ? 1u : 0u) << query;
    }
  }
  engine::GetShellGlobals().test_play = false;
  data.error_location = nullptr;
}

// Removing and cutting at a search text of 8 MiB over a text of 16 MiB, both repeating one byte:
// the search text 8 MiB of a and b does not occur, 8 MiB of a does (at the start). (A search
// that takes the product of the lengths would not end within the test's time.)
TEST_F(StringCommandTest, LongRepeatingTextsAreSearchedWhole) {
  const std::string a16(16 * 1024 * 1024, 'a'), a8(8 * 1024 * 1024, 'a');
  S(2) = a8 + "b";
  S(1) = a16;
  Do({S0 + 1, 0xA00 | kSource1, S0 + 2});
  EXPECT_EQ(S(1), "<<NotFound>>");
  S(1) = a16;
  Do({S0 + 1, 0x800 | kSource1, S0 + 2});
  EXPECT_EQ(S(1).size(), a16.size());
  S(2) = a8;
  S(1) = a16;
  Do({S0 + 1, 0xB00 | kSource1, S0 + 2});
  EXPECT_EQ(S(1).size(), a8.size());
  S(1) = a16;
  Do({S0 + 1, 0x800 | kSource1, S0 + 2});
  EXPECT_EQ(S(1), "");
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

TEST_F(StringCommandTest, FilesQueriesWritesAndListings) {
  const testsupport::TempFolder& game = GameFolder();
  ASSERT_TRUE(HaveTools("iconv sox oggenc"));
  engine::GetBasicData().utf8 = 1;
  engine::GameCharSet = 1;
  game.Write("notes.txt", "\xEF\xBB\xBFline1\r\nline2");
  game.Write("Text/Plain.TXT", "plain");
  game.Write("bytes.bin", "hello");
  const std::filesystem::path sjis = game.path() / "sjis.txt", wav = game.path() / "tone.wav", ogg = game.path() / "tone.ogg";
  ASSERT_TRUE(testsupport::MakeWithTool("printf '\\346\\227\\245\\346\\234\\254' | iconv -f UTF-8 -t CP932 > {out0}", {}, {sjis}));
  ASSERT_TRUE(testsupport::MakeWithTool("sox -n -r 8000 -c 1 -b 16 {out0} synth 1.5 sine 440", {}, {wav}));
  ASSERT_TRUE(testsupport::MakeWithTool("oggenc -Q -o {out0} {in0}", {wav}, {ogg}));
  PackArchive({{"Text/packed.txt", {'p', 'a', 'c', 'k', 'e', 'd'}}});
  StartSoundModule();
  engine::CommonEventList& commons = engine::GetCommonEventList();
  commons.name_index["Shop"] = 2;

  struct ReadCase {
    std::string name;
    std::vector<int32_t> arguments;
    std::string text;
    std::string expected;
  };
  const ReadCase reads[] = {
      {"byte-order mark removed", {S0 + 1, 0x500}, "notes.txt", "line1\r\nline2"},
      {"any case", {S0 + 1, 0x500}, "text\\plain.txt", "plain"},
      {"code page asked for", {S0 + 1, 0x500, 0, 1}, "sjis.txt", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"not UTF-8 is the code page", {S0 + 1, 0x500}, "sjis.txt", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"from the archive", {S0 + 1, 0x500}, "Data/Text/packed.txt", "packed"},
      {"missing", {S0 + 1, 0x500}, "none.txt", "<NoFile>"},
      {"exists in the archive", {S0 + 1, 0x500}, "<<GET_FILE_EXIST>>Data/Text/packed.txt", "1"},
      {"exists plain", {S0 + 1, 0x500}, "<<GET_FILE_EXIST>>notes.txt", "1"},
      {"does not exist", {S0 + 1, 0x500}, "<<GET_FILE_EXIST>>none.txt", "0"},
      {"WAV length", {S0 + 1, 0x500}, "<<GET_SOUNDTIME>>tone.wav", "1500"},
      {"Ogg length", {S0 + 1, 0x500}, "<<GET_SOUNDTIME>>tone.ogg", "1500"},
      {"no sound", {S0 + 1, 0x500}, "<<GET_SOUNDTIME>>none.ogg", "-1"},
      {"common event by name", {S0 + 1, 0x500}, "<<GET_COMMONEVENT_ID_FROM_NAME>>Shop", "2"},
      {"no common event", {S0 + 1, 0x500}, "<<GET_COMMONEVENT_ID_FROM_NAME>>Inn", "<<NotFound>>"},
      {"no map event", {S0 + 1, 0x500}, "<<GET_MAPEVENT_ID_FROM_NAME>>Door", "<<NotFound>>"},
      {"display width", {S0 + 1, 0x500}, "<<GET_STRING_WIDTH_COUNT>>a\xE3\x81\x82\r\nb\n", "4"},
      {"Base64", {S0 + 1, 0xE00}, "bytes.bin", "aGVsbG8="},
      {"Base64 of an archived file", {S0 + 1, 0xE00}, "data\\text\\PACKED.txt", "cGFja2Vk"},
      {"Base64 missing", {S0 + 1, 0xE00}, "none.bin", "<NoFile>"},
  };
  for (const ReadCase& c : reads) {
    S(1) = "before";
    Do(c.arguments, {c.text});
    EXPECT_EQ(S(1), c.expected) << c.name;
  }
  EXPECT_EQ(LiveSoundHandles(), 0) << "the length query releases its sound";

  // Writes put CR LF, make the folders first, and store nothing.
  S(1) = "one\ntwo";
  Do({S0 + 1, 0x600}, {"Out\\Deep\\file.txt"});
  EXPECT_EQ(game.Read("Out/Deep/file.txt"), "one\r\ntwo");
  EXPECT_EQ(S(1), "one\ntwo");
  // The data folder's own files are refused in any case.
  for (const char* name : {"Data/BasicData/x.dat", "data\\basicdata\\X.PROJECT"}) {
    Do({S0 + 1, 0x600}, {name});
    EXPECT_FALSE(std::filesystem::exists(game.path() / "Data/BasicData/x.dat")) << name;
    EXPECT_FALSE(std::filesystem::exists(game.path() / "data/basicdata/X.PROJECT")) << name;
  }
  EXPECT_EQ(reports.size(), 2u);

  // Listings sorted ignoring case, folders too, without moving the working folder.
  game.Write("List/b.txt", "");
  game.Write("List/A.txt", "");
  game.Write("List/c/inner.txt", "");
  const std::filesystem::path before = std::filesystem::current_path();
  Do({S0 + 1, 0x700}, {"List"});
  EXPECT_EQ(S(1), "A.txt\nb.txt\nc");
  EXPECT_EQ(std::filesystem::current_path(), before);
  Do({S0 + 1, 0x700}, {"notes.txt"});
  EXPECT_EQ(S(1), "<<ERROR>>");
  S(1) = "kept";
  Do({S0 + 1, 0x700}, {"NoFolder"});
  EXPECT_EQ(S(1), "kept");
  EXPECT_EQ(reports.size(), 3u);
  // A byte 0x01 inside the name leaves it before the folder is looked for.
  S(2) = std::string("Li\x01st");
  Do({S0 + 1, 0x700 | kSource1, S0 + 2});
  EXPECT_EQ(S(1), "A.txt\nb.txt\nc");
  // An empty name lists the game folder itself.
  Do({S0 + 1, 0x700}, {""});
  EXPECT_NE(("\n" + S(1) + "\n").find("\nList\n"), std::string::npos) << S(1);
  EXPECT_NE(("\n" + S(1) + "\n").find("\nnotes.txt\n"), std::string::npos) << S(1);
  EXPECT_EQ(reports.size(), 3u);
}

// A variable operation that gives a text variable a number stores nothing and says how to.
TEST_F(StringCommandTest, ANumberForATextVariableIsRefusedWithItsAdvice) {
  Told told;
  KeepReports(told);
  S(1) = "kept";
  DoCode(121, {S0 + 1, 5, 0, 0x4});
  EXPECT_EQ(S(1), "kept");
  EXPECT_EQ(told, (Told{{MessageCatalog::TextUtf8("エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                         MessageCatalog::TextUtf8("格納したい場合は、「右辺の左」にだけ、数値を格納して下さい")}}));
}

// A text output that writes nothing tells why: an empty name (in test play only, the message
// alone), a drive or ".." name (in test play only, with where the command stands), a data file
// of a Basicdata folder, and a file that cannot be written (here a folder in its place). Only the
// drive or ".." refusal carries the location.
TEST_F(StringCommandTest, TextOutputTellsEachRefusalWithItsText) {
  const testsupport::TempFolder& game = GameFolder();
  game.Write("Taken/inside.txt", "");
  using Report = std::array<std::string, 3>;  // message, detail, location
  std::vector<Report> told;
  data.report_error = [&told](const std::string& message, const std::string& detail, const std::string& location) {
    told.push_back({message, detail, location});
  };
  data.error_location = [] { return std::string("line 4 of the event"); };
  const auto text = [](const char* key) { return std::string(MessageCatalog::TextUtf8(key)); };
  struct Case {
    const char* name;
    bool test_play;
    std::vector<Report> told;
  };
  const Case cases[] = {
      {"", true, {{text("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"), "", ""}}},
      {"", false, {}},
      {"../up.txt", true,
       {{text("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
         text("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), "line 4 of the event"}}},
      {"../up.txt", false, {}},
      {"Data/BasicData/x.dat", false,
       {{text("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
         "Data/BasicData/x.dat", ""}}},
      {"Taken", false,
       {{text("【テキスト出力】 ファイルを出力できませんでした。"),
         "Taken" + text("フォルダが存在しないか、アクセス制限されている可能性があります"), ""}}},
  };
  for (const Case& c : cases) {
    engine::GetShellGlobals().test_play = c.test_play;
    told.clear();
    S(1) = "text";
    Do({S0 + 1, 0x600}, {c.name});
    EXPECT_EQ(told, c.told) << c.name << " test play " << c.test_play;
  }
  engine::GetShellGlobals().test_play = false;
  data.error_location = nullptr;
  EXPECT_TRUE(std::filesystem::is_directory(game.path() / "Taken"));
  EXPECT_FALSE(std::filesystem::exists(game.path() / "Data/BasicData/x.dat"));
  EXPECT_FALSE(std::filesystem::exists(game.path().parent_path() / "up.txt"));
}

// A game whose texts are not marked as UTF-8 keeps its files in its code page (here 932): a file
// read is converted even when its bytes would pass as UTF-8, a file written is converted back,
// and the string-input box takes half as many bytes again. (The bytes were worked with iconv.)
TEST_F(StringCommandTest, AGameOfTheCodePageReadsAndWritesItsFilesInIt) {
  const testsupport::TempFolder& game = GameFolder();
  engine::GetBasicData().utf8 = 0;
  engine::GameCharSet = 1;
  shell_test_support::SetEditorVersion(300);
  game.Write("both.txt", "\xE6\x97\xA5");  // UTF-8 for one character, CP932 for two
  Do({S0 + 1, 0x500}, {"both.txt"});
  EXPECT_EQ(S(1), "\xE8\xAD\x8C\xEF\xBD\xA5");
  S(1) = "\xE6\x97\xA5\xE6\x9C\xAC";
  Do({S0 + 1, 0x600}, {"out.txt"});
  EXPECT_EQ(game.Read("out.txt"), "\x93\xFA\x96\x7B");
  auto box = Start(122, {S0 + 2, 3, 10});
  Frames(*box, 1);
  EXPECT_EQ(keys.log, (std::vector<std::string>{"ime on", "create 15", "activate 1"}));
  engine::GetBasicData().utf8 = 1;
  Do({S0 + 1, 0x500}, {"both.txt"});
  EXPECT_EQ(S(1), "\xE6\x97\xA5");
  // A UTF-8 game converts such a file when argument 4 asks for the code page, unless the file
  // starts with the UTF-8 byte-order mark.
  Do({S0 + 1, 0x500, 0, 1}, {"both.txt"});
  EXPECT_EQ(S(1), "\xE8\xAD\x8C\xEF\xBD\xA5");
  game.Write("marked.txt", "\xEF\xBB\xBF\xE6\x97\xA5");
  Do({S0 + 1, 0x500, 0, 1}, {"marked.txt"});
  EXPECT_EQ(S(1), "\xE6\x97\xA5");
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// A listing of a name with one leading "/" stores nothing: the folder it names below the game
// folder is checked first, then the "/" is refused, told in test play only.
TEST_F(StringCommandTest, ListingRefusesALeadingSlashAfterCheckingTheFolder) {
  const testsupport::TempFolder& game = GameFolder();
  game.Write("List/a.txt", "");
  Told told;
  KeepReports(told);
  const std::pair<std::string, std::string> slash = {
      MessageCatalog::TextUtf8("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:フォルダのファイルリスト取得では"),
      MessageCatalog::TextUtf8("先頭に「/」を入れても機能しません。")};
  const std::pair<std::string, std::string> missing = {MessageCatalog::TextUtf8("【文字列操作】指定されたフォルダが存在しません。"),
                                                       "/NoFolder"};
  struct Case {
    const char* name;
    bool test_play;
    std::vector<std::pair<std::string, std::string>> told;
  };
  const Case cases[] = {
      {"/List", true, {slash}},
      {"/", true, {slash}},
      {"/NoFolder", true, {missing}},
      {"/List", false, {}},
      {"/NoFolder", false, {missing}},
  };
  for (const Case& c : cases) {
    engine::GetShellGlobals().test_play = c.test_play;
    told.clear();
    S(1) = "kept";
    Do({S0 + 1, 0x700}, {c.name});
    EXPECT_EQ(S(1), "kept") << c.name;
    EXPECT_EQ(told, c.told) << c.name << " test play " << c.test_play;
  }
  engine::GetShellGlobals().test_play = false;
  Do({S0 + 1, 0x700}, {"List"});
  EXPECT_EQ(S(1), "a.txt");
}

// Every command that names a file refuses names that leave the game folder, whichever way: an
// absolute path, a drive, a ".." step, or a link inside the folder that points out of it.
TEST_F(StringCommandTest, EveryFileNamingCommandRefusesNamesOutsideTheGameFolder) {
  const testsupport::TempFolder& game = GameFolder();
  testsupport::TempFolder outside;
  outside.Write("secret.txt", "secret");
  std::filesystem::create_directory_symlink(outside.path(), game.path() / "link");
  const std::string away = outside.path().filename().string();
  struct Way {
    const char* name;
    std::string prefix;  // put before a file name to reach the outside folder
    // Refused by name, so that a read stores nothing; otherwise the name is a harmless one
    // inside the folder that names nothing.
    bool refused = true;
  };
  const Way ways[] = {
      {"absolute", outside.path().string() + "/"},
      {"drive", "C:\\"},
      {"upward", "..\\" + away + "\\"},
      {"link", "link/"},
      {"link named in another case", "LINK/"},
      // Only the listing takes the 0x01 bytes out, before its check.
      {"control bytes between dots", ".\x01.\x01/" + away + "/", false},
      {"over-long \"../\"", "\xC0\xAE\xC0\xAE\xC0\xAF" + away + "\xC0\xAF", false},
  };
  shell_test_support::RecordingGraphics graphics;
  for (const Way& way : ways) {
    struct Command {
      const char* name;
      int32_t code;
      std::vector<int32_t> arguments;
      std::string text;
    };
    const Command commands[] = {
        {"read", 122, {S0 + 1, 0x500}, way.prefix + "secret.txt"},
        {"exists", 122, {S0 + 1, 0x500}, "<<GET_FILE_EXIST>>" + way.prefix + "secret.txt"},
        {"sound length", 122, {S0 + 1, 0x500}, "<<GET_SOUNDTIME>>" + way.prefix + "secret.txt"},
        {"Base64", 122, {S0 + 1, 0xE00}, way.prefix + "secret.txt"},
        {"listing", 122, {S0 + 1, 0x700}, way.prefix},
        {"write", 122, {S0 + 2, 0x600}, way.prefix + "new.txt"},
        {"make folder", 10001, {16}, way.prefix + "new.txt"},
        {"screenshot", 10001, {17}, way.prefix + "new.txt"},
        {"copy out", 10001, {18}, "inside.txt>>" + way.prefix + "new.txt"},
        {"copy in", 10001, {18}, way.prefix + "secret.txt>>inside.txt"},
    };
    for (const Command& command : commands) {
      game.Write("inside.txt", "inside");
      S(1) = "unchanged";
      S(2) = "written";
      DoCode(command.code, command.arguments, {command.text});
      if (way.refused) {
        EXPECT_EQ(S(1), "unchanged") << way.name << " " << command.name;
      } else {
        EXPECT_TRUE(S(1) == "unchanged" || S(1) == "<NoFile>" || S(1) == "0" || S(1) == "-1")
            << way.name << " " << command.name << ": " << S(1);
      }
      EXPECT_FALSE(std::filesystem::exists(outside.path() / "new.txt")) << way.name << " " << command.name;
      if (!way.refused && std::string(command.name) == "copy in") {
        // A copy removes its destination first: from a source that names nothing it leaves none.
        EXPECT_FALSE(std::filesystem::exists(game.path() / "inside.txt")) << way.name << " " << command.name;
      } else {
        EXPECT_EQ(game.Read("inside.txt"), "inside") << way.name << " " << command.name;
      }
      EXPECT_EQ(outside.Read("secret.txt"), "secret") << way.name << " " << command.name;
    }
  }
  // Only the names that stay inside were saved to, inside the game folder.
  ASSERT_EQ(graphics.calls.size(), 2u);
  for (const std::string& call : graphics.calls) {
    EXPECT_NE(call.find(" " + game.path().string() + "/"), std::string::npos) << call;
  }
  // Refused reads are silent in ordinary play and told in test play.
  reports.clear();
  Do({S0 + 1, 0x500}, {outside.path().string() + "/secret.txt"});
  EXPECT_TRUE(reports.empty());
  engine::GetShellGlobals().test_play = 1;
  Do({S0 + 1, 0x500}, {outside.path().string() + "/secret.txt"});
  Do({S0 + 1, 0x500}, {"..\\secret.txt"});
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(S(1), "unchanged");
}

// However a game makes a text grow (appending a text to itself, replacing a short text by a
// long one, reading a long file, the Base64 form of a large file, a store by id), the text
// stops at its whole characters within the limit, the first cut is reported once, and the
// game goes on.
TEST_F(StringCommandTest, EveryWayATextGrowsStopsAtTheLimitWithOneReport) {
  const testsupport::TempFolder& game = GameFolder();
  engine::GetBasicData().utf8 = 1;
  const size_t limit = engine::kTextVariableLimit;
  const std::string kana = "\xE3\x81\x82";  // three bytes: the limit (16 MiB) cuts through one
  // Two kana past the limit, made by doubling.
  std::string long_text = kana;
  while (long_text.size() < (limit / 3 + 2) * 3) long_text += long_text;
  long_text.resize((limit / 3 + 2) * 3);
  game.Write("long.txt", long_text);
  game.Write("large.bin", std::string(limit, '\x7F'));
  engine::VariableStore& store = engine::GetVariableStore();
  store.commonSelfTexts.assign(2, std::vector<std::string>(5));
  struct GrowthCase {
    const char* name;
    std::function<void()> grow;
    std::function<const std::string&()> result;
    size_t expected;  // the bytes kept
  };
  const size_t whole_kana = limit / 3 * 3;
  const GrowthCase cases[] = {
      {"appending a text to itself 20 times",
       [&] {
         std::string start;
         for (int i = 0; i < 10923; ++i) start += kana;  // 32 KiB and a byte
         S(1) = start;
         for (int i = 0; i < 20; ++i) Do({S0 + 1, 0x100 | kSource1, S0 + 1});
       },
       [&]() -> const std::string& { return S(1); }, whole_kana},
      {"replacing a short text by a long one",
       [&] {
         S(1) = std::string(4096, 'a');
         Do({S0 + 1, 0x900}, {"a", std::string(8192, 'b')});  // 32 MiB without the limit
       },
       [&]() -> const std::string& { return S(1); }, limit},
      {"reading a longer file", [&] { Do({S0 + 1, 0x500}, {"long.txt"}); },
       [&]() -> const std::string& { return S(1); }, whole_kana},
      {"the Base64 form of a large file", [&] { Do({S0 + 1, 0xE00}, {"large.bin"}); },
       [&]() -> const std::string& { return S(1); }, limit},
      {"a common self text stored by id", [&] { store.SetString(15000106, nullptr, long_text); },
       [&]() -> const std::string& { return store.commonSelfTexts[1][1]; }, whole_kana},
      {"a string variable stored by id", [&] { store.SetString(S0 + 3, nullptr, long_text + "tail"); },
       [&]() -> const std::string& { return S(3); }, whole_kana},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    store.textCutReported = false;
    reports.clear();
    c.grow();
    EXPECT_EQ(c.result().size(), c.expected);
    EXPECT_EQ(reports.size(), 1u);
    // A second cut in the same life of the store is not reported again.
    c.grow();
    EXPECT_EQ(c.result().size(), c.expected);
    EXPECT_EQ(reports.size(), 1u);
  }
  // A text at the limit is kept whole, unreported.
  store.textCutReported = false;
  reports.clear();
  store.SetString(S0 + 4, nullptr, std::string(limit, 'z'));
  EXPECT_EQ(S(4).size(), limit);
  EXPECT_TRUE(reports.empty());
}

// Texts that are each within their limit stop together at the total: a game that fills twenty
// string variables, a common self text and a string grown by command to 16 MiB each holds
// 256 MiB of text at the most; the text that crosses the total keeps what fits, those after it
// keep nothing, the first cut is reported once, and the texts before are whole. A text given up
// leaves its room to the next; a reset of the store gives all the room back.
TEST_F(StringCommandTest, AllTextVariablesTogetherStopAtTheTotalWithOneReport) {
  const size_t limit = engine::kTextVariableLimit, total = engine::kTextVariablesTotalLimit;
  engine::VariableStore& store = engine::GetVariableStore();
  store.ResizeSets();
  store.commonSelfTexts.assign(2, std::vector<std::string>(5));
  store.ForgetHeldTextBytes();
  store.textCutReported = false;
  reports.clear();
  const size_t base = store.HeldTextBytes();  // the databases' texts and the system strings
  ASSERT_LT(base, size_t{1} << 20);
  const std::string full(limit, 'q');
  const auto held = [&store] {
    size_t bytes = 0;
    for (const std::string& text : store.stringVariables) bytes += text.size();
    for (const auto& texts : store.commonSelfTexts) {
      for (const std::string& text : texts) bytes += text.size();
    }
    return bytes;
  };
  // 14 string variables and a common self text whole, S9 "start" and S8 as much as the total
  // leaves: then S9 grown by the append command keeps its start, and six more texts nothing.
  for (int k = 0; k < 14; ++k) store.SetString(S0 + 10 + k, nullptr, full);
  store.SetString(15000106, nullptr, full);
  store.SetString(S0 + 9, nullptr, "start");
  store.SetString(S0 + 8, nullptr, full.substr(0, limit - 5 - base));
  EXPECT_TRUE(reports.empty());
  Do({S0 + 9, 0x100 | kSource1, S0 + 8});  // S9 += S8
  for (int k = 14; k < 20; ++k) store.SetString(S0 + 10 + k, nullptr, full);
  for (int k = 0; k < 14; ++k) EXPECT_EQ(S(10 + k), full) << k;
  EXPECT_EQ(store.commonSelfTexts[1][1], full);
  EXPECT_EQ(S(8).size(), limit - 5 - base);
  EXPECT_EQ(S(9), "start");
  for (int k = 14; k < 20; ++k) EXPECT_EQ(S(10 + k).size(), 0u) << k;
  EXPECT_EQ(held() + base, total);
  EXPECT_EQ(store.HeldTextBytes(), total);
  EXPECT_EQ(reports.size(), 1u);
  // A text given up leaves its room: the next text is whole, and nothing more is reported.
  store.SetString(S0 + 10, nullptr, "");
  store.SetString(S0 + 30, nullptr, full);
  EXPECT_EQ(S(30), full);
  EXPECT_EQ(store.HeldTextBytes(), total);
  EXPECT_EQ(reports.size(), 1u);
  // A reset of the store empties the texts and gives every byte back.
  store.ResizeSets();
  EXPECT_EQ(store.HeldTextBytes(), base);
  store.SetString(S0 + 10, nullptr, full);
  EXPECT_EQ(S(10), full);
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace string_command_test
