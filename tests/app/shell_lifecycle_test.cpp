// The shell's lifecycle in the built program: the return to the title, the "Game.dat" settings
// each restart hands to the player, and a load in the middle of play. Each game tells its result
// by which of two pictures it shows: picture 1 in the left half of the screen, picture 2 in the
// right half.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/font_packages.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace shell_lifecycle_test {

namespace fs = std::filesystem;

using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;
using ostel_program::ShowPictureFile;

constexpr int32_t kVariable1 = 2000001;
constexpr int32_t kVariable2 = 2000002;
constexpr int32_t kVariable3 = 2000003;
constexpr int32_t kVariable5 = 2000005;
constexpr int32_t kRestartCause = 9000120;
constexpr int32_t kPlayerHalfTileX = 9180002;
constexpr int32_t kWindowMode = 9000138;
constexpr int kEqual = 2, kLess = 4;
constexpr int64_t kFrames = 100;
constexpr int64_t kCaptured = 90;
constexpr uint8_t kKeyF3 = 0x3D, kKeyF11 = 0x57, kKeyF12 = 0x58, kKeyLeftWindows = 0xDB;

// Show picture 1 (or `number`) of "Picture/mark.png" at the left or the right.
testsupport::CommandListBuilder& ShowLeft(testsupport::CommandListBuilder& b) {
  return b.Command(150, ShowPictureFile(1, 60, 100), {"Picture/mark.png"});
}
testsupport::CommandListBuilder& ShowRight(testsupport::CommandListBuilder& b, int32_t number = 2) {
  return b.Command(150, ShowPictureFile(number, 420, 100), {"Picture/mark.png"});
}

// A game of one 20 x 15 map of base tiles with one event whose page runs `commands` with the
// trigger (1 auto-run, 2 parallel), and a pure yellow 64 x 64 mark.
testsupport::GameFolderContent MarkGame(uint8_t trigger, std::vector<testsupport::CommandContent> commands) {
  testsupport::GameFolderContent content = ostel_program::PictureGame(std::move(commands), trigger);
  content.save_folder = true;
  content.variable_database_types = 1;
  testsupport::RgbaPixels mark;
  mark.width = mark.height = 64;
  for (int i = 0; i < 64 * 64; ++i) mark.bytes.insert(mark.bytes.end(), {255, 255, 0, 255});
  content.extra_files.emplace_back("Picture/mark.png", testsupport::BuildRgbaPng(mark));
  return content;
}

struct MarksShown {
  int left = 0, right = 0;  // yellow pixels in each half
};

// The folder's captured frame `name` (in frames/) as red, green, blue and alpha bytes, empty
// when it cannot be read.
std::string ReadFrame(const testsupport::TempFolder& folder, const std::string& name) {
  return ostel_program::RgbaOf(folder.path() / "frames" / name);
}

// The pixels in which two captured frames of the 640 x 480 screen differ; -1 (and a failure)
// when either was not captured.
long long DifferingPixels(const testsupport::TempFolder& folder, const char* first, const char* second) {
  const std::string a = ReadFrame(folder, first), b = ReadFrame(folder, second);
  if (a.size() != 640u * 480u * 4u || b.size() != a.size()) {
    ADD_FAILURE() << first << " or " << second << " not captured";
    return -1;
  }
  long long differing = 0;
  for (size_t at = 0; at < a.size(); at += 4) differing += a.compare(at, 4, b, at, 4) != 0;
  return differing;
}

// The graph counts of the folder's counts file, in the order they were written.
std::vector<long long> GraphCounts(const testsupport::TempFolder& folder) {
  std::ifstream counts(folder.path() / "counts.txt");
  std::vector<long long> graphs;
  for (std::string word; counts >> word;) {
    long long value = 0;
    if (word == "graphs" && counts >> value) graphs.push_back(value);
  }
  return graphs;
}

// Plays the game in the folder and gives the captured frame's pixels (red, green, blue and alpha
// each), empty when none was captured.
std::string CaptureFrame(const testsupport::TempFolder& folder, const std::string& environment,
                         const std::string& arguments = std::string()) {
  fs::create_directories(folder.path() / "frames");
  const ProgramRun run = RunProgram(folder,
                                    "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames) +
                                        " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + std::to_string(kCaptured) +
                                        " " + environment,
                                    arguments);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  return ostel_program::ReadCapturedFrame(folder.path() / "frames", kCaptured);
}

// Plays the game in the folder and counts the mark's pixels in each half of the captured frame.
MarksShown Play(const testsupport::TempFolder& folder, const std::string& environment,
                const std::string& arguments = std::string()) {
  const std::string rgba = CaptureFrame(folder, environment, arguments);
  const bool ok = !rgba.empty();
  MarksShown marks;
  EXPECT_TRUE(ok && rgba.size() == 640u * 480u * 4u) << "frame " << kCaptured << " not captured";
  if (rgba.size() != 640u * 480u * 4u) return marks;
  for (size_t at = 0; at < rgba.size(); at += 4) {
    if (static_cast<uint8_t>(rgba[at]) == 255 && static_cast<uint8_t>(rgba[at + 1]) == 255 && rgba[at + 2] == 0) {
      ((at / 4) % 640 < 320 ? marks.left : marks.right) += 1;
    }
  }
  return marks;
}

