/*
 * Checks what BasicData takes from "Game.dat" and what it tells the player when the file is
 * missing, damaged or newer. Most tests describe a file as a GameDatContent, which the fixture
 * writes to disk and loads; those with cut or random bytes attach them to engine::DataCursor() and
 * call LoadFromDataCursor directly. Outcomes are read from the returned 1 or 0, the lists in
 * `data`, the global character set and language, and the reports and boxes in `services`. Both
 * objects carry over from one load to the next within a test, so several loops clear or replace
 * them between cases.
 */
#include "engine/data/basic_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "engine/data/binary_cursor.h"
#include "engine/data/text_encoding.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/game_writer.h"
#include "tests/support/language_scope.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/temp_folder.h"

namespace basic_data_test {

using data_test_support::RecordedServices;
using engine::BasicData;
using testsupport::GameDatContent;

// The damage report names the bare "Game.dat" even though Load is given a full path; the box for a
// missing file shows the path as passed.
const char kDamagedText[] = "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません";

class GameDatFile : public testing::Test {
 protected:
  // GameCharSet is global and a load sets it from option 17, so it would leak into later tests:
  // ListsOnlyGrow, for one, loads a file whose option 17 is 2. The destructor also runs when an
  // ASSERT ends a test early.
  ~GameDatFile() override { engine::GameCharSet = 1; }

  // Writes the content as "Data/BasicData/Game.dat" and loads it into data.
  int Load(const GameDatContent& content, int show_messages = 1) {
    // Each call overwrites the same file, and `path` stays set for tests that load it again or
    // derive a missing name from it.
    path = folder.Write("Data/BasicData/Game.dat", testsupport::WriteGameDat(content)).string();
    return data.Load(path, show_messages);
  }

