// The test-play picture watch in play: the built `ostel` in test play on a writer-made game
// whose screen is one colour; an input script presses F7 and, some polls later, Ctrl. The watch's
// screen, saved at one of its polls, is the game's screen darkened by the black box at alpha 190
// with the title in its own yellow; after Ctrl the game plays on to its last frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace test_play_overlay_run_test {

namespace fs = std::filesystem;

constexpr uint8_t kKeyF7 = 0x41, kKeyF8 = 0x42, kKeyF9 = 0x43, kKeyLeftControl = 0x1D;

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

// The three screens of a run on the demo game showing a picture that covers the screen in
// (255, 102, 51): at frame 15, before any key; while the overlay shows (the overlay's fifth poll
// when `overlay`, else frame `shown_frame`); and at the last frame.
struct WallScreens {
  std::string before, shown, after;
};

void PlayWallGame(const char* graphics, bool test_play, const std::vector<std::pair<uint8_t, uint8_t>>& replay_runs,
                  const std::vector<testsupport::ScriptKeyPress>& script_keys, bool overlay, int shown_frame,
                  int last_frame, WallScreens* screens) {
  testsupport::GameFolderContent content =
      ostel_program::DemoShowingPicture("wall.png", SolidPng(640, 480, 255, 102, 51), {}, false);
  content.game_ini = "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\n";
  ASSERT_EQ(content.normal_variables, 10);
  content.replay_runs = replay_runs;
  content.script_keys = script_keys;
  const testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const std::string last = std::to_string(last_frame);
  const std::string captures = overlay ? "15," + last + " OSTEL_CAPTURE_OVERLAY_POLLS=5"
                                       : "15," + std::to_string(shown_frame) + "," + last;
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder,
      "OSTEL_GRAPHICS=" + std::string(graphics) + " OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CAPTURE_DIR=frames " +
          "OSTEL_CAPTURE_FRAMES=" + captures + " OSTEL_CLOSE_AFTER_FRAMES=" + last,
      test_play ? "Test_Of_Main" : "");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  screens->before = ostel_program::ReadCapturedFrame(folder.path() / "frames", 15);
  screens->shown = overlay ? ostel_program::RgbaOf(folder.path() / "frames" / "overlay-00005.png")
                           : ostel_program::ReadCapturedFrame(folder.path() / "frames", shown_frame);
  screens->after = ostel_program::ReadCapturedFrame(folder.path() / "frames", last_frame);
  ASSERT_EQ(screens->before.size(), 640u * 480u * 4u);
  ASSERT_EQ(screens->shown.size(), screens->before.size());
  ASSERT_EQ(screens->after.size(), screens->before.size());
}

// The inked pixels of a band of `rgba` (the pixels other than `background`), each on the line
// from the background to the text's colour (the same fraction in each channel, within 1 for a
// channel's rounding), and how many come within a tenth of that colour.
struct Ink {
  int inked = 0, cores = 0, off_line = 0;
  std::string first_off;
};

Ink InkOf(const std::string& rgba, const uint32_t background[3], const double colour[3], int top, int bottom,
          int right) {
  Ink result;
  const uint32_t packed = background[0] << 16 | background[1] << 8 | background[2];
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < right; ++x) {
      const uint32_t p = Pixel(rgba, x, y);
      if (p == packed) continue;
      ++result.inked;
      const double channel[3] = {double(p >> 16), double((p >> 8) & 0xFF), double(p & 0xFF)};
      const double t = (channel[0] - background[0]) / (colour[0] - background[0]);
      bool on_line = true;
      for (int c = 1; c < 3; ++c)
        on_line = on_line && std::abs(channel[c] - (background[c] + t * (colour[c] - background[c]))) <= 1.0;
      if (!on_line && result.off_line++ == 0)
        result.first_off = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(p);
      result.cores += t >= 0.9 ? 1 : 0;
    }
  return result;
}