class ShellLifecycle : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// The auto-run event shows the mark as picture 1 on the left, saves and returns to the title; the
// game starts again, knows it was restarted by the command, and shows the same picture (number
// and image) on the right. The restart forgot picture 1 and the image cache, so the image is
// loaded afresh and drawn.
TEST_F(ShellLifecycle, APictureShownAgainAfterTheReturnToTheTitleIsOnScreenAlone) {
  testsupport::CommandListBuilder b;
  b.If(kRestartCause, kEqual, 0);
  ShowLeft(b).Wait(5).Command(220, {0, 1}).Command(174);
  b.Else();
  ShowRight(b, 1).Command(173, {-1, 0});
  b.EndIf();
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), MarkGame(1, b.Build()));
  const MarksShown marks = Play(folder, "");
  EXPECT_TRUE(fs::exists(folder.path() / "Save/SaveData01.sav"));
  EXPECT_EQ(marks.left, 0);
  EXPECT_EQ(marks.right, 64 * 64);
}

// The smoothing byte of "Game.dat" decides how the pictures are scaled: a 2 x 2 picture of red
// and blue pixels shown at 800 percent keeps only its two colours when the byte is 0, and blends
// them where neighbours meet when it is 1 (a pixel with both red and blue, no green).
TEST_F(ShellLifecycle, TheSmoothingOfGameDatBlendsAZoomedPicturesPixels) {
  for (const uint8_t smoothing : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(smoothing));
    testsupport::CommandListBuilder b;
    b.Command(150, ShowPictureFile(1, 100, 100, 0, 800), {"Picture/checker.png"});
    testsupport::GameFolderContent content = MarkGame(1, b.Build());
    content.game_dat.options[6] = smoothing;
    testsupport::RgbaPixels checker;
    checker.width = checker.height = 2;
    checker.bytes = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    content.extra_files.emplace_back("Picture/checker.png", testsupport::BuildRgbaPng(checker));
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    const std::string rgba = CaptureFrame(folder, "");
    ASSERT_EQ(rgba.size(), 640u * 480u * 4u);
    int pure = 0, blended = 0;
    for (size_t at = 0; at < rgba.size(); at += 4) {
      const uint8_t r = static_cast<uint8_t>(rgba[at]), g = static_cast<uint8_t>(rgba[at + 1]),
                    bl = static_cast<uint8_t>(rgba[at + 2]);
      if (g != 0) continue;
      if ((r == 255 && bl == 0) || (r == 0 && bl == 255)) ++pure;
      if (r > 0 && r < 255 && bl > 0 && bl < 255) ++blended;
    }
    EXPECT_GT(pure, 0);
    if (smoothing == 0) {
      EXPECT_EQ(pure, 16 * 16);
      EXPECT_EQ(blended, 0);
    } else {
      EXPECT_GT(blended, 0);
    }
  }
}

// A game of 850 x 500 with the usual sizes asked for is shown at 848 x 480, the nearest of them;
// the game sees that size too (system values 116 and 117) after the restart pass that reads
// "Game.dat" again, so its mark is drawn on the captured 848 x 480 frame.
TEST_F(ShellLifecycle, ASnappedScreenIsTheSizeTheGameSeesAfterItsDataAreReadAgain) {
  testsupport::CommandListBuilder b;
  b.If(9000116, kEqual, 848).If(9000117, kEqual, 480);
  ShowLeft(b).EndIf().EndIf();
  testsupport::GameFolderContent content = MarkGame(1, b.Build());
  content.game_dat.options[18] = 1;  // the usual sizes
  content.game_dat.options[21] = 1;  // the game's own size
  content.game_dat.numbers[16] = 850;
  content.game_dat.numbers[17] = 500;
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const std::string rgba = CaptureFrame(folder, "");
  ASSERT_EQ(rgba.size(), 848u * 480u * 4u);
  int marked = 0;
  for (size_t at = 0; at < rgba.size(); at += 4) {
    marked += static_cast<uint8_t>(rgba[at]) == 255 && static_cast<uint8_t>(rgba[at + 1]) == 255 && rgba[at + 2] == 0;
  }
  EXPECT_EQ(marked, 64 * 64);
}

// One tap of "right" moves the player by the step "Game.dat" gives: half a tile (18 to 19 half
// tiles) or, with whole-tile steps, a whole one (to 20). A parallel event shows which.
TEST_F(ShellLifecycle, OneTapMovesThePlayerByTheStepOfGameDat) {
  const struct {
    uint8_t whole_tiles;
    bool right;
  } kCases[] = {{0, false}, {1, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.whole_tiles));
    testsupport::CommandListBuilder b;
    b.If(kPlayerHalfTileX, kEqual, 19);
    ShowLeft(b).EndIf().If(kPlayerHalfTileX, kEqual, 20);
    ShowRight(b).EndIf();
    testsupport::GameFolderContent content = MarkGame(2, b.Build());
    content.game_dat.options[8] = c.whole_tiles;
    content.replay_runs = {{20, 0x00}, {1, 0x08}, {79, 0x00}};
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    const MarksShown marks = Play(folder, "OSTEL_INPUT_SCRIPT=replay.dat");
    EXPECT_EQ(marks.left, c.right ? 0 : 64 * 64);
    EXPECT_EQ(marks.right, c.right ? 64 * 64 : 0);
  }
}

