// The fit's arithmetic in the built program, headless (the dummy video driver, where no window
// manager exists), on the software renderer and on both devices: a game of 641 x 361 (a shape
// other than the 1024 x 768 display's) whose F4 steps to the whole display gets a client area of
// the display's size, and shows its still picture letterboxed in it, centred at the fit's scale,
// with black bands, read back from what the window holds; and in full screen a picture drawn in
// the inverting blend (blend type 4) shows as the screen holds it, not inverted again by the
// scaled copy onto the display. How a real window manager maximises the window is the desktop
// runs' (desktop_window_run_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/app/window_frame.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace window_fit_run_test {

namespace fs = std::filesystem;
using ostel_program::FindProgram;
using ostel_program::QuadrantAt;
using ostel_program::ReadWindowFrame;
using ostel_program::RunProgram;
using ostel_program::WindowFrame;

constexpr int kGameWidth = 641, kGameHeight = 361;
constexpr uint8_t kKeyF4 = 0x3E;
constexpr int kF4Frame = 10, kCapturedFrame = 40;
// The headless display (the window system's dummy driver) is 1024 x 768. The client area of the
// whole display covers it; its rate min(1023 / 641, 767 / 361) = 1.5959 makes the picture 1022.99 (1022) x
// 576.1 (576): left (1024 - 1022) / 2 = 1 and the right edge 1023, each within a pixel of the
// client's edge and so taken to it; top (768 - 576) / 2 = 96, bottom 672. Full screen fits the
// picture to the display the same way: 361 x 1024 / 641 = 576 high, 96 down.
constexpr ostel_program::PictureBox kLetterbox{0, 96, 1024, 672};

struct Path {
  const char* graphics;  // OSTEL_GRAPHICS
};
constexpr Path kPaths[] = {{"software"}, {"d3d11"}, {"d3d9"}};

testsupport::GameFolderContent StillGame(const std::string& game_ini, bool inverting, bool whole_display) {
  std::vector<testsupport::ScriptKeyPress> keys;
  if (whole_display) keys.push_back({kF4Frame, kKeyF4, 2});
  return ostel_program::StillGame(kGameWidth, kGameHeight, game_ini, inverting, keys, 60);
}

class HeadlessFitArithmeticRun : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
  // Plays the game on the path, capturing the screen and the window at kCapturedFrame.
  WindowFrame Play(const testsupport::TempFolder& folder, const testsupport::GameFolderContent& game, const Path& path) {
    testsupport::WriteGameFolder(folder.path(), game);
    fs::create_directories(folder.path() / "frames");
    const ostel_program::ProgramRun run =
        RunProgram(folder, std::string("OSTEL_GRAPHICS=") + path.graphics +
                               " OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CAPTURE_WINDOW=1 OSTEL_CAPTURE_DIR=frames" +
                               " OSTEL_CAPTURE_FRAMES=" + std::to_string(kCapturedFrame) +
                               " OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kCapturedFrame + 2));
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error.find("not read"), std::string::npos) << run.standard_error;
    return ReadWindowFrame(folder.path() / "frames", kCapturedFrame);
  }
};

// Where a screen pixel's centre lands in the letterbox.
int ToWindowX(int x) { return kLetterbox.left + static_cast<int>((x + 0.5) * (kLetterbox.right - kLetterbox.left) / kGameWidth); }
int ToWindowY(int y) { return kLetterbox.top + static_cast<int>((y + 0.5) * (kLetterbox.bottom - kLetterbox.top) / kGameHeight); }

TEST_F(HeadlessFitArithmeticRun, AClientAreaOfTheDisplaysSizeLetterboxesThePictureWithBlackBandsAlikeOnEveryPath) {
  const std::string ini = "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\n";
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.graphics);
    testsupport::TempFolder folder;
    const WindowFrame shown = Play(folder, StillGame(ini, false, true), path);
    ASSERT_EQ(shown.width, 1024);
    ASSERT_EQ(shown.height, 768);
    // The bands are black, exactly: the picture's box is the letterbox and nothing outside it
    // holds anything but black.
    const ostel_program::PictureBox box =
        ostel_program::FindPicture(shown.width, shown.height, [&](int x, int y) { return shown.At(x, y); });
    EXPECT_EQ(box.left, kLetterbox.left);
    EXPECT_EQ(box.top, kLetterbox.top);
    EXPECT_EQ(box.right, kLetterbox.right);
    EXPECT_EQ(box.bottom, kLetterbox.bottom);
    // The picture at the letterbox's scale: each quadrant's colour, exact inside it, up to the
    // rows and columns its split falls on (within two pixels, for a filtered scaling).
    int wrong = 0;
    for (int y = 4; y < kGameHeight - 4; y += 7)
      for (int x = 4; x < kGameWidth - 4; x += 7) {
        if (std::abs(x - kGameWidth / 2) < 3 || std::abs(y - kGameHeight / 2) < 3) continue;
        const uint32_t got = shown.At(ToWindowX(x), ToWindowY(y));
        if (got != QuadrantAt(x, y, kGameWidth, kGameHeight) && ++wrong < 4)
          ADD_FAILURE() << x << "," << y << " shows " << std::hex << got;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(HeadlessFitArithmeticRun, AnInvertingPictureShowsAsTheScreenHoldsItInFullScreenOnEveryPath) {
  const std::string ini = "Start=0\r\nWindowModeFlag=0\r\nSEandBGM=0\r\nFrameSkip=0\r\n";
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.graphics);
    testsupport::TempFolder folder;
    const WindowFrame shown = Play(folder, StillGame(ini, true, false), path);
    ASSERT_EQ(shown.width, 1024);
    ASSERT_EQ(shown.height, 768);
    const std::string screen = ostel_program::RgbaOf(folder.path() / "frames" / "frame-00040.png");
    ASSERT_EQ(screen.size(), static_cast<size_t>(kGameWidth) * kGameHeight * 4);
    const auto screen_at = [&](int x, int y) {
      const size_t at = (static_cast<size_t>(y) * kGameWidth + static_cast<size_t>(x)) * 4;
      return static_cast<uint32_t>(static_cast<uint8_t>(screen[at])) << 16 |
             static_cast<uint32_t>(static_cast<uint8_t>(screen[at + 1])) << 8 | static_cast<uint8_t>(screen[at + 2]);
    };
    // The screen itself holds the square, drawn in the inverting blend, over the quadrants.
    ASSERT_EQ(screen_at(150, 100), 0u);
    ASSERT_EQ(screen_at(10, 10), QuadrantAt(10, 10, kGameWidth, kGameHeight));
    // The window shows the screen: inside the square and outside it, away from every edge.
    int wrong = 0, inverted = 0;
    for (int y = 4; y < kGameHeight - 4; y += 5)
      for (int x = 4; x < kGameWidth - 4; x += 5) {
        const bool near_edge = std::abs(x - kGameWidth / 2) < 3 || std::abs(y - kGameHeight / 2) < 3 ||
                               std::abs(x - 100) < 3 || std::abs(x - 301) < 3 || std::abs(y - 50) < 3 ||
                               std::abs(y - 151) < 3;
        if (near_edge) continue;
        const uint32_t got = shown.At(ToWindowX(x), ToWindowY(y));
        if (got != screen_at(x, y) && ++wrong < 4) ADD_FAILURE() << x << "," << y << " shows " << std::hex << got;
        inverted += got == (~screen_at(x, y) & 0xFFFFFFu) ? 1 : 0;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(inverted, 0);
  }
}

}  // namespace window_fit_run_test
