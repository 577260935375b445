// The test-play picture watch in play: the built `ostel` in test play on a writer-made game
// whose screen is one colour; an input script presses F7 and, some polls later, Ctrl. The watch's
// screen, saved at one of its polls, is the game's screen darkened by the black box at alpha 190
// with the title in its own yellow; after Ctrl the game plays on to its last frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace test_play_overlay_run_test {

namespace fs = std::filesystem;

constexpr uint8_t kKeyF7 = 0x41, kKeyLeftControl = 0x1D;

class TestPlayOverlayRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

std::string SolidPng(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
  testsupport::RgbaPixels pixels;
  pixels.width = width;
  pixels.height = height;
  for (int i = 0; i < width * height; ++i) pixels.bytes.insert(pixels.bytes.end(), {red, green, blue, 255});
  return testsupport::BuildRgbaPng(pixels);
}

uint32_t Pixel(const std::string& rgba, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4;
  return static_cast<uint32_t>(static_cast<uint8_t>(rgba[at])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(rgba[at + 1])) << 8 | static_cast<uint8_t>(rgba[at + 2]);
}

int CountColour(const std::string& rgba, uint32_t colour, int top, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < 640; ++x) count += Pixel(rgba, x, y) == colour ? 1 : 0;
  return count;
}

// The box over one channel: c * (255 - 190) / 255, whole numbers truncated.
uint32_t Boxed(uint32_t c) { return c * 65 / 255; }

// The picture covers the screen in (255, 102, 51). The watch darkens the screen with the black
// box at alpha 190 on entry and again as it draws its page: each channel twice through Boxed,
// (16, 6, 3). The title is written over it in (255, 255, 111), anti-aliased: every title pixel
// lies on the line from the darkened screen to that colour, the same fraction in each channel
// (within 1 of a channel's rounding), and its cores come within a tenth of the colour. F7 goes
// down at frame 20, the watch's fifth poll is saved, Ctrl goes down at script frame 30 (the
// watch's tenth poll) and the game then plays on, undarkened, to frame 40.
TEST_F(TestPlayOverlayRun, ThePictureWatchDarkensTheScreenAndLeavesOnControl) {
  constexpr uint32_t kScreen = 0xFF6633;
  const uint32_t kDarkened = Boxed(Boxed(255)) << 16 | Boxed(Boxed(102)) << 8 | Boxed(Boxed(51));
  ASSERT_EQ(kDarkened, 0x100603u);
  testsupport::GameFolderContent content = ostel_program::DemoShowingPicture("wall.png", SolidPng(640, 480, 255, 102, 51),
                                                                             {}, false);
  content.game_ini = "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\n";
  content.replay_runs = {{120, 0x00}};
  content.script_keys = {{20, kKeyF7, 1}, {30, kKeyLeftControl, 1}};
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder,
      "OSTEL_GRAPHICS=software OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=15,40 "
      "OSTEL_CAPTURE_OVERLAY_POLLS=5 OSTEL_CLOSE_AFTER_FRAMES=40",
      "Test_Of_Main");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string before = ostel_program::ReadCapturedFrame(folder.path() / "frames", 15);
  const std::string watch = ostel_program::RgbaOf(folder.path() / "frames" / "overlay-00005.png");
  const std::string after = ostel_program::ReadCapturedFrame(folder.path() / "frames", 40);
  ASSERT_EQ(before.size(), 640u * 480u * 4u);
  ASSERT_EQ(watch.size(), before.size());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(CountColour(before, kScreen, 0, 480), 640 * 480);
  // The box covers everything; what is not text or a frame line is the darkened screen.
  EXPECT_EQ(CountColour(watch, kScreen, 0, 480), 0);
  EXPECT_GT(CountColour(watch, kDarkened, 0, 480), 640 * 480 * 3 / 4);
  const double title[3] = {255, 255, 111}, dark[3] = {16, 6, 3};
  int inked = 0, cores = 0, off_line = 0;
  std::string first_off;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 600; ++x) {  // the scroll bar from x 620 on
      const uint32_t p = Pixel(watch, x, y);
      if (p == kDarkened) continue;
      ++inked;
      const double channel[3] = {double(p >> 16), double((p >> 8) & 0xFF), double(p & 0xFF)};
      const double t = (channel[0] - dark[0]) / (title[0] - dark[0]);
      bool on_line = true;
      for (int c = 1; c < 3; ++c) on_line = on_line && std::abs(channel[c] - (dark[c] + t * (title[c] - dark[c]))) <= 1.0;
      if (!on_line && off_line++ == 0) first_off = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(p);
      cores += t >= 0.9 ? 1 : 0;
    }
  EXPECT_EQ(off_line, 0) << "first at " << first_off;
  EXPECT_GT(inked, 200);
  EXPECT_GT(cores, 50);
  EXPECT_EQ(CountColour(after, kScreen, 0, 480), 640 * 480);
}

}  // namespace test_play_overlay_run_test