// The parallel event gives the player its graphic, a sheet of four rows of 32 x 32 cells, each
// of its own colour, with as many columns as the sheet form of "Game.dat" asks (the patterns per
// direction, twice over with eight directions), and returns to the title once. The frame after
// the restart shows the player at rest facing down: the centre pattern of the first row, whole,
// and no other cell. With no graphic given no cell is drawn.
TEST_F(ShellLifecycle, TheRestartGivesThePlayerTheSheetFormOfGameDat) {
  const struct {
    const char* graphic;
    uint8_t directions, patterns;
    int centre_column;
  } kCases[] = {{"CharaChip/hero.png", 8, 3, 1}, {"CharaChip/hero.png", 4, 3, 1}, {"CharaChip/hero.png", 4, 5, 2},
                {"CharaChip/hero.png", 8, 5, 2}, {"", 8, 3, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.graphic) + " " + std::to_string(c.directions) + "x" + std::to_string(c.patterns));
    testsupport::CommandListBuilder b;
    if (*c.graphic != '\0') b.Command(270, {2, 1}, {c.graphic});
    b.If(kRestartCause, kEqual, 0).Wait(5).Command(174).EndIf();
    testsupport::GameFolderContent content = MarkGame(2, b.Build());
    content.game_dat.options[1] = c.directions;
    content.game_dat.options[7] = c.patterns;
    const int columns = (c.directions == 8 ? 2 : 1) * c.patterns;
    const auto colour = [](int column, int row) {
      return std::vector<uint8_t>{static_cast<uint8_t>(20 + 20 * column), static_cast<uint8_t>(30 + 50 * row), 77, 255};
    };
    testsupport::RgbaPixels sheet;
    sheet.width = 32 * columns;
    sheet.height = 4 * 32;
    for (int y = 0; y < sheet.height; ++y) {
      for (int x = 0; x < sheet.width; ++x) {
        const std::vector<uint8_t> pixel = colour(x / 32, y / 32);
        sheet.bytes.insert(sheet.bytes.end(), pixel.begin(), pixel.end());
      }
    }
    content.extra_files.emplace_back("CharaChip/hero.png", testsupport::BuildRgbaPng(sheet));
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    const std::string frame = CaptureFrame(folder, "");
    ASSERT_EQ(frame.size(), 640u * 480u * 4u);
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < columns; ++column) {
        const std::vector<uint8_t> pixel = colour(column, row);
        int count = 0;
        for (size_t at = 0; at < frame.size(); at += 4) {
          if (static_cast<uint8_t>(frame[at]) == pixel[0] && static_cast<uint8_t>(frame[at + 1]) == pixel[1] &&
              static_cast<uint8_t>(frame[at + 2]) == pixel[2]) {
            ++count;
          }
        }
        EXPECT_EQ(count, row == 0 && column == c.centre_column ? 32 * 32 : 0) << "cell " << column << ", " << row;
      }
    }
  }
}

// Counts the mark's pixels in each quarter of a captured frame: top left, top right, bottom left,
// bottom right.
std::vector<int> MarksByQuarter(const std::string& rgba) {
  std::vector<int> quarters(4, 0);
  for (size_t at = 0; at + 3 < rgba.size(); at += 4) {
    if (static_cast<uint8_t>(rgba[at]) == 255 && static_cast<uint8_t>(rgba[at + 1]) == 255 && rgba[at + 2] == 0) {
      const size_t pixel = at / 4;
      quarters[(pixel / 640 < 240 ? 0 : 2) + (pixel % 640 < 320 ? 0 : 1)] += 1;
    }
  }
  return quarters;
}

// F12 pressed by the input script in play (before the poll of frame 20; the script's keys go
// through the keyboard's events like a real press). A parallel event shows the mark top left
// while the reset cause is 0; the game returns to the title, and with the cause 1 that F12 gives
// it shows the same picture top right, and after one tap of "right" a second mark bottom right
// when the player went a whole tile (half tile 18 to 20), bottom left for half a tile (to 19).
// The picture shown before the reset is gone, the one shown again is drawn, and the step of
// "Game.dat" holds after the restart. With "F12_Reset=0" in "Game.ini" the key does nothing.
struct F12Case {
  const char* game_ini;
  uint8_t whole_tiles;
  std::vector<int> quarters;
};

