// The demo game on the software path on a desktop of 16 bits a pixel (a virtual X display of that
// depth with a window manager), where the game's screen is an R5G6B5 image: its captured frame is
// the frame of the same replay on a 32-bit screen, messages and their anti-aliased text included,
// within the steps of the 5-6-5 fields. Skipped, saying so, where Xvfb or the window manager is
// missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace sixteen_bit_screen_run_test {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;
// A frame of the replay that shows the first message (two lines of text with ruby over them) and
// a choice window over the map.
constexpr int kFrame = 80;
// The message's lines: white anti-aliased text over the map.
constexpr int kTextLeft = 10, kTextTop = 300, kTextRight = 320, kTextBottom = 360;

// The frame of the demo's replay, played on the software path in `folder` with the environment.
std::string PlayDemoFrame(const testsupport::TempFolder& folder, const std::string& environment, std::string* errors) {
  testsupport::WriteGameFolder(folder.path(), testsupport::DemoGame());
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run =
      ostel_program::RunProgram(folder, environment + " OSTEL_GRAPHICS=software OSTEL_INPUT_REPLAY=replay.dat OSTEL_CLOSE_AFTER_FRAMES=" +
                                            std::to_string(kFrame + 1) + " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" +
                                            std::to_string(kFrame));
  *errors = "exit " + std::to_string(run.exit_code) + ": " + run.standard_error;
  if (run.exit_code != 0) return std::string();
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.png", kFrame);
  return ostel_program::RgbaOf(folder.path() / "frames" / name);
}

// An n-bit field widened to 8 bits as the capture of a 16-bit screen widens it.
int Widen(int field, int bits) { return field * 255 / ((1 << bits) - 1); }

TEST(SixteenBitScreenRun, TheDemoGamesFrameWithItsMessageTextIsThe32BitFrameWithinTheFieldSteps) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  if (!testsupport::VirtualDesktop::ToolsExist())
    GTEST_SKIP() << "no desktop to play on: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  std::string errors;
  testsupport::TempFolder deep_folder;
  const std::string deep = PlayDemoFrame(deep_folder, "", &errors);
  ASSERT_EQ(deep.size(), size_t{kWidth} * kHeight * 4) << errors;
  testsupport::VirtualDesktop desktop(800, 600, 16);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::TempFolder shallow_folder;
  const std::string shallow = PlayDemoFrame(
      shallow_folder, "env -u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY " + desktop.Environment(), &errors);
  ASSERT_EQ(shallow.size(), size_t{kWidth} * kHeight * 4) << errors;
  const auto byte = [](const std::string& frame, size_t i) { return static_cast<int>(static_cast<unsigned char>(frame[i])); };
  // The frame shows the message's text: bright pixels in its lines.
  int bright = 0;
  for (int y = kTextTop; y < kTextBottom; ++y)
    for (int x = kTextLeft; x < kTextRight; ++x) {
      const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
      bright += std::min({byte(deep, i), byte(deep, i + 1), byte(deep, i + 2)}) >= 0xE0 ? 1 : 0;
    }
  EXPECT_GT(bright, 300);
  // Every pixel of the 16-bit run is a widened R5G6B5 colour (so the screen was 16 bits deep),
  // whose fields lie within 2 steps of the 32-bit pixel's top bits: each blend of a layer (the
  // message window, then the text over it) truncates at the field's width, a step at most.
  const int bits[3] = {5, 6, 5};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
      for (int k = 0; k < 3; ++k) {
        const int shallow_value = byte(shallow, i + k), deep_value = byte(deep, i + k);
        const int field = shallow_value >> (8 - bits[k]);
        ASSERT_EQ(shallow_value, Widen(field, bits[k])) << x << "," << y << " channel " << k;
        const int steps = std::abs(field - (deep_value >> (8 - bits[k])));
        ASSERT_LE(steps, 2) << x << "," << y << " channel " << k << ": " << shallow_value << " on 16 bits, " << deep_value
                            << " on 32";
      }
    }
}

}  // namespace sixteen_bit_screen_run_test