  testsupport::TempFolder folder;
  RecordedServices services;
  // Not reset between loads: a refused or shorter file leaves the earlier values standing, which
  // several tests rely on.
  BasicData data;
  std::string path;
};

TEST_F(GameDatFile, DefaultsBeforeAnyLoad) {
  EXPECT_EQ(data.options, testsupport::DefaultGameDat().options);
  EXPECT_EQ(data.texts, testsupport::DefaultGameDat().texts);
  EXPECT_EQ(data.numbers, testsupport::DefaultGameDat().numbers);
  // -1 stands until a file is read; a load then sets 1 for UTF-8 or 0 for code page 932.
  EXPECT_EQ(data.utf8, -1);
  // The default title is the catalogue's, in the language in force.
  SetSystemLanguage(kSystemLanguageEnglish);
  // A new object is needed here, as `data` was built before the language changed.
  EXPECT_EQ(BasicData().texts[0], "New Game Title");
  SetSystemLanguage(kSystemLanguageJapanese);
}

// The same settings plain and scrambled, in UTF-8 and in code page 932.
TEST_F(GameDatFile, ReadsPlainAndScrambledInUtf8AndCodePage932) {
  for (bool scrambled : {false, true}) {
    for (int code_page : {65001, 932}) {
      GameDatContent content = testsupport::DefaultGameDat();
      content.scrambled = scrambled;
      content.code_page = code_page;
      content.texts[0] = "魔王の城～第二章";
      content.texts[3] = "ＭＳ ゴシック";
      // Tile size 16 makes the screen 20 x 16 = 320 wide and 15 x 16 = 240 high, whatever size the
      // file stores.
      content.options[0] = 16;
      content.options[4] = 30;
      content.numbers[15] = 251;
      content.unused_array = {1, 2, 3};
      // Without a new object, values left by the previous round would satisfy the comparisons even
      // if this round read nothing.
      BasicData fresh;
      data = fresh;
      ASSERT_EQ(Load(content), 1) << scrambled << " " << code_page;
      EXPECT_EQ(data.texts, content.texts);
      EXPECT_EQ(data.options, content.options);
      EXPECT_EQ(data.numbers[15], 251);
      EXPECT_EQ(data.numbers[16], 320);  // 20 tiles of 16
      EXPECT_EQ(data.numbers[17], 240);
      EXPECT_EQ(data.utf8, code_page == 65001 ? 1 : 0);
      EXPECT_EQ(engine::DataCursor().size(), 0) << "the buffer is freed";
    }
  }
  EXPECT_TRUE(services.reports.empty());
  EXPECT_TRUE(services.boxes.empty());
}

// A load overwrites the entries its file has and keeps the rest. The first file brings 40 options,
// with 9 in entries 35 to 39; the second has 20, so entries 0 to 19 become 2 (entry 0 is 32) and
// 20 to 39 stay as they were. Texts and numbers follow the same rule.
TEST_F(GameDatFile, ListsOnlyGrow) {
  GameDatContent content = testsupport::DefaultGameDat();
  content.options.resize(40, 9);
  content.numbers.resize(25, 3);
  ASSERT_EQ(Load(content), 1);
  EXPECT_EQ(data.options.size(), 40u);
  content.options.assign(20, 2);
  content.options[0] = 32;
  content.texts = {"Short"};
  content.numbers.resize(5);
  ASSERT_EQ(Load(content), 1);
  EXPECT_EQ(data.options.size(), 40u);
  EXPECT_EQ(data.options[19], 2);
  EXPECT_EQ(data.options[20], 0);  // default list entry 20 came from the first file
  EXPECT_EQ(data.options[39], 9);
  EXPECT_EQ(data.texts.size(), 13u);
  EXPECT_EQ(data.texts[0], "Short");
  EXPECT_EQ(data.texts[1], "0000-0000");
  EXPECT_EQ(data.numbers.size(), 25u);
  EXPECT_EQ(data.numbers[24], 3);
}

// Option 17 is taken as a signed byte: 1 to 9 are kept, and 0, negative values and values from 10
// up become set 1. The language is 1 when the stored set is neither 0 nor 1, as with 5 or 10;
// otherwise option 20 decides.
TEST_F(GameDatFile, CharacterSetAndLanguage) {
  struct Case {
    uint8_t char_set;
    uint8_t language;
    int expected_char_set;
    int expected_language;
  };
  const Case cases[] = {
      {0, 1, 1, 1},    {0, 0, 1, 0},   {1, 1, 1, 1},     {5, 0, 5, 1}, {2, 0, 2, 1},
      {9, 0, 9, 1},    {0xFF, 1, 1, 1},  // 255 is -1 as a signed byte
      // Outside the locale table: texts are read as set 1, yet the set is not 1, so English.
      {10, 1, 1, 1},   {10, 0, 1, 1},    {127, 0, 1, 1},
      {1, 2, 1, 0},    {1, 0xFF, 1, 0},  // a language other than 0 or 1 reads as 0
  };
  for (const Case& c : cases) {
    GameDatContent content = testsupport::DefaultGameDat();
    content.options[17] = c.char_set;
    content.options[20] = c.language;
    // Starts from the opposite language, so the expected one can only come from the load.
    SetSystemLanguage(c.expected_language == 0 ? 1 : 0);
    ASSERT_EQ(Load(content), 1);
    // The cast prints a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(engine::GameCharSet, c.expected_char_set) << int(c.char_set);
    EXPECT_EQ(GetSystemLanguage(), c.expected_language) << int(c.char_set);
  }
}

TEST_F(GameDatFile, FixUps) {
  struct Case {
    const char* name;
    uint8_t tile;
    uint8_t custom;
    int16_t width, height, editor;
    int code_page;
    int16_t speed;
    int16_t expect_width, expect_height, expect_editor, expect_speed;
  };
  // With `custom` 0 the screen is 20 x 15 tiles, each side at least 100: tile size 6 gives 120 x
  // 90, held to 120 x 100. With `custom` 1 the stored size is clamped to 100..1920 by 100..1440.
  // Each case stores every number it checks, so nothing from the previous case shows through.
  const Case cases[] = {
      {"tiles set the screen", 16, 0, 800, 600, 251, 65001, 4, 320, 240, 251, 4},
      {"odd tiles set the screen", 33, 0, 800, 600, 251, 65001, 4, 660, 495, 251, 4},
      // The size from the tiles comes after the clamp and is not held to it.
      {"tiles beyond the clamp", 100, 0, 640, 480, 251, 65001, 4, 2000, 1500, 251, 4},
      // A damaged tile size gives no screen smaller than the least custom one.
      {"tile size 0 holds the least screen", 0, 0, 640, 480, 251, 65001, 4, 100, 100, 251, 4},
      {"tile size 1 holds the least screen", 1, 0, 640, 480, 251, 65001, 4, 100, 100, 251, 4},
      {"tile size 6 holds the least height", 6, 0, 640, 480, 251, 65001, 4, 120, 100, 251, 4},
      {"tile size 7 is above the least", 7, 0, 640, 480, 251, 65001, 4, 140, 105, 251, 4},
      {"custom screen clamped", 32, 1, 2000, 50, 251, 65001, 4, 1920, 100, 251, 4},
      {"custom screen low", 32, 1, -5, 5000, 251, 65001, 4, 100, 1440, 251, 4},
      {"code-page file with a new editor", 32, 0, 640, 480, 10000, 932, 0, 640, 480, 229, 1},
      {"UTF-8 file keeps the editor", 32, 0, 640, 480, 10000, 65001, -3, 640, 480, 10000, 1},
  };
  for (const Case& c : cases) {
    GameDatContent content = testsupport::DefaultGameDat();
    content.options[0] = c.tile;
    content.options[21] = c.custom;
    content.numbers[16] = c.width;
    content.numbers[17] = c.height;
    content.numbers[15] = c.editor;
    content.numbers[7] = c.speed;
    content.code_page = c.code_page;
    ASSERT_EQ(Load(content), 1) << c.name;
    EXPECT_EQ(data.numbers[16], c.expect_width) << c.name;
    EXPECT_EQ(data.numbers[17], c.expect_height) << c.name;
    EXPECT_EQ(data.numbers[15], c.expect_editor) << c.name;
    EXPECT_EQ(data.numbers[7], c.expect_speed) << c.name;
  }
}

// Both speed tables (numbers 1 to 14) are held at 1 or more; the numbers beside them, 0 and
// 15, keep what the file says.
TEST_F(GameDatFile, EverySpeedOfBothTablesBelowOneBecomesOne) {
  struct Case {
    const char* name;
    int index;
    int16_t stored;
    int16_t expected;
  };
  // Numbers 0 and 15 mark the two ends of the corrected range, -32768 is the least value a 16-bit
  // number can hold, and the stored 1 and 300 show that valid speeds are left alone.
  const Case cases[] = {
      {"unused number 0", 0, -7, -7},
      {"player speed 0", 1, 0, 1},        {"event speed 0", 2, -1, 1},
      {"player speed 1", 3, -32768, 1},   {"event speed 1", 4, 0, 1},
      {"player speed 2", 5, 0, 1},        {"event speed 2", 6, 0, 1},
      {"player speed 3", 7, 0, 1},        {"event speed 3", 8, 0, 1},
      {"player speed 4", 9, 0, 1},        {"event speed 4", 10, 0, 1},
      {"player speed 5", 11, 0, 1},       {"event speed 5", 12, 0, 1},
      {"player speed 6", 13, 0, 1},       {"event speed 6", 14, -3, 1},
      {"kept speed", 13, 1, 1},           {"kept fast speed", 14, 300, 300},
      {"editor version", 15, 0, 0},
  };
  for (const Case& c : cases) {
    GameDatContent content = testsupport::DefaultGameDat();
    content.numbers[static_cast<size_t>(c.index)] = c.stored;
    BasicData fresh;
    data = fresh;
    ASSERT_EQ(Load(content), 1) << c.name;
    EXPECT_EQ(data.numbers[static_cast<size_t>(c.index)], c.expected) << c.name;
  }
}

TEST_F(GameDatFile, EndMarker) {
  struct Case {
    const char* name;
    uint8_t marker;
    std::optional<int32_t> offset;  // none: where the writer puts it
    std::string trailing;
    int result;
  };
  // Either marker value is accepted and bytes after it are ignored. The bad offsets must be
  // refused before they are used: adding even 1 to 0x7FFFFFFF would overflow a 32-bit int.
  const Case cases[] = {
      {"0xC2", 0xC2, {}, "", 1},
      {"0xC3 with bytes after it", 0xC3, {}, "tail", 1},
      {"another byte", 0xC1, {}, "", 0},
      {"offset past the end", 0xC2, 100000, "", 0},
      {"largest offset", 0xC2, 0x7FFFFFFF, "", 0},
      {"negative offset", 0xC2, -7, "", 0},
  };
  for (const Case& c : cases) {
    GameDatContent content = testsupport::DefaultGameDat();
    content.end_marker = c.marker;
    content.trailing = c.trailing;
    // The title differs in each case, so finding it after a refusal proves that this file's values
    // were read, not the last one's.
    content.texts[0] = c.name;
    content.end_marker_offset = c.offset;
    services.reports.clear();
    // Messages are off here, yet the damage report is still expected: show_messages silences
    // boxes, not reports.
    EXPECT_EQ(Load(content, 0), c.result) << c.name;
    EXPECT_EQ(data.texts[0], c.name) << c.name << ": values read before the marker stay";
    EXPECT_EQ(services.reports, c.result == 1 ? std::vector<std::string>{}
                                              : std::vector<std::string>{kDamagedText})
        << c.name;
  }
}

TEST_F(GameDatFile, NewerDataWarnsOnlyWithMessagesAndGoesOn) {
  GameDatContent content = testsupport::DefaultGameDat();
  // Number 18 is the data's version times 100. The program counts as 3.00, so 300 passes silently
  // and 301 is the first to warn.
  content.numbers[18] = 300;
  ASSERT_EQ(Load(content), 1);
  EXPECT_TRUE(services.boxes.empty());
  content.numbers[18] = 301;
  ASSERT_EQ(Load(content, 0), 1);
  EXPECT_TRUE(services.boxes.empty());
  ASSERT_EQ(Load(content, 1), 1);
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].caption, "エラー");
  EXPECT_EQ(services.boxes[0].text,
            "編集されたゲームデータのバージョンよりOstel.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。"
            "\r\nその場合は新しいOstel.exeを使用してください。\r\n\r\nゲームデータのバージョン:3.01\r\n"
            "Ostel.exeのバージョン:3.00");
  EXPECT_EQ(services.boxes[0].buttons, engine::kMessageBoxOk);
  // Hundreds and a two-digit remainder: 312 shows as 3.12, 1205 as 12.05.
  for (const auto& [stored, shown] : {std::pair<int16_t, const char*>{312, "3.12"}, {1205, "12.05"}}) {
    services.boxes.clear();
    content.numbers[18] = stored;
    ASSERT_EQ(Load(content, 1), 1);
    ASSERT_EQ(services.boxes.size(), 1u);
    // The colon before and the line break after pin the whole number, so 1205 must show as 12.05
    // and not as 12.5.
    EXPECT_NE(services.boxes[0].text.find(std::string("バージョン:") + shown + "\r\n"), std::string::npos) << shown;
  }
}