void PlayF12Case(const F12Case& c) {
  SCOPED_TRACE(std::string(c.game_ini) + " whole tiles " + std::to_string(c.whole_tiles));
  testsupport::CommandListBuilder b;
  b.If(kRestartCause, kEqual, 0);
  ShowLeft(b).Else().If(kRestartCause, kEqual, 1);
  ShowRight(b, 1).If(kPlayerHalfTileX, kEqual, 19).Command(150, ShowPictureFile(2, 60, 300), {"Picture/mark.png"}).EndIf();
  b.If(kPlayerHalfTileX, kEqual, 20).Command(150, ShowPictureFile(3, 420, 300), {"Picture/mark.png"}).EndIf();
  b.EndIf().EndIf();
  testsupport::GameFolderContent content = MarkGame(2, b.Build());
  content.game_dat.options[8] = c.whole_tiles;
  content.game_ini = c.game_ini;
  content.replay_runs = {{50, 0x00}, {1, 0x08}, {49, 0x00}};
  content.script_keys = {{20, kKeyF12, 1}};
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const std::string rgba = CaptureFrame(folder, "OSTEL_INPUT_SCRIPT=replay.dat");
  ASSERT_EQ(rgba.size(), 640u * 480u * 4u);
  EXPECT_EQ(MarksByQuarter(rgba), c.quarters);
}

TEST_F(ShellLifecycle, F12ReturnsToTheTitleAndTheRestartedGameShowsAndMovesAsItsDataSays) {
  PlayF12Case({"", 1, {0, 64 * 64, 0, 64 * 64}});
  PlayF12Case({"", 0, {0, 64 * 64, 64 * 64, 0}});
}

TEST_F(ShellLifecycle, F12DoesNothingWhenGameIniTurnsItOff) { PlayF12Case({"F12_Reset=0\n", 1, {64 * 64, 0, 0, 0}}); }

// F11 and the graphics, each case a run of its own: the demo's first map with its party, windows
// and panorama, and a picture that an auto-run event shows; the script presses a key before the
// poll of frame 40. Outside test play, from full screen ("WindowModeFlag=0"), F11 goes to a
// window and reloads every graph: the event saves to slot 1 once it sees full screen (system
// value 138 = 2) turn to a window (0). The same when the event itself went to full screen
// through system value 138, which the hot keys then know. In test play F11 alone reloads the
// game's data and the map, whose auto-run event starts again and saves to slot 2 on its second
// run; the reload's notice is cleared away. The Windows key in full screen reloads every graph at
// the next frame and stays in full screen (no save). Each time the screen after looks as before
// (frames 30 and 60) and no more graphs are in use.
struct KeyCase {
  const char* arguments;
  uint8_t key;
  bool full_screen, event_full_screen;
  bool slot1, slot2;
};

void PlayKeyCase(const KeyCase& c) {
  SCOPED_TRACE(std::string(c.arguments) + " key " + std::to_string(c.key) + (c.full_screen ? " full screen" : "") +
               (c.event_full_screen ? " full screen by the event" : ""));
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.auto_tile_frames = 1;  // the pond stands still, so that frames 30 frames apart can be alike
  content.replay_runs = {{70, 0x00}};
  content.script_keys = {{40, c.key, 1}};
  if (c.full_screen) {
    const size_t at = content.game_ini.find("WindowModeFlag=1");
    ASSERT_NE(at, std::string::npos);
    content.game_ini[at + 15] = '0';
  }
  content.save_folder = true;
  testsupport::MapEventContent watcher;
  watcher.id = static_cast<int32_t>(content.maps.at(0).events.size());
  watcher.x = 2;
  watcher.y = 2;
  watcher.pages[0].trigger = 1;
  testsupport::CommandListBuilder commands;
  if (c.event_full_screen) commands.Set(kWindowMode, 2);
  watcher.pages[0].commands = commands
                                  .Variable(kVariable1, 1, 0, 0x100 | 0x4 | 0x8)
                                  .Command(150, ShowPictureFile(1, 440, 40), {"Picture/star.png"})
                                  .If(kVariable1, kEqual, 2)
                                  .Command(220, {0, 2})
                                  .EndIf()
                                  .If(kWindowMode, kEqual, 2)
                                  .Set(kVariable5, 1)
                                  .EndIf()
                                  .EndlessLoop()
                                  .If(kVariable5, kEqual, 1)
                                  .If(kWindowMode, kEqual, 0)
                                  .Set(kVariable5, 2)
                                  .Command(220, {0, 1})
                                  .EndIf()
                                  .EndIf()
                                  .Wait(1)
                                  .EndLoop()
                                  .Build();
  content.maps.at(0).events.push_back(watcher);
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ProgramRun run = RunProgram(folder,
                                    "OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CLOSE_AFTER_FRAMES=65 OSTEL_CAPTURE_DIR=frames "
                                    "OSTEL_CAPTURE_FRAMES=30,60 OSTEL_COUNTS_FILE=counts.txt OSTEL_COUNTS_EVERY=10",
                                    c.arguments);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(fs::exists(folder.path() / "Save/SaveData01.sav"), c.slot1);
  EXPECT_EQ(fs::exists(folder.path() / "Save/SaveData02.sav"), c.slot2);
  EXPECT_EQ(DifferingPixels(folder, "frame-00030.png", "frame-00060.png"), 0);
  const std::vector<long long> graphs = GraphCounts(folder);
  ASSERT_GE(graphs.size(), 6u);
  EXPECT_LE(graphs[5], graphs[2]);
}