// The picture covers the screen in (255, 102, 51). The watch darkens the screen with the black
// box at alpha 190 on entry and again as it draws its page: each channel twice through Boxed,
// (16, 6, 3), on the software renderer; on each device, whose blending rounds to the nearest,
// (17, 7, 3). The title is written over it in (255, 255, 111), anti-aliased: every title pixel
// lies on the line from the darkened screen to that colour, the same fraction in each channel
// (within 1 of a channel's rounding), and its cores come within a tenth of the colour. F7 goes
// down at frame 20, the watch's fifth poll is saved, Ctrl goes down at script frame 30 (the
// watch's tenth poll) and the game then plays on, undarkened, to frame 40.
TEST_F(TestPlayOverlayRun, ThePictureWatchDarkensTheScreenAndLeavesOnControl) {
  constexpr uint32_t kScreen = 0xFF6633;
  ASSERT_EQ(Boxed(Boxed(255)) << 16 | Boxed(Boxed(102)) << 8 | Boxed(Boxed(51)), 0x100603u);
  // The devices' blending rounds each box to the nearest: 255 -> 65 -> 16.6 -> 17, 102 -> 26 ->
  // 6.6 -> 7, 51 -> 13 -> 3.3 -> 3.
  const auto nearest = [](uint32_t c) { return (c * 65 * 2 + 255) / 510; };
  const uint32_t kNearest = nearest(nearest(255)) << 16 | nearest(nearest(102)) << 8 | nearest(nearest(51));
  ASSERT_EQ(kNearest, 0x110703u);
  const struct {
    const char* graphics;
    uint32_t darkened;
  } paths[] = {{"software", 0x100603u}, {"d3d11", kNearest}, {"d3d9", kNearest}};
  for (const auto& [graphics, kDarkened] : paths) {
    SCOPED_TRACE(graphics);
    WallScreens screens;
    ASSERT_NO_FATAL_FAILURE(PlayWallGame(graphics, true, {{120, 0x00}}, {{20, kKeyF7, 1}, {30, kKeyLeftControl, 1}},
                                         true, 0, 40, &screens));
    const std::string& watch = screens.shown;
    EXPECT_EQ(CountColour(screens.before, kScreen, 0, 480), 640 * 480);
    // The box covers everything; what is not text or a frame line is the darkened screen.
    EXPECT_EQ(CountColour(watch, kScreen, 0, 480), 0);
    EXPECT_GT(CountColour(watch, kDarkened, 0, 480), 640 * 480 * 3 / 4);
    const double title[3] = {255, 255, 111};
    const uint32_t dark[3] = {kDarkened >> 16, (kDarkened >> 8) & 0xFF, kDarkened & 0xFF};
    const Ink ink = InkOf(watch, dark, title, 0, 12, 600);  // the scroll bar from x 620 on
    EXPECT_EQ(ink.off_line, 0) << "first at " << ink.first_off;
    EXPECT_GT(ink.inked, 200);
    EXPECT_GT(ink.cores, 50);
    EXPECT_EQ(CountColour(screens.after, kScreen, 0, 480), 640 * 480);
  }
}

// What a band of rows holds: pixels that differ from the darkened screen, and among them the
// glyphs' cores, at least 200 in red and green: white (the title and entries) where blue is at
// least 200 too, the headings' (255, 255, 111) where blue is at most 150 (a blend from the
// darkened screen towards that yellow never brings blue above 111).
struct Band {
  int white = 0, yellow = 0, inked = 0;
};

Band BandOf(const std::string& rgba, uint32_t background, int top, int bottom) {
  Band band;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < 600; ++x) {
      const uint32_t p = Pixel(rgba, x, y);
      if (p == background) continue;
      ++band.inked;
      const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
      if (r >= 200 && g >= 200 && b >= 200) ++band.white;
      if (r >= 200 && g >= 200 && b <= 150) ++band.yellow;
    }
  return band;
}