TEST_F(GameDatFile, MissingFileKeepsTheSettings) {
  GameDatContent content = testsupport::DefaultGameDat();
  content.texts[0] = "Kept";
  ASSERT_EQ(Load(content), 1);
  const std::string missing = (folder.path() / "Data/BasicData/None.dat").string();
  // A missing file gives a box, and only with messages on; unlike damage, it adds no report.
  EXPECT_EQ(data.Load(missing, 0), 0);
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_EQ(data.Load(missing, 1), 0);
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].caption, "読み込みエラー");
  EXPECT_EQ(services.boxes[0].text, "基本情報データ " + missing +
                                        " が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n"
                                        "・ファイルが存在しない。\r\n・暗号化ファイルとOstel.exeのバージョンが異なる。");
  EXPECT_EQ(services.boxes[0].buttons, engine::kMessageBoxOkCancel);
  EXPECT_EQ(data.texts[0], "Kept");
  EXPECT_TRUE(services.reports.empty());
}

// Every cut of a valid file, plain and scrambled: refused with the damage report, never read
// past its end (the sanitizer build checks the latter).
TEST_F(GameDatFile, TruncatedFilesAreRefused) {
  for (bool scrambled : {false, true}) {
    GameDatContent content = testsupport::DefaultGameDat();
    content.scrambled = scrambled;
    content.unused_array = {5, 6};
    const std::string whole = testsupport::WriteGameDat(content);
    // Stops one byte short of the whole file, which would load. Length 0 covers an empty buffer.
    for (size_t length = 0; length < whole.size(); ++length) {
      services.reports.clear();
      // The copy is exactly as long as the cut, so a read beyond it leaves the allocation, where
      // the sanitizer can see it.
      engine::DataCursor().Attach(std::vector<uint8_t>(whole.begin(), whole.begin() + length));
      EXPECT_EQ(data.LoadFromDataCursor("Game.dat", 1), 0) << length;
      EXPECT_EQ(services.reports.size(), 1u) << length;
    }
  }
}

