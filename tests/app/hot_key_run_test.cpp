// The built program headless on writer-made games: a screenshot holds the frame just drawn, at
// full size and without its notice; a screenshot taken while a string-input box
// is open leaves the box's text as it was (the notice draws with a font of its own, not the
// default font the box uses); and a game of any title starts and plays, while a second start of
// the same game is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/background_run.h"
#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/app/window_frame.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace hot_key_run_test {

namespace fs = std::filesystem;
using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::BackgroundRun;
using ostel_program::RunProgram;

const std::string kHeadless = "OSTEL_HEADLESS=1 SDL_VIDEODRIVER=dummy ";

constexpr uint8_t kKeyScrollLock = 0x46;  // a screenshot key

// A pixel of a 640-wide RGBA frame, 0xRRGGBB.
uint32_t Pixel(const std::string& rgba, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4;
  return static_cast<uint32_t>(static_cast<uint8_t>(rgba[at])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(rgba[at + 1])) << 8 | static_cast<uint8_t>(rgba[at + 2]);
}

class HotKeyRun : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// The demo at 320 x 240 (drawn at twice its size) with an event that opens a string-input box
// holding a text; the screenshot key goes down at frame 40. The screen at frame 30 (the box before the
// screenshot) and at frame 30 + 64 (after it, the caret in the same phase of its blink) are the
// same: the box's text keeps its size and its type; and the screenshot's file was written.
TEST_F(HotKeyRun, AScreenshotLeavesTheStringInputBoxTextAsItWas) {
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content = testsupport::DemoGame();
  testsupport::MapEventContent box;
  box.id = static_cast<int32_t>(content.maps.at(0).events.size());
  box.x = 2;
  box.y = 1;
  box.pages[0].trigger = 1;
  constexpr int32_t kSystemValue = 9000000;
  // The box at (40, 60) of the game's screen (system values 40 and 41), well inside it.
  box.pages[0].commands = testsupport::CommandListBuilder()
                              .Set(kSystemValue + 40, 40)
                              .Set(kSystemValue + 41, 60)
                              .Command(122, {3000001, 0x0, 0}, {"Ostel: ABC abc 123"})
                              .Command(122, {3000001, 0x2003, 40})
                              .Build();
  content.maps.at(0).events.push_back(box);
  content.game_dat.options[21] = 1;  // a screen size of the game's own
  content.game_dat.numbers[16] = 320;
  content.game_dat.numbers[17] = 240;
  content.game_ini = "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\nScreenShotFlag=1\r\n";
  content.replay_runs = {{120, 0x00}};
  content.script_keys = {{40, kKeyScrollLock, 1}};
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ProgramRun run = RunProgram(folder, "OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CAPTURE_DIR=frames "
                                            "OSTEL_CAPTURE_FRAMES=30,94 OSTEL_CLOSE_AFTER_FRAMES=100");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  int screenshots = 0;
  for (const auto& entry : fs::directory_iterator(folder.path()))
    screenshots += entry.path().filename().string().rfind("ScreenShot_", 0) == 0 ? 1 : 0;
  EXPECT_EQ(screenshots, 1);
  const std::string before = ostel_program::RgbaOf(folder.path() / "frames" / ostel_program::CapturedFrameName(30));
  const std::string after = ostel_program::RgbaOf(folder.path() / "frames" / ostel_program::CapturedFrameName(94));
  ASSERT_EQ(before.size(), 640u * 480u * 4u);
  ASSERT_EQ(after.size(), before.size());
  // The band of the box's line (rows 100 to 199; the pond's water above it moves): the same,
  // and holding the text (pixels that are not the ground's).
  int differing = 0, inked = 0;
  const uint32_t ground = Pixel(before, 60, 190);
  for (int y = 100; y < 200; ++y)
    for (int x = 0; x < 640; ++x) {
      differing += Pixel(before, x, y) != Pixel(after, x, y) ? 1 : 0;
      inked += y < 170 && x >= 80 && x < 300 && Pixel(before, x, y) != ground ? 1 : 0;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(inked, 300);
}

// A screenshot holds the frame the step has just drawn, at the screen's full resolution and
// without the notice drawn after it: a still 320 x 240 game drawn at twice its size, the
// screenshot key down for one frame at frame 40; the file is 640 x 480 and the same, pixel for
// pixel, as the captured frame 30.
TEST_F(HotKeyRun, AScreenshotHoldsTheFrameJustDrawnAtFullSizeWithoutItsNotice) {
  testsupport::TempFolder folder;
  const testsupport::GameFolderContent content = ostel_program::StillGame(
      320, 240, "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\nScreenShotFlag=1\r\n", false,
      {{40, kKeyScrollLock, 1}}, 60);
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ProgramRun run = RunProgram(folder, "OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CAPTURE_DIR=frames "
                                            "OSTEL_CAPTURE_FRAMES=30 OSTEL_CLOSE_AFTER_FRAMES=50");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string frame = ostel_program::ReadCapturedFrame(folder.path() / "frames", 30);
  ASSERT_EQ(frame.size(), 640u * 480u * 4u);
  int screenshots = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    if (entry.path().filename().string().rfind("ScreenShot_", 0) != 0) continue;
    ++screenshots;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string shot = ostel_program::RgbaOf(entry.path());
    ASSERT_EQ(shot.size(), frame.size());
    int differing = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) differing += Pixel(shot, x, y) != Pixel(frame, x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
  }
  EXPECT_GE(screenshots, 1);
}

struct TitleCase {
  const char* what;
  std::string title;
};

std::string Repeated(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// A game whose title is far longer than a file name may be (300 bytes of letters; 100 Japanese
// characters, 300 bytes in UTF-8) starts and plays (its frame 20 is captured); a second start of
// the same game while it plays is refused (status 1, the refusal's message on standard error);
// the first then ends as a close asks it to (status 0).
TEST_F(HotKeyRun, AGameOfAnyTitleStartsAndASecondStartOfItIsRefused) {
  const TitleCase cases[] = {
      {"300 bytes of letters", Repeated("Long Title ", 27) + "End"},
      {"100 Japanese characters", Repeated("冒険", 50)},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempFolder folder;
    testsupport::GameFolderContent content = ostel_program::StillGame(
        64, 48, "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\n", false, {}, 60);
    content.title = c.title;
    testsupport::WriteGameFolder(folder.path(), content);
    fs::create_directories(folder.path() / "frames");
    BackgroundRun first(folder.path(),
                        kHeadless + "OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=20 OSTEL_CLOSE_AFTER_FRAMES=1000000",
                        fs::path(), "stderr-first.txt");
    const fs::path played = folder.path() / "frames" / ostel_program::CapturedFrameName(20);
    for (int attempt = 0; attempt < 3000 && !fs::exists(played) && first.Running(); ++attempt) usleep(10 * 1000);
    ASSERT_TRUE(fs::exists(played)) << first.StandardError();
    BackgroundRun second(folder.path(), kHeadless + "OSTEL_CLOSE_AFTER_FRAMES=20", fs::path(), "stderr-second.txt");
    EXPECT_EQ(second.Wait(), 1) << second.StandardError();
    EXPECT_NE(second.StandardError().find("Ostel.exe"), std::string::npos) << second.StandardError();
    first.End();
    EXPECT_EQ(first.Wait(), 0) << first.StandardError();
  }
}

}  // namespace hot_key_run_test
