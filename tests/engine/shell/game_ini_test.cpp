#include "engine/shell/game_ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/file_helpers.h"
#include "engine/messages/system_language.h"
#include "engine/data/data_services.h"
#include "tests/support/temp_folder.h"
#include "tests/support/service_fakes.h"

namespace game_ini_test {

using engine::GameIniSettings;

struct Parsed {
  int32_t start = -9, soft = -9, window = -9, sound = -9, skip = -9;
  GameIniSettings settings;
};

Parsed Parse(std::string_view text) {
  Parsed p;
  engine::ParseGameIni(text, p.start, p.soft, p.window, p.sound, p.skip, p.settings);
  return p;
}

const char kJapaneseFile[] =
    "Start=1\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n"
    "SEandBGM=3  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\nFrameSkip=2\r\n"
    "Proxy=proxy.example\r\nProxyPort=8080\r\nScreenShotFlag=1\r\nF12_Reset=0\r\n"
    "Display_Number=2\r\nOld_DirectX_Use=0\r\nClipBoard_Use=1\r\nMainText_to_ClipBoard=1\r\n";

TEST(GameIniFormat, WritesTheExactBytes) {
  SetSystemLanguage(kSystemLanguageJapanese);
  GameIniSettings s;
  s.proxy = "proxy.example";
  s.proxy_port = "8080";
  s.f12_reset = 0;
  s.display_number = 2;
  s.main_text_to_clipboard = 1;
  EXPECT_EQ(engine::FormatGameIni(1, 2, s), kJapaneseFile);

  SetSystemLanguage(kSystemLanguageEnglish);
  const std::string english = engine::FormatGameIni(0, 0, GameIniSettings());
  EXPECT_EQ(english,
            "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n"
            "SEandBGM=3  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\r\nFrameSkip=0\r\n"
            "Proxy=\r\nProxyPort=\r\nScreenShotFlag=1\r\nF12_Reset=1\r\nDisplay_Number=0\r\n"
            "Old_DirectX_Use=0\r\nClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\n");
  SetSystemLanguage(kSystemLanguageJapanese);
}

// Every setting written with its own value goes to the line of its own key, in the file's
// order; the start marker and the frame skip are the ones passed, not the kept ones.
TEST(GameIniFormat, WritesEachSettingOnTheLineOfItsKey) {
  SetSystemLanguage(kSystemLanguageJapanese);
  GameIniSettings s;
  s.soft_mode = 12;
  s.window_mode = 13;
  s.sound = 14;
  s.frame_skip = 99;
  s.proxy = "proxy.test";
  s.proxy_port = "3128";
  s.screenshot = 16;
  s.f12_reset = 17;
  s.display_number = 18;
  s.old_directx = 19;
  s.clipboard = 20;
  s.main_text_to_clipboard = 21;
  EXPECT_EQ(engine::FormatGameIni(11, 15, s),
            "Start=11\r\nSoftModeFlag=12\r\nWindowModeFlag=13\r\n"
            "SEandBGM=14  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\nFrameSkip=15\r\n"
            "Proxy=proxy.test\r\nProxyPort=3128\r\nScreenShotFlag=16\r\nF12_Reset=17\r\n"
            "Display_Number=18\r\nOld_DirectX_Use=19\r\nClipBoard_Use=20\r\nMainText_to_ClipBoard=21\r\n");
}

TEST(GameIniParse, ReadsWhatTheWriterWrites) {
  Parsed p = Parse(kJapaneseFile);
  EXPECT_EQ(p.start, 1);
  EXPECT_EQ(p.soft, 0);
  EXPECT_EQ(p.window, 1);
  EXPECT_EQ(p.sound, 3);
  EXPECT_EQ(p.skip, 2);
  // The settings the drawing, the restarts, F5 and the writer share hold the same values.
  EXPECT_EQ(p.settings.frame_skip, 2);
  EXPECT_EQ(p.settings.soft_mode, 0);
  EXPECT_EQ(Parse("SoftModeFlag=2\r\n").settings.soft_mode, 2);
  EXPECT_EQ(p.settings.proxy, "proxy.example");
  EXPECT_EQ(p.settings.proxy_port, "8080");
  EXPECT_EQ(p.settings.screenshot, 1);
  EXPECT_EQ(p.settings.f12_reset, 0);
  EXPECT_EQ(p.settings.display_number, 2);
  EXPECT_EQ(p.settings.old_directx, 0);
  EXPECT_EQ(p.settings.clipboard, 1);
  EXPECT_EQ(p.settings.main_text_to_clipboard, 1);
}

TEST(GameIniParse, MissingKeysGiveDefaults) {
  for (const char* text : {"", "nothing here", "Start\r\nProxy\r\n"}) {
    Parsed p = Parse(text);
    EXPECT_EQ(p.start, 0);
    EXPECT_EQ(p.soft, 0);
    EXPECT_EQ(p.window, 1);
    EXPECT_EQ(p.sound, 3);
    EXPECT_EQ(p.skip, 0);
    EXPECT_EQ(p.settings.proxy, "");
    EXPECT_EQ(p.settings.proxy_port, "");
    EXPECT_EQ(p.settings.screenshot, 1);
    EXPECT_EQ(p.settings.f12_reset, 1);
    EXPECT_EQ(p.settings.display_number, 0);
    EXPECT_EQ(p.settings.old_directx, 0);
    EXPECT_EQ(p.settings.clipboard, 1);
    EXPECT_EQ(p.settings.main_text_to_clipboard, 0);
  }
}

TEST(GameIniParse, HandMadeFiles) {
  // Blanks anywhere are removed first.
  EXPECT_EQ(Parse("Start = 1\r\n").start, 1);
  EXPECT_EQ(Parse("Sta rt=  12\r\n").start, 12);
  // Window mode takes two characters, so -1 reads as -1; 0 is full screen.
  EXPECT_EQ(Parse("WindowModeFlag=-1\r\n").window, -1);
  EXPECT_EQ(Parse("WindowModeFlag=0\r\n").window, 0);
  EXPECT_EQ(Parse("WindowModeFlag=\r\n").window, 0);
  // The settings the hot keys read and the file is written from hold the same mode.
  EXPECT_EQ(Parse("WindowModeFlag=0\r\n").settings.window_mode, 0);
  EXPECT_EQ(Parse("WindowModeFlag=-1\r\n").settings.window_mode, -1);
  EXPECT_EQ(Parse("").settings.window_mode, 1);
  // One character for the others: 3 stays 3, a letter gives 0, 10 gives 1, -1 gives 0.
  EXPECT_EQ(Parse("FrameSkip=3\r\n").skip, 3);
  EXPECT_EQ(Parse("FrameSkip=x\r\n").skip, 0);
  EXPECT_EQ(Parse("Display_Number=10\r\n").settings.display_number, 1);
  EXPECT_EQ(Parse("SEandBGM=-1\r\n").sound, 0);
  // The first occurrence counts, even inside a comment.
  EXPECT_EQ(Parse("#SEandBGM=1 is the old value\r\nSEandBGM=3\r\n").sound, 1);
  // The sound setting reaches the live settings, which the sound manager reads and the writer
  // writes back.
  EXPECT_EQ(Parse("SEandBGM=1\r\n").settings.sound, 1);
  // The text ends at a zero byte.
  EXPECT_EQ(Parse(std::string_view("Start=0\0SoftModeFlag=1", 22)).soft, 0);
  // Tabs stay and the C conversion skips them.
  EXPECT_EQ(Parse("Start=\t5\n").start, 5);
  // A start marker on a later line reads to the end of its own line, as on the first line.
  EXPECT_EQ(Parse("SoftModeFlag=1\r\nStart=1\r\n").start, 1);
  EXPECT_EQ(Parse("#\nStart=-12\n").start, -12);
}

// Each key of the file on a line of its own: the value it gives when the key is missing, and
// what it reads from "123" and from "-15": the start marker reads to the line end, the window
// mode two characters and the others one character; the proxy lines keep their text.
TEST(GameIniParse, EachKeyReadsItsOwnWidthAndDefault) {
  struct Row {
    const char* key;
    int32_t missing, from_123, from_minus_15;
    int32_t (*read)(const Parsed&);
  };
  const Row rows[] = {
      {"Start=", 0, 123, -15, [](const Parsed& p) { return p.start; }},
      {"SoftModeFlag=", 0, 1, 0, [](const Parsed& p) { return p.soft; }},
      {"WindowModeFlag=", 1, 12, -1, [](const Parsed& p) { return p.window; }},
      {"SEandBGM=", 3, 1, 0, [](const Parsed& p) { return p.sound; }},
      {"FrameSkip=", 0, 1, 0, [](const Parsed& p) { return p.skip; }},
      {"ScreenShotFlag=", 1, 1, 0, [](const Parsed& p) { return p.settings.screenshot; }},
      {"F12_Reset=", 1, 1, 0, [](const Parsed& p) { return p.settings.f12_reset; }},
      {"Display_Number=", 0, 1, 0, [](const Parsed& p) { return p.settings.display_number; }},
      {"Old_DirectX_Use=", 0, 1, 0, [](const Parsed& p) { return p.settings.old_directx; }},
      {"ClipBoard_Use=", 1, 1, 0, [](const Parsed& p) { return p.settings.clipboard; }},
      {"MainText_to_ClipBoard=", 0, 1, 0, [](const Parsed& p) { return p.settings.main_text_to_clipboard; }},
  };
  for (const Row& row : rows) {
    const std::string key = row.key;
    EXPECT_EQ(row.read(Parse("Other=123\r\n")), row.missing) << key;
    EXPECT_EQ(row.read(Parse(key + "123\r\n")), row.from_123) << key;
    EXPECT_EQ(row.read(Parse(key + "-15\r\n")), row.from_minus_15) << key;
  }
  struct TextRow {
    const char* key;
    const std::string& (*read)(const Parsed&);
  };
  const TextRow text_rows[] = {
      {"Proxy=", [](const Parsed& p) -> const std::string& { return p.settings.proxy; }},
      {"ProxyPort=", [](const Parsed& p) -> const std::string& { return p.settings.proxy_port; }},
  };
  for (const TextRow& row : text_rows) {
    const std::string key = row.key;
    EXPECT_EQ(row.read(Parse("Other=123\r\n")), "") << key;
    EXPECT_EQ(row.read(Parse(key + "123\r\n")), "123") << key;
    EXPECT_EQ(row.read(Parse(key + "-15\r\n")), "-15") << key;
  }
}

TEST(GameIniParse, ProxyLinesKeepTheirLastCharacterWithoutCr) {
  struct Case {
    const char* text;
    const char* proxy;
    const char* port;
  };
  const Case cases[] = {
      {"Proxy=host\r\nProxyPort=81\r\n", "host", "81"},
      {"Proxy=host\nProxyPort=81\n", "host", "81"},
      {"Proxy=host\nProxyPort=81", "host", "81"},
      {"Proxy=\r\nProxyPort=\r\n", "", ""},
      {"Proxy=a b\r\n", "ab", ""},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.settings.proxy, c.proxy) << c.text;
    EXPECT_EQ(p.settings.proxy_port, c.port) << c.text;
  }
}

