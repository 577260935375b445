// The built program with "Game.ini" files no settings tool writes: values far too large, lines
// without "=", binary bytes, lines longer than the part the reader takes, and a file of
// gigabytes. Each run plays its frames, ends cleanly and writes the file back whole, thirteen
// lines holding what the reader made of it (the frame-skip clamped, a window mode other than 1
// kept as the full screen 0).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace game_ini_run_test {

namespace fs = std::filesystem;
using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

constexpr int64_t kFrames = 7;

// What the program writes back for these values (in Japanese, the language of the game).
struct Written {
  int soft = 0, window = 1, sound = 3, skip = 0;
  std::string proxy, port;
  int screenshot = 1, f12 = 1, display = 0, old_directx = 0, clipboard = 1, main_text = 0;
};

// The comment of the sound line in each language; every other byte of the file is the same.
constexpr char kJapaneseSoundComment[] = "  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり";
constexpr char kEnglishSoundComment[] = "  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON";

std::string Bytes(const Written& w, const char* sound_comment = kJapaneseSoundComment) {
  auto line = [](const std::string& key, const std::string& value) { return key + "=" + value + "\r\n"; };
  auto number = [&](const std::string& key, int value) { return line(key, std::to_string(value)); };
  return number("Start", 0) + number("SoftModeFlag", w.soft) + number("WindowModeFlag", w.window) +
         line("SEandBGM", std::to_string(w.sound) + sound_comment) +
         number("FrameSkip", w.skip) + line("Proxy", w.proxy) + line("ProxyPort", w.port) +
         number("ScreenShotFlag", w.screenshot) + number("F12_Reset", w.f12) + number("Display_Number", w.display) +
         number("Old_DirectX_Use", w.old_directx) + number("ClipBoard_Use", w.clipboard) +
         number("MainText_to_ClipBoard", w.main_text);
}

struct Case {
  const char* name;
  std::string file;
  uint64_t size;  // the file made this long (sparse) when not 0
  Written written;
};

// Bytes 1 to 255 over and over: every control character, every byte of no text form.
std::string Noise(size_t length) {
  std::string noise;
  for (size_t i = 0; i < length; ++i) noise += static_cast<char>(1 + i % 255);
  return noise;
}

Case HugeValues() {
  Case c{"huge values", "", 0, {}};
  c.file = "Start=" + std::string(4000, '9') + "\r\nSoftModeFlag=9\r\nWindowModeFlag=99999\r\nSEandBGM=77\r\n"
           "FrameSkip=9\r\nProxy=" + std::string(600, 'p') + "\r\nProxyPort=65536000\r\nScreenShotFlag=0\r\n"
           "F12_Reset=0\r\nDisplay_Number=99\r\nClipBoard_Use=5\r\nMainText_to_ClipBoard=8\r\n";
  // One character of each number but the start marker and the window mode; the start marker
  // at its largest value is no failed start.
  c.written = {9, 0, 7, 2, std::string(600, 'p'), "65536000", 0, 0, 9, 0, 5, 8};
  return c;
}

Case NoEqualsSigns() {
  // The blanks go first, and no key stands with its "=": every setting takes its default.
  return {"lines without =", "Start 1\r\nSoftModeFlag 1\r\nWindowModeFlag\t0\r\nSEandBGM:2\r\nFrameSkip-2\r\nProxy host\r\n",
          0, {}};
}

Case BinaryBytes() {
  Case c{"binary bytes", "", 0, {}};
  // The text ends at the first zero byte: the screenshot flag after it is not read.
  c.file = Noise(700) + "SEandBGM=2" + Noise(300) + "FrameSkip=1\r\nProxyPort=\x80\xfe\r\n" + std::string(1, '\0') +
           "ScreenShotFlag=0\r\n";
  c.written.sound = 2;
  c.written.skip = 1;
  c.written.port = "\x80\xfe";
  return c;
}

Case LongLines() {
  Case c{"lines beyond the part read", "", 0, {}};
  // The proxy runs past the 5,000 bytes read: it keeps what was read, with no line end to drop,
  // and is written back as its first 2,000 bytes, which leave the lines after it within the part
  // the next start reads.
  c.file = "Proxy=" + std::string(6000, 'x') + "\r\nFrameSkip=1\r\n";
  c.written.proxy = std::string(2000, 'x');
  return c;
}

Case FirstLineBeyondThePartRead() {
  return {"a first line of 10,000 bytes", std::string(10000, '#') + "\r\nFrameSkip=1\r\nSEandBGM=0\r\n", 0, {}};
}