TEST_F(ShellLifecycle, F11FromFullScreenGoesToAWindowAndKeepsEveryGraph) {
  PlayKeyCase({"", kKeyF11, true, false, true, false});
  PlayKeyCase({"", kKeyF11, false, true, true, false});
}

TEST_F(ShellLifecycle, TheTestPlayReloadAndTheWindowsKeyKeepEveryGraph) {
  PlayKeyCase({"Test_Of_Main", kKeyF11, false, false, false, true});
  PlayKeyCase({"", kKeyLeftWindows, true, false, false, false});
}

// Loads in the middle of play, in normal play and in test play: the common events are prepared
// again, so that the common event called after the loads adds as a prepared sum does (wrapping
// past the 32-bit range) rather than as the plain one (stopping at 2,000,000,000); and ten loads
// leave as many graphs in use as two.
TEST_F(ShellLifecycle, LoadsPrepareTheCommonEventsAgainAndLeakNoGraph) {
  for (const bool test_play : {false, true}) {
    std::vector<long long> graphs_in_use;
    for (const int32_t loads : {2, 10}) {
      SCOPED_TRACE(std::string(test_play ? "test play, " : "play, ") + std::to_string(loads) + " loads");
      testsupport::CommandListBuilder b;
      b.If(kVariable2, kLess, loads)
          .Variable(kVariable2, 1, 0, 0x100 | 0x4 | 0x8)
          .Command(220, {0, 1})
          .Command(220, {1, 1})
          .Wait(20)
          .Else()
          .Command(210, {500000, 0})
          .If(kVariable1, kLess, 0);
      ShowLeft(b).Else();
      ShowRight(b).EndIf().Command(173, {-1, 0});
      b.EndIf();
      testsupport::GameFolderContent content = MarkGame(1, b.Build());
      // V3 = 2,000,000,000 (a plain number); V1 = V3; V1 += V3, operands by their ids.
      content.common_event_commands = {testsupport::CommandListBuilder()
                                           .Set(kVariable3, 2000000000)
                                           .Variable(kVariable1, kVariable3, 0, 0)
                                           .Variable(kVariable1, kVariable3, 0, 0x100)
                                           .Build()};
      testsupport::TempFolder folder;
      testsupport::WriteGameFolder(folder.path(), content);
      const MarksShown marks = Play(folder, "OSTEL_COUNTS_FILE=counts.txt OSTEL_COUNTS_EVERY=" + std::to_string(kCaptured),
                                    test_play ? "Test_Of_Main" : "");
      EXPECT_EQ(marks.left, 64 * 64);
      EXPECT_EQ(marks.right, 0);
      const std::vector<long long> graphs = GraphCounts(folder);
      graphs_in_use.push_back(graphs.empty() ? -1 : graphs.back());
    }
    EXPECT_GT(graphs_in_use[0], 0);
    EXPECT_EQ(graphs_in_use[0], graphs_in_use[1]) << (test_play ? "test play" : "play");
  }
}

// A game's own font file beside its data: a message in its face ("DejaVu Serif", left out of the
// installed fonts) looks as it does when the face is installed, and not as the fallback face.
TEST_F(ShellLifecycle, TheGamesOwnFontDrawsItsTexts) {
  const std::string serif = testsupport::PackageFontFile("DejaVuSerif.ttf");
  if (serif.empty()) GTEST_SKIP() << "no DejaVuSerif.ttf among the package fonts";
  std::string installed, without;
  for (const std::string& file : testsupport::PackageFontFiles()) {
    installed += (installed.empty() ? "" : ":") + file;
    if (file != serif) without += (without.empty() ? "" : ":") + file;
  }
  std::vector<std::string> screens;
  const struct {
    std::string fonts;
    bool own_file;
  } kRuns[] = {{installed, false}, {without, true}, {without, false}};
  for (const auto& run : kRuns) {
    testsupport::GameFolderContent content =
        MarkGame(1, testsupport::CommandListBuilder().Message("Serif glyphs: Hamburgefonstiv 0123").Build());
    content.game_dat.texts[3] = "DejaVu Serif";
    content.text_colours = true;
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    if (run.own_file) fs::copy_file(serif, folder.path() / "Data" / "GameFace.ttf");
    fs::create_directories(folder.path() / "frames");
    const ProgramRun result = RunProgram(folder, "OSTEL_FONT_FILES='" + run.fonts +
                                                     "' OSTEL_CLOSE_AFTER_FRAMES=40 OSTEL_CAPTURE_DIR=frames "
                                                     "OSTEL_CAPTURE_FRAMES=30");
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    screens.push_back(ReadFrame(folder, "frame-00030.png"));
    ASSERT_EQ(screens.back().size(), 640u * 480u * 4u);
  }
  EXPECT_TRUE(screens[0] == screens[1]) << "the game's own font is not the face drawn";
  EXPECT_FALSE(screens[0] == screens[2]) << "the fallback face draws as the game's face";
}