class GameIniFileTest : public ::testing::Test {
 protected:
  GameIniFileTest() {
    SetSystemLanguage(kSystemLanguageJapanese);
    engine::SetExecutableFolder(folder.path().string());
    data.message_box = [this](const std::string& text, const std::string& caption, int) {
      boxes.push_back(caption + "|" + text);
      return 0;
    };
    saved = engine::GetGameIniSettings();
  }
  ~GameIniFileTest() override {
    engine::GetGameIniSettings() = saved;
    engine::SetExecutableFolder("");
  }

  std::string ReadBack() {
    return folder.Read("Game.ini");
  }

  testsupport::TempFolder folder;
  testsupport::ScriptedDataServices data;
  std::vector<std::string> boxes;
  GameIniSettings saved;
};

TEST_F(GameIniFileTest, WritesAndReadsTheGameFolderFile) {
  engine::GetGameIniSettings().proxy = "p";
  ASSERT_EQ(engine::WriteGameIni(1, 0), 1);
  EXPECT_EQ(ReadBack(), engine::FormatGameIni(1, 0, engine::GetGameIniSettings()));
  engine::GetGameIniSettings().proxy = "changed";
  int32_t start, soft, window, sound, skip;
  engine::ReadGameIni(start, soft, window, sound, skip);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(window, 1);
  EXPECT_EQ(engine::GetGameIniSettings().proxy, "p");
  EXPECT_TRUE(boxes.empty());
}