// The variable watch in play: F9 at frame 20 in test play on the demo game, whose system database
// declares 10 normal variables, one entry in each of the other nine numeric sets (types 15 to 23)
// and one in each of types 4, 6 and 5: 22 entries. At H = 480 and rows of 10 everything is one
// column: the title (white) at y 0, "■通常変数-----" (yellow) at 10, its 19 entries at 20 to 200,
// then the headers at 210, 230 and 250, each followed by its one entry (white) 10 below; nothing
// further down until the proportion bar, whose thumb spans the whole track (all 22 of 22 shown):
// x 5 to 635 over y 470 to 480. The screen is darkened once on entry (one alpha-190 box). Confirm
// at the watch's tenth poll leaves it and the game plays on, undarkened, to frame 40.
TEST_F(TestPlayOverlayRun, TheVariableWatchListsEachSectionInItsRowsAndLeavesOnConfirm) {
  constexpr uint32_t kScreen = 0xFF6633;
  const uint32_t kDarkened = Boxed(255) << 16 | Boxed(102) << 8 | Boxed(51);
  ASSERT_EQ(kDarkened, 0x411A0Du);
  // One box: every channel whole (65, 26, 13), alike on every path.
  for (const char* graphics : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(graphics);
    WallScreens screens;
    ASSERT_NO_FATAL_FAILURE(
        PlayWallGame(graphics, true, {{30, 0x00}, {1, 0x10}, {89, 0x00}}, {{20, kKeyF9, 1}}, true, 0, 40, &screens));
    const std::string& watch = screens.shown;
    const std::string& after = screens.after;
    EXPECT_EQ(CountColour(screens.before, kScreen, 0, 480), 640 * 480);
    EXPECT_EQ(CountColour(watch, kScreen, 0, 480), 0);
    EXPECT_GT(CountColour(watch, kDarkened, 0, 480), 640 * 480 * 3 / 4);
    // Rows by what the model puts there, each judged on its lines y + 2 to y + 9 (a descender of
    // the row above reaches line y + 1, the row below starts at line y + 11).
    const std::vector<int> yellow_rows = {10, 210, 230, 250};
    for (int row = 0; row < 27; ++row) {
      const int y = row * 10;
      const Band band = BandOf(watch, kDarkened, y + 2, y + 10);
      const bool header = std::find(yellow_rows.begin(), yellow_rows.end(), y) != yellow_rows.end();
      EXPECT_GE(header ? band.yellow : band.white, 5) << "row at y " << y;
      EXPECT_EQ(header ? band.white : band.yellow, 0) << "row at y " << y;
    }
    // Nothing below the last entry down to the bar.
    EXPECT_EQ(BandOf(watch, kDarkened, 272, 468).inked, 0);
    // The thumb, (125, 125, 255) at alpha 190 over the darkened screen: each channel
    // (125 or 255) * 190 / 255 + darkened * 65 / 255, within 1 for the blend's rounding, at both
    // ends and the middle of the track; outside the track the darkened screen.
    const int thumb[3] = {(125 * 190 + 65 * 65) / 255, (125 * 190 + 26 * 65) / 255, (255 * 190 + 13 * 65) / 255};
    for (int x : {6, 320, 633}) {
      const uint32_t p = Pixel(watch, x, 475);
      const int channel[3] = {static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
      for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(channel[c] - thumb[c]), 1) << "thumb at x " << x << " channel " << c;
    }
    EXPECT_EQ(Pixel(watch, 2, 475), kDarkened);
    EXPECT_EQ(Pixel(watch, 638, 475), kDarkened);
    EXPECT_EQ(CountColour(after, kScreen, 0, 480), 640 * 480);
  }
}