// A game held inside one endless frame (an auto-run event that saves over and over) still ends on
// SIGTERM: it never comes back to its message pump, so the watch ends it a second after the
// signal, with the signal's status. The wait allows fifteen seconds, since the end also waits for
// a save's sync in flight, which a busy disk can hold for seconds. The save it wrote is there
// whole (a save cut short is a temporary file beside it, which the next save of the slot removes).
TEST_F(ShellLifecycle, SigtermEndsAProgramHeldInsideOneFrame) {
  testsupport::GameFolderContent content =
      MarkGame(1, testsupport::CommandListBuilder().EndlessLoop().Command(220, {0, 1}).EndLoop().Build());
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  const fs::path save = folder.path() / "Save/SaveData01.sav";
  const std::string place = folder.path().string();
  const std::string command = "cd '" + place + "' && OSTEL_HEADLESS=1 SDL_VIDEODRIVER=dummy OSTEL_LOCK_DIR='" + place +
                              "' exec '" + FindProgram().string() + "' 2> stderr.txt > /dev/null";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the first save is there (at most 30 seconds).
  for (int i = 0; i < 300 && !fs::exists(save); ++i) usleep(100 * 1000);
  const bool saved = fs::exists(save);
  // Every save of the loop writes the same game: a whole one is as long as the first.
  const uintmax_t whole = saved ? fs::file_size(save) : 0;
  kill(child, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 150 && ended == 0; ++i) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(100 * 1000);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(saved);
  EXPECT_EQ(ended, child) << "still running fifteen seconds after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << "status " << status;
  EXPECT_GT(whole, 0u);
  EXPECT_EQ(fs::file_size(save), whole);
}

// A SIGTERM that comes while the libraries start (a preloaded library's constructor sends it,
// before main runs) closes the player at its message pump's first pass, as one sent later does:
// the player ends with status 0 before the frame captured at 30 (a run that did not take the
// signal would show that frame, or end with 143). However long its start takes on a busy machine,
// the start is let finish and the player ends in order: "Game.ini" holds the start marker 0 (one
// cut short in its start would leave 1, and the next start would take it for a failed one).
TEST_F(ShellLifecycle, ASigtermWhileTheLibrariesStartClosesThePlayerAtItsFirstPump) {
  const fs::path preload = FindProgram().parent_path() / "libostel_signal_at_load.so";
  ASSERT_TRUE(fs::exists(preload)) << preload;
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), MarkGame(1, testsupport::CommandListBuilder().Wait(600).Build()));
  fs::create_directories(folder.path() / "frames");
  const ProgramRun run =
      RunProgram(folder, "LD_PRELOAD='" + preload.string() + "' OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=30");
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_TRUE(ostel_program::ReadCapturedFrame(folder.path() / "frames", 30).empty()) << "the player ran on";
  EXPECT_EQ(folder.Read("Game.ini").rfind("Start=0\r\n", 0), 0u) << folder.Read("Game.ini");
}

// The demo's first map with its party, window images, panorama and a picture: an event goes to
// full screen and back (system value 138), which reloads every graph; the screen after looks as
// before, and no more graphs are in use.
TEST_F(ShellLifecycle, TheGraphicsReloadKeepsEveryGraphAsItWas) {
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.replay_runs.clear();
  testsupport::MapEventContent toggler;
  toggler.id = static_cast<int32_t>(content.maps.at(0).events.size());
  toggler.x = 2;
  toggler.y = 2;
  toggler.pages[0].trigger = 1;
  toggler.pages[0].commands =
      testsupport::CommandListBuilder()
          .Command(150, ShowPictureFile(1, 440, 40), {"Picture/star.png"})
          .Wait(60)
          .Set(9000138, 2)
          .Wait(10)
          .Set(9000138, 0)
          .Wait(1000)
          .Build();
  content.maps.at(0).events.push_back(toggler);
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ProgramRun run = RunProgram(folder,
                                    "OSTEL_CLOSE_AFTER_FRAMES=130 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=50,120 "
                                    "OSTEL_COUNTS_FILE=counts.txt OSTEL_COUNTS_EVERY=10");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  EXPECT_EQ(DifferingPixels(folder, "frame-00050.png", "frame-00120.png"), 0);
  const std::vector<long long> graphs = GraphCounts(folder);
  ASSERT_GE(graphs.size(), 12u);
  // Frames 50 and 120: none more (the fonts, emptied with the icons' reload, make their glyph
  // graphs again only when text is drawn).
  EXPECT_LE(graphs[11], graphs[4]);
}

// What a captured picture of the debug window shows: its size, its white paper pixels, and the
// rows of its text (left of the vertical scroll bar, above the horizontal one) and of what
// stands below the text area that hold dark ink.
struct DebugWindowInk {
  bool read = false;
  int width = 0, height = 0;
  int paper = 0;
  int text_rows = 0, rows_below = 0;
};