// A settings file a game brings under its name in another case is the one read, and the one
// written back: the game folder keeps one settings file.
TEST_F(GameIniFileTest, ASettingsFileNamedInAnotherCaseIsReadAndWrittenBack) {
  for (const char* name : {"game.ini", "GAME.INI"}) {
    folder.Write(name, "WindowModeFlag=0\r\nSEandBGM=2\r\n");
    int32_t start = -9, soft = -9, window = -9, sound = -9, skip = -9;
    engine::ReadGameIni(start, soft, window, sound, skip);
    EXPECT_EQ(window, 0) << name;
    EXPECT_EQ(sound, 2) << name;
    ASSERT_EQ(engine::WriteGameIni(0, 0), 1) << name;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{name});
    EXPECT_EQ(folder.Read(name), engine::FormatGameIni(0, 0, engine::GetGameIniSettings())) << name;
    std::filesystem::remove(folder.path() / name);
  }
  EXPECT_TRUE(boxes.empty());
}

// A proxy host and port as long as a game's strings can be are written cut to the proxy limit,
// at the start of a character, so that every later setting stays within the bytes the next start
// reads. Lengths on either side of the limit, and a character straddling it.
TEST_F(GameIniFileTest, ALongProxyLeavesEveryLaterSettingWithinTheBytesRead) {
  const std::string three = "\xE3\x81\x82";  // one character of three bytes
  struct Case {
    const char* name;
    std::string proxy, port, proxy_read, port_read;
  };
  const std::string at_limit(engine::kGameIniProxyLimit, 'h');
  const Case cases[] = {
      {"both at the limit", at_limit, std::string(engine::kGameIniProxyLimit, '9'), at_limit,
       std::string(engine::kGameIniProxyLimit, '9')},
      {"one byte over", at_limit + "x", "8080", at_limit, "8080"},
      {"a character across the limit", std::string(engine::kGameIniProxyLimit - 1, 'h') + three,
       std::string(engine::kGameIniProxyLimit - 2, '1') + three + "1",
       std::string(engine::kGameIniProxyLimit - 1, 'h'), std::string(engine::kGameIniProxyLimit - 2, '1')},
      {"thirty thousand and one bytes", std::string(30001, 'p'), std::string(29999, '7'),
       std::string(engine::kGameIniProxyLimit, 'p'), std::string(engine::kGameIniProxyLimit, '7')},
  };
  for (const Case& c : cases) {
    GameIniSettings& live = engine::GetGameIniSettings();
    live = GameIniSettings();
    live.window_mode = 0;
    live.sound = 2;
    live.frame_skip = 2;
    live.proxy = c.proxy;
    live.proxy_port = c.port;
    live.screenshot = 0;
    live.f12_reset = 0;
    live.display_number = 3;
    live.old_directx = 1;
    live.clipboard = 0;
    live.main_text_to_clipboard = 1;
    ASSERT_EQ(engine::WriteGameIni(0, 2), 1) << c.name;
    EXPECT_LE(ReadBack().size(), static_cast<size_t>(engine::kGameIniReadLimit)) << c.name;
    live = GameIniSettings();
    int32_t start = -9, soft = -9, window = -9, sound = -9, skip = -9;
    engine::ReadGameIni(start, soft, window, sound, skip);
    EXPECT_EQ(window, 0) << c.name;
    EXPECT_EQ(sound, 2) << c.name;
    EXPECT_EQ(skip, 2) << c.name;
    EXPECT_EQ(live.proxy, c.proxy_read) << c.name;
    EXPECT_EQ(live.proxy_port, c.port_read) << c.name;
    EXPECT_EQ(live.screenshot, 0) << c.name;
    EXPECT_EQ(live.f12_reset, 0) << c.name;
    EXPECT_EQ(live.display_number, 3) << c.name;
    EXPECT_EQ(live.old_directx, 1) << c.name;
    EXPECT_EQ(live.clipboard, 0) << c.name;
    EXPECT_EQ(live.main_text_to_clipboard, 1) << c.name;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(GameIniFileTest, ReadsOnlyTheFirst5000Bytes) {
  folder.Write("Game.ini", std::string(4995, '#') + "Start=1234\r\n");
  int32_t start, soft, window, sound, skip;
  engine::ReadGameIni(start, soft, window, sound, skip);
  EXPECT_EQ(start, 0);  // the key is cut at the limit
}

// The 5,000th byte is the last one read: a value whose digit is that byte counts, one a byte later
// is cut (a key whose value is cut reads 0; a key cut itself is missing and takes its default).
TEST_F(GameIniFileTest, TheFiveThousandthByteIsTheLastRead) {
  struct Case {
    size_t filler;
    const char* line;
    int32_t start, sound;
  };
  const Case cases[] = {
      {4993, "Start=7", 7, 3},      // the digit is byte 5,000
      {4994, "Start=7", 0, 3},      // the digit is byte 5,001
      {4990, "SEandBGM=1", 0, 1},   // the digit is byte 5,000
      {4991, "SEandBGM=1", 0, 0},   // the key whole, its digit cut
      {4992, "SEandBGM=1", 0, 3},   // the key cut: the default
  };
  for (const Case& c : cases) {
    folder.Write("Game.ini", std::string(c.filler, '#') + c.line + "\r\n");
    int32_t start = -9, soft = -9, window = -9, sound = -9, skip = -9;
    engine::ReadGameIni(start, soft, window, sound, skip);
    EXPECT_EQ(start, c.start) << c.filler << " " << c.line;
    EXPECT_EQ(sound, c.sound) << c.filler << " " << c.line;
  }
}

// A file of 3 GiB (sparse, so it takes no room) is read by its first bytes like a short one: its
// settings count, and nothing beyond the first 5,000 bytes is read.
TEST_F(GameIniFileTest, AFileOfGigabytesIsReadByItsFirstBytes) {
  folder.Write("Game.ini", "SEandBGM=1\r\nFrameSkip=2\r\nProxy=far.example\r\n");
  std::filesystem::resize_file(folder.path() / "Game.ini", 3ULL << 30);
  int32_t start = -9, soft = -9, window = -9, sound = -9, skip = -9;
  engine::ReadGameIni(start, soft, window, sound, skip);
  EXPECT_EQ(sound, 1);
  EXPECT_EQ(skip, 2);
  EXPECT_EQ(engine::GetGameIniSettings().proxy, "far.example");
  EXPECT_EQ(window, 1);
}

TEST_F(GameIniFileTest, MissingFileGivesDefaultsAndUnwritableFileIsReported) {
  int32_t start = 5, soft = 5, window = 5, sound = 5, skip = 5;
  engine::ReadGameIni(start, soft, window, sound, skip);
  EXPECT_EQ(window, 1);
  EXPECT_EQ(sound, 3);
  EXPECT_TRUE(boxes.empty());

  engine::SetExecutableFolder((folder.path() / "no such folder").string());
  EXPECT_EQ(engine::WriteGameIni(0, 0), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "書き込みエラー|Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
}

}  // namespace game_ini_test