// In English a damaged "Game.dat" is told as corrupted, without the second reason of the
// Japanese text.
TEST_F(GameDatFile, DamagedFileIsToldInEnglish) {
  const testsupport::LanguageScope english(kSystemLanguageEnglish);
  const std::string whole = testsupport::WriteGameDat(testsupport::DefaultGameDat());
  // The option count lies at byte 10 and takes four bytes, so 17 bytes end after the third option.
  engine::DataCursor().Attach(std::vector<uint8_t>(whole.begin(), whole.begin() + 17));
  EXPECT_EQ(data.LoadFromDataCursor("Game.dat", 1), 0);
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0], "Basic info data Game.dat is corrupted.");
}

TEST_F(GameDatFile, HugeCountsAreRefused) {
  for (int field : {0, 1}) {
    GameDatContent content = testsupport::DefaultGameDat();
    std::string bytes = testsupport::WriteGameDat(content);
    // Option count (field 0) or text count (field 1) set to 0x7FFFFFFF.
    const size_t offset = field == 0 ? 10 : 10 + 4 + content.options.size();
    // Lowest byte first, FF FF FF 7F is the largest positive 32-bit count, which a check for
    // negative counts alone would let through. With 35 options the text count lies at 10 + 4 + 35
    // = 49.
    bytes[offset] = bytes[offset + 1] = bytes[offset + 2] = static_cast<char>(0xFF);
    bytes[offset + 3] = 0x7F;
    // Written directly, because the fixture's Load would rebuild the file from `content` and lose
    // the patched bytes.
    path = folder.Write("Data/BasicData/Game.dat", bytes).string();
    EXPECT_EQ(data.Load(path, 0), 0);
    EXPECT_TRUE(data.unreadable) << field;
  }
  // Still the default length: the huge count did not enlarge the list.
  EXPECT_EQ(data.options.size(), 35u);
  // A good file read afterwards clears the mark.
  path = folder.Write("Data/BasicData/Game.dat", testsupport::WriteGameDat(testsupport::DefaultGameDat())).string();
  EXPECT_EQ(data.Load(path, 0), 1);
  EXPECT_FALSE(data.unreadable);
  // A file that cannot be opened (none there, a folder in its place) sets the mark as well: the
  // title kept is not the game's either.
  EXPECT_EQ(data.Load(path + ".missing", 0), 0);
  EXPECT_TRUE(data.unreadable);
  EXPECT_EQ(data.Load(path, 0), 1);
  std::filesystem::create_directory(path + ".folder");
  EXPECT_EQ(data.Load(path + ".folder", 0), 0);
  EXPECT_TRUE(data.unreadable);
}