Case Gigabytes() {
  Case c{"a file of 3 GiB", "SEandBGM=1\r\nFrameSkip=2\r\nProxy=far.example\r\n", 3ULL << 30, {}};
  c.written.sound = 1;
  c.written.skip = 2;
  c.written.proxy = "far.example";
  return c;
}

TEST(GameIniRun, AGameIniNoToolWroteEndsCleanlyAndIsWrittenBackWhole) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  for (const Case& c : {HugeValues(), NoEqualsSigns(), BinaryBytes(), LongLines(), FirstLineBeyondThePartRead(),
                        Gigabytes()}) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
    folder.Write("Game.ini", c.file);
    if (c.size != 0) fs::resize_file(folder.path() / "Game.ini", c.size);
    fs::create_directories(folder.path() / "frames");
    const ProgramRun run = RunProgram(folder, "OSTEL_GRAPHICS=software OSTEL_CLOSE_AFTER_FRAMES=" +
                                                  std::to_string(kFrames) + " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" +
                                                  std::to_string(kFrames));
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(ostel_program::ReadCapturedFrame(folder.path() / "frames", kFrames).size(), 640u * 480u * 4u)
        << "frame " << kFrames << " not played";
    EXPECT_EQ(folder.Read("Game.ini"), Bytes(c.written));
  }
}

// A game made on Windows may bring its settings file as "game.ini": the program reads that
// file and writes it back under its own name, and makes no second one.
TEST(GameIniRun, ASettingsFileNamedInLowerCaseIsTheOneReadAndWrittenBack) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  fs::remove(folder.path() / "Game.ini");
  folder.Write("game.ini", "SEandBGM=1\r\nFrameSkip=2\r\nProxy=near.example\r\n");
  const ProgramRun run = RunProgram(folder, "OSTEL_GRAPHICS=software OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames));
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game.ini"));
  Written written;
  written.sound = 1;
  written.skip = 2;
  written.proxy = "near.example";
  EXPECT_EQ(folder.Read("game.ini"), Bytes(written));
}

// A game in English writes the same thirteen keys with the English comment on the sound line, and
// its next start reads that file back to the same settings.
TEST(GameIniRun, AnEnglishGameWritesTheSameKeysWithTheEnglishSoundCommentAndReadsThemBack) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content;
  content.game_dat.options[20] = 1;  // the language byte: English
  testsupport::WriteGameFolder(folder.path(), content);
  folder.Write("Game.ini", "SEandBGM=1\r\nFrameSkip=2\r\nProxy=near.example\r\nScreenShotFlag=0\r\n");
  Written written;
  written.sound = 1;
  written.skip = 2;
  written.proxy = "near.example";
  written.screenshot = 0;
  for (const char* start : {"first start", "start that reads the English file"}) {
    SCOPED_TRACE(start);
    const ProgramRun run =
        RunProgram(folder, "OSTEL_GRAPHICS=software OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames));
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(folder.Read("Game.ini"), Bytes(written, kEnglishSoundComment));
  }
}

// The game's language comes from "Game.dat": a character-set byte of 1, or 0 and below, leaves it
// to the language byte; any other set is English whatever the language byte says, a set beyond
// those whose code pages the player knows as well. The comment of the sound line tells which.
TEST(GameIniRun, TheLanguageIsTheLanguageBytesOnlyForCharacterSetOneAndEnglishForAnyOtherSet) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  struct LanguageCase {
    const char* name;
    uint8_t char_set;
    uint8_t language;
    const char* sound_comment;
  };
  const LanguageCase cases[] = {
      {"set 1, language byte 0", 1, 0, kJapaneseSoundComment},
      {"set 0 counts as 1, language byte 1", 0, 1, kEnglishSoundComment},
      {"set 5, language byte 0", 5, 0, kEnglishSoundComment},
      {"set 13 beyond the known sets, language byte 0", 13, 0, kEnglishSoundComment},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder folder;
    testsupport::GameFolderContent content;
    content.game_dat.options[17] = c.char_set;
    content.game_dat.options[20] = c.language;
    testsupport::WriteGameFolder(folder.path(), content);
    fs::remove(folder.path() / "Game.ini");
    const ProgramRun run = RunProgram(folder, "OSTEL_GRAPHICS=software OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames));
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(folder.Read("Game.ini"), Bytes(Written{}, c.sound_comment));
  }
}

}  // namespace game_ini_run_test