// The debug data screen in play: F8 held from frame 20 for 20 frames over the one-colour demo
// screen. In test play the frame drawn while it is held is the screen under a black box at alpha
// 180, each channel c * (255 - 180) / 255, (75, 30, 15) (whole on every path); from row 300 down
// a second black box at alpha 120 takes that to c * 135 / 255: (39, 15, 7) truncated by the
// software renderer, (40, 16, 8) rounded to the nearest by the devices' blending. Its first row
// holds the heading in (255, 120, 120): every inked pixel of rows 0 to 11 lies on the line from
// the darkened screen to that colour; the picture numbers from (0, 322) are white. Before F8 and
// once it is released the screen is the game's own; outside test play F8 held changes no pixel of
// the frame.
TEST_F(TestPlayOverlayRun, HoldingF8InTestPlayDrawsTheDebugDataScreenOverTheFrame) {
  constexpr uint32_t kScreen = 0xFF6633;
  const auto boxed = [](uint32_t c, uint32_t alpha, bool nearest) {
    return nearest ? (c * (255 - alpha) * 2 + 255) / 510 : c * (255 - alpha) / 255;
  };
  const uint32_t upper[3] = {boxed(255, 180, false), boxed(102, 180, false), boxed(51, 180, false)};
  const uint32_t kUpper = upper[0] << 16 | upper[1] << 8 | upper[2];
  ASSERT_EQ(kUpper, 0x4B1E0Fu);
  ASSERT_EQ(boxed(255, 180, true) << 16 | boxed(102, 180, true) << 8 | boxed(51, 180, true), kUpper);
  const struct {
    bool test_play;
    const char* graphics;
    bool nearest;  // the blend rounds to the nearest (else it truncates)
  } runs[] = {{true, "software", false}, {true, "d3d11", true}, {true, "d3d9", true}, {false, "software", false}};
  for (const auto& [test_play, graphics, nearest] : runs) {
    SCOPED_TRACE(std::string(test_play ? "test play on " : "play on ") + graphics);
    const uint32_t lower[3] = {boxed(upper[0], 120, nearest), boxed(upper[1], 120, nearest),
                               boxed(upper[2], 120, nearest)};
    const uint32_t kLower = lower[0] << 16 | lower[1] << 8 | lower[2];
    EXPECT_EQ(kLower, nearest ? 0x281008u : 0x270F07u);
    WallScreens screens;
    ASSERT_NO_FATAL_FAILURE(PlayWallGame(graphics, test_play, {{120, 0x00}}, {{20, kKeyF8, 20}}, false, 30, 50, &screens));
    const std::string& before = screens.before;
    const std::string& held = screens.shown;
    const std::string& after = screens.after;
    EXPECT_EQ(CountColour(before, kScreen, 0, 480), 640 * 480);
    EXPECT_EQ(CountColour(after, kScreen, 0, 480), 640 * 480);
    if (!test_play) {
      EXPECT_EQ(CountColour(held, kScreen, 0, 480), 640 * 480);
      continue;
    }
    EXPECT_EQ(CountColour(held, kScreen, 0, 480), 0);
    EXPECT_GT(CountColour(held, kUpper, 0, 300), 640 * 300 * 3 / 4);
    EXPECT_EQ(CountColour(held, kLower, 0, 300), 0);
    EXPECT_GT(CountColour(held, kLower, 300, 480), 640 * 180 * 3 / 4);
    EXPECT_EQ(CountColour(held, kUpper, 300, 480), 0);
    const double heading[3] = {255, 120, 120}, white[3] = {255, 255, 255};
    const Ink first_row = InkOf(held, upper, heading, 0, 12, 640);
    EXPECT_EQ(first_row.off_line, 0);
    EXPECT_GT(first_row.inked, 200);
    EXPECT_GT(first_row.cores, 50);
    // The one picture's number, "1,", at (0, 322) in white over the lower box (its thin glyphs
    // come on the line towards white without reaching a tenth of it).
    const Ink numbers = InkOf(held, lower, white, 322, 334, 60);
    EXPECT_EQ(numbers.off_line, 0);
    EXPECT_GT(numbers.inked, 10);
  }
}

}  // namespace test_play_overlay_run_test