// Noise of many sizes, taken as plain (magic letters set) and as scrambled: whatever the
// outcome, nothing is read past the buffer (the sanitizer build checks that).
TEST_F(GameDatFile, GarbageIsReadWithinItsBounds) {
  testsupport::FormatRandom random(99);
  // The small sizes end around the option count at bytes 10 to 13: before it, inside it, right
  // after it, and one byte into the options.
  for (int size : {10, 11, 14, 15, 19, 40, 64, 300, 4096}) {
    for (bool plain : {false, true}) {
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random.Draw());
      if (plain) {
        bytes[1] = 'V', bytes[4] = 'e', bytes[5] = 'x', bytes[7] = 'a', bytes[8] = 'M';
        // A count of 3 lets plain noise get past the options to the later fields, where a random
        // count would mostly be refused at once. The size check keeps the writes inside the
        // buffer.
        if (size >= 14) bytes[10] = 3, bytes[11] = bytes[12] = bytes[13] = 0;
      }
      BasicData fresh;
      engine::DataCursor().Attach(bytes);
      const int result = fresh.LoadFromDataCursor("Game.dat", 1);
      EXPECT_TRUE(result == 0 || result == 1);
      // Even a file with only 3 options leaves the 35 default entries in place.
      EXPECT_GE(fresh.options.size(), 35u);
    }
  }
}

}  // namespace basic_data_test