DebugWindowInk ReadDebugWindowInk(const fs::path& capture) {
  DebugWindowInk ink;
  std::ifstream in(capture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 8u) return ink;
  const auto word = [&bytes](size_t at) {
    return static_cast<int>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                            static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint8_t>(bytes[at + 3]) << 24);
  };
  ink.width = word(0);
  ink.height = word(4);
  if (bytes.size() != 8u + static_cast<size_t>(ink.width) * ink.height * 4) return ink;
  ink.read = true;
  // The text area's layout: its text left of x 179 and above y 420, the note and the button
  // below y 439.
  constexpr int kTextRight = 179, kTextBottom = 420, kAreaBottom = 439;
  for (int y = 0; y < ink.height; ++y) {
    int dark = 0;
    for (int x = 0; x < ink.width; ++x) {
      const size_t at = 8 + (static_cast<size_t>(y) * ink.width + x) * 4;
      const int r = static_cast<uint8_t>(bytes[at]), g = static_cast<uint8_t>(bytes[at + 1]),
                b = static_cast<uint8_t>(bytes[at + 2]);
      if (r < 100 && g < 100 && b < 100 && (y >= kAreaBottom || (x >= 2 && x < kTextRight && y >= 2))) ++dark;
      if (r == 255 && g == 255 && b == 255) ++ink.paper;
    }
    if (dark == 0) continue;
    if (y < kTextBottom) ++ink.text_rows;
    if (y >= kAreaBottom) ++ink.rows_below;
  }
  return ink;
}

// The debug window of test play, opened at start by "Use_Debug_Window": an event writes forty
// numbered lines of debug text; the window shows the last ones, ink on paper in its text area,
// and the note and the button below. Without test play's token, or without the window token, no
// window is opened.
TEST_F(ShellLifecycle, TheDebugWindowShowsTheTailOfTheDebugText) {
  testsupport::CommandListBuilder b;
  for (int i = 0; i < 40; ++i) b.Command(106, {}, {"debug line " + std::to_string(i)});
  b.Command(173, {-1, 0});
  const testsupport::GameFolderContent content = MarkGame(1, b.Build());
  const struct {
    const char* arguments;
    bool opened;
  } kRuns[] = {{"Test_Of_Main Use_Debug_Window", true}, {"Test_Of_Main", false}};
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.arguments);
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    fs::create_directories(folder.path() / "frames");
    const ProgramRun result = RunProgram(
        folder, "OSTEL_CLOSE_AFTER_FRAMES=30 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=20", run.arguments);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const fs::path capture = folder.path() / "frames" / "debug-window-00020.rgba";
    ASSERT_EQ(fs::exists(capture), run.opened);
    if (!run.opened) continue;
    const DebugWindowInk ink = ReadDebugWindowInk(capture);
    ASSERT_TRUE(ink.read);
    const int height = ink.height;
    EXPECT_GT(ink.paper, ink.width * height / 2);
    // Text fills the text area from its top to near its bottom (the tail of forty lines is more
    // than it holds), and the note and the button stand below it.
    const int rows_with_ink = ink.text_rows, rows_with_ink_below = ink.rows_below;
    EXPECT_GT(rows_with_ink, height / 3);
    EXPECT_GT(rows_with_ink_below, 5);
  }
}

// A debug text that starts with "MessageBox:" shows the rest of its text, expanded, in a box
// captioned "Message" in a released game as in test play (the headless box prints
// "[caption] text" on standard error); a debug text without the prefix shows none.
TEST_F(ShellLifecycle, ADebugTextMessageBoxShowsItsExpandedTextInEveryMode) {
  testsupport::CommandListBuilder b;
  b.Set(2000001, 42);
  b.Command(106, {}, {"MessageBox:box \\v[1] of 3"});
  b.Command(106, {}, {"plain debug line \\v[1]"});
  b.Command(173, {-1, 0});
  const testsupport::GameFolderContent content = MarkGame(1, b.Build());
  for (const char* arguments : {"", "Test_Of_Main", "Test_Of_Main Use_Debug_Window"}) {
    SCOPED_TRACE(arguments);
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    const ProgramRun result = RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=30", arguments);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const std::string& said = result.standard_error;
    const size_t box = said.find("[Message] box 42 of 3\n");
    EXPECT_NE(box, std::string::npos) << said;
    EXPECT_EQ(said.find("[Message]", box + 1), std::string::npos) << said;
    EXPECT_EQ(said.find("plain debug line"), std::string::npos) << said;
  }
}

// A debug window opened again starts empty: F3 opens it before frame 5, the event writes forty
// lines at frame 10, F3 closes it before frame 25 and opens it again before frame 30. The lines
// show at frame 20; at frame 35 the window shows no text, though the lines were written while
// it was open before.
TEST_F(ShellLifecycle, ADebugWindowOpenedAgainStartsEmpty) {
  testsupport::CommandListBuilder b;
  b.Wait(10);
  for (int i = 0; i < 40; ++i) b.Command(106, {}, {"debug line " + std::to_string(i)});
  b.Wait(100000);
  testsupport::GameFolderContent content = MarkGame(1, b.Build());
  content.replay_runs = {{45, 0x00}};
  content.script_keys = {{5, kKeyF3, 1}, {25, kKeyF3, 1}, {30, kKeyF3, 1}};
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ProgramRun result = RunProgram(
      folder, "OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CLOSE_AFTER_FRAMES=45 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=20,35",
      "Test_Of_Main");
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  const DebugWindowInk first = ReadDebugWindowInk(folder.path() / "frames" / "debug-window-00020.rgba");
  const DebugWindowInk again = ReadDebugWindowInk(folder.path() / "frames" / "debug-window-00035.rgba");
  ASSERT_TRUE(first.read);
  ASSERT_TRUE(again.read);
  EXPECT_GT(first.text_rows, first.height / 3);
  EXPECT_EQ(again.text_rows, 0);
  // The note and the button below stand in both.
  EXPECT_GT(again.rows_below, 5);
}

