// Text pictures zoomed with an outline, and turned, on the software renderer, the Direct3D 11
// device and the Direct3D 9 device: on every path the zoomed text shows its outline around its
// glyphs and the turned text shows its glyphs where the turn puts them. On a device these draw
// through graphs cut from the font's glyph sheet (the outline's half of it, a glyph's rectangle
// for a turned quadrangle), so each path is held to the property itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/font_packages.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace turned_text_paths_run_test {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;
constexpr int64_t kTextFrame = 30;

// The text picture command: text mode, at (x, y), zoomed and turned (degrees).
std::vector<int32_t> ShowText(int32_t number, int32_t x, int32_t y, int32_t zoom, int32_t angle) {
  return {0x20, number, 0, 1, 1, 1, 255, x, y, zoom, angle, 0, 100 * 65536 + 100 * 256 + 100, 0};
}

// A game of one empty (black) map whose event shows, after 10 frames, "AB" zoomed to 300 % in
// white with a red outline (the writer's text colours 0 and 2) at (30, 40), and "AB" in white
// turned by 90 degrees at (480, 200), then waits.
testsupport::GameFolderContent TurnedTextGame() {
  testsupport::CommandListBuilder b;
  b.Wait(10);
  b.Command(150, ShowText(1, 30, 40, 300, 0), {"\\E\\cE[2]\\c[0]AB"});
  b.Command(150, ShowText(2, 480, 200, 100, 90), {"\\c[0]AB"});
  b.Wait(100000);
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.game_dat.texts[3] = "DejaVu Sans";
  content.text_colours = true;
  return content;
}

struct Path {
  const char* name;
  const char* game_ini;
  const char* environment;
  const char* device_line;
};
const Path kPaths[] = {
    {"software", "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n",
     "OSTEL_GRAPHICS=software", ""},
    {"d3d11", "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n",
     "OSTEL_GRAPHICS=d3d11", "使用する機能レベル:D3D_FEATURE_LEVEL_11_0"},
    {"d3d9", "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nOld_DirectX_Use=1\r\n",
     "OSTEL_GRAPHICS=d3d11", "IDirect3D9 オブジェクトを取得します.... 成功"},
};

// Pixels of a region of the frame near white (every channel 200 or more) and near the outline's
// red 0xFF5050 (red 200 or more, green and blue 130 or less).
struct Counts {
  int white = 0, red = 0;
};
Counts CountColours(const std::string& frame, int left, int top, int right, int bottom) {
  Counts c;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
      const int r = static_cast<uint8_t>(frame[at]), g = static_cast<uint8_t>(frame[at + 1]),
                b = static_cast<uint8_t>(frame[at + 2]);
      if (r >= 200 && g >= 200 && b >= 200) ++c.white;
      if (r >= 200 && g <= 130 && b <= 130) ++c.red;
    }
  }
  return c;
}

class TurnedTextPathsRun : public testing::TestWithParam<Path> {};

TEST_P(TurnedTextPathsRun, ZoomedTextShowsItsOutlineAndTurnedTextItsGlyphs) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  if (testsupport::PackageFontFile("DejaVuSans.ttf").empty()) GTEST_SKIP() << "no DejaVuSans.ttf";
  std::string fonts;
  for (const std::string& file : testsupport::PackageFontFiles()) fonts += (fonts.empty() ? "" : ":") + file;
  const Path& path = GetParam();
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content = TurnedTextGame();
  content.game_ini = path.game_ini;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder,
      std::string(path.environment) + " OSTEL_FONT_FILES='" + fonts + "' OSTEL_CLOSE_AFTER_FRAMES=" +
          std::to_string(kTextFrame + 5) + " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + std::to_string(kTextFrame),
      "Test_Of_Main");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  if (path.device_line[0] != 0) {
    const std::string log = folder.Read("Log.txt");
    EXPECT_NE(log.find(path.device_line), std::string::npos) << log;
  }
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(kTextFrame));
  const std::string frame = ostel_program::RgbaOf(folder.path() / "frames" / name);
  ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth) * kHeight * 4);
  // The zoomed picture lies in the left half: its glyphs white, an outline of red around them
  // three pixels wide (a pixel's edge, zoomed).
  const Counts zoomed = CountColours(frame, 0, 0, kWidth / 2, kHeight);
  EXPECT_GT(zoomed.white, 1000) << path.name;
  EXPECT_GT(zoomed.red, 500) << path.name;
  // The turned picture lies in the right half, white only.
  const Counts turned = CountColours(frame, kWidth / 2, 0, kWidth, kHeight);
  EXPECT_GT(turned.white, 60) << path.name;
  EXPECT_EQ(turned.red, 0) << path.name;
  std::printf("[ figures  ] %s: zoomed %d white, %d red; turned %d white\n", path.name, zoomed.white, zoomed.red,
              turned.white);
}

INSTANTIATE_TEST_SUITE_P(Paths, TurnedTextPathsRun, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

}  // namespace turned_text_paths_run_test