// F3 pressed by the input script before the polls of frames 5 and 25: in test play the first
// opens the debug window (what it shows is saved with frame 20) and the second closes it (none
// with frame 35); outside test play F3 opens nothing.
TEST_F(ShellLifecycle, F3OpensAndClosesTheDebugWindowInTestPlayOnly) {
  const struct {
    const char* arguments;
    bool open_at_20;
  } kRuns[] = {{"Test_Of_Main", true}, {"", false}};
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.arguments);
    testsupport::GameFolderContent content =
        MarkGame(1, testsupport::CommandListBuilder().Command(106, {}, {"debug line"}).Command(173, {-1, 0}).Build());
    content.replay_runs = {{40, 0x00}};
    content.script_keys = {{5, kKeyF3, 1}, {25, kKeyF3, 1}};
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    fs::create_directories(folder.path() / "frames");
    const ProgramRun result =
        RunProgram(folder, "OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CLOSE_AFTER_FRAMES=40 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=20,35",
                   run.arguments);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_TRUE(fs::exists(folder.path() / "frames" / "frame-00020.png"));
    EXPECT_EQ(fs::exists(folder.path() / "frames" / "debug-window-00020.rgba"), run.open_at_20);
    EXPECT_FALSE(fs::exists(folder.path() / "frames" / "debug-window-00035.rgba"));
  }
}

// The arguments that show picture 7 centred on the 640 x 480 screen at half size: the map's
// capture then covers the lower right quarter.
std::vector<int32_t> ShowMapCaptureAtHalfSize() {
  std::vector<int32_t> show = ShowPictureFile(7, 320, 240);
  show[9] = 50;
  return show;
}

// Writes to `folder` (with an empty frames/) the demo game without its replay, its pond standing
// still so that frames of the same map can be alike, with an auto-run event at (2, 2) of its
// first map that runs `commands`.
void WriteDemoWithStillPondAndAutoRunEvent(const testsupport::TempFolder& folder,
                                           std::vector<testsupport::CommandContent> commands) {
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.auto_tile_frames = 1;
  content.replay_runs.clear();
  testsupport::MapEventContent event;
  event.id = static_cast<int32_t>(content.maps.at(0).events.size());
  event.x = 2;
  event.y = 2;
  event.pages[0].trigger = 1;
  event.pages[0].commands = std::move(commands);
  content.maps.at(0).events.push_back(event);
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
}

// A picture of the map's capture ("<MAP_SCREENSHOT>", at half size in the lower right quarter)
// shown, saved and loaded: the load releases every graph, and the capture the next frame makes
// again is given to the picture, so the screen after the load is the screen before it.
TEST_F(ShellLifecycle, APictureOfTheMapCaptureIsShownAgainAfterALoad) {
  const std::vector<int32_t> show = ShowMapCaptureAtHalfSize();
  testsupport::TempFolder folder;
  WriteDemoWithStillPondAndAutoRunEvent(folder, testsupport::CommandListBuilder()
      .If(kVariable5, kEqual, 0)
      .Command(150, show, {"<MAP_SCREENSHOT>"})
      .Wait(30)
      .Set(kVariable5, 1)
      .Command(220, {0, 2})
      .Command(220, {1, 2})
      .Wait(200)
      .Else()
      .Command(173, {-1, 0})
      .EndIf()
      .Build());
  const ProgramRun run =
      RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=100 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=25,90");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  ASSERT_TRUE(fs::exists(folder.path() / "Save/SaveData02.sav"));
  EXPECT_EQ(DifferingPixels(folder, "frame-00025.png", "frame-00090.png"), 0);
}

// The map's capture shown as picture 7, erased (the picture gives its keyword up, and the next
// frame's release pass drops the keyword's cache entry) and shown again: the capture belongs to
// the game, not to the cache, so the second showing draws the same picture as the first, and
// the frame between them, without it, differs from both.
TEST_F(ShellLifecycle, AMapCapturePictureErasedAndShownAgainDrawsTheCaptureAgain) {
  const std::vector<int32_t> show = ShowMapCaptureAtHalfSize();
  testsupport::TempFolder folder;
  WriteDemoWithStillPondAndAutoRunEvent(folder, testsupport::CommandListBuilder()
      .Command(150, show, {"<MAP_SCREENSHOT>"})
      .Wait(30)
      .Command(150, {2, 7, 0})
      .Wait(10)
      .Command(150, show, {"<MAP_SCREENSHOT>"})
      .Wait(200)
      .Build());
  const ProgramRun run =
      RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=70 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=25,37,65");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_GT(DifferingPixels(folder, "frame-00025.png", "frame-00037.png"), 0);
  EXPECT_EQ(DifferingPixels(folder, "frame-00025.png", "frame-00065.png"), 0);
}

}  // namespace shell_lifecycle_test
