// The same message drawn by the software renderer, the Direct3D 11 device and the Direct3D 9
// device: a face of large descent ("DejaVu Serif", installed or as the game's own font file) at
// sizes 12 to 32, with outlines, ruby and colour codes. Every pixel of each device's frame lies
// within the device's blend rounding of the software frame, descenders, overhangs and glyph
// edges included.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/font_packages.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace text_paths_run_test {

namespace fs = std::filesystem;

using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

constexpr int64_t kCaptured = 40;

// Lines of every size from 12 to 32 (the descenders g, y, p, j, q at each), outlined runs of
// widths 1 and 3 in other colours, a ruby over a word with descenders, text with and without its
// shadow, the overhang of "f", and plain (not anti-aliased) text with and without an outline.
// The whole text shows at once.
const char kText[] =
    "\\>\\f[12]gypsy jig \\f[14]gypsy \\E\\cE[6]\\c[2]jig\\N\\c[0] \\f[16]quip fjord \\f[18]gappy\n"
    "\\f[20]\\r[gypsy,ruby] \\c[3]jumpy\\c[0] \\f[22]\\wE[3]\\cE[4]fog\\N \\f[24]gulp\n"
    "\\f[28]\\E\\cE[1]\\c[5]Pygmy\\N\\c[0] \\f[32]fjq \\sh-gyp\\sh+ \\f[16]\\A-plain gyp \\E\\cE[2]jig\\N\\A+";

// A game of one map of tiles in many colours whose auto-run event shows the message in the face
// of slot 0.
testsupport::GameFolderContent TextGame(const std::string& face) {
  testsupport::GameFolderContent content;
  content.game_dat.texts[3] = face;
  content.text_colours = true;
  content.tile_image = true;
  testsupport::MapContent map;
  map.cells.assign(static_cast<size_t>(3 * map.width * map.height), 0);
  for (int32_t x = 0; x < map.width; ++x) {
    for (int32_t y = 0; y < map.height; ++y) map.cells[static_cast<size_t>(x * map.height + y)] = 1 + (x + 3 * y) % 15;
  }
  testsupport::MapEventContent event;
  event.id = 0;
  event.x = 1;
  event.y = 1;
  event.pages[0].trigger = 1;
  event.pages[0].commands = testsupport::CommandListBuilder().Message(kText).Build();
  map.events = {event};
  content.maps = {map};
  return content;
}

// The paths: the settings of "Game.ini", the environment, and the line of "Log.txt" that shows
// the device was made (empty for software).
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

class TextPathsRun : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    serif_ = testsupport::PackageFontFile("DejaVuSerif.ttf");
    if (serif_.empty()) GTEST_SKIP() << "no DejaVuSerif.ttf among the package fonts";
  }
  // The frame the game shows on the path, with the font files given and, with `own_file`, the
  // serif face as the game's own font file.
  std::string Frame(const Path& path, const std::string& fonts, bool own_file) {
    testsupport::TempFolder folder;
    testsupport::GameFolderContent content = TextGame("DejaVu Serif");
    content.game_ini = path.game_ini;
    testsupport::WriteGameFolder(folder.path(), content);
    if (own_file) fs::copy_file(serif_, folder.path() / "Data" / "GameFace.ttf");
    fs::create_directories(folder.path() / "frames");
    const ProgramRun run = RunProgram(folder, std::string(path.environment) + " OSTEL_FONT_FILES='" + fonts +
                                                  "' OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kCaptured + 5) +
                                                  " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" +
                                                  std::to_string(kCaptured),
                                      "Test_Of_Main");
    EXPECT_EQ(run.exit_code, 0) << path.name << ": " << run.standard_error;
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
    const std::string log = folder.Read("Log.txt");
    if (path.device_line[0] != 0) {
      EXPECT_NE(log.find(path.device_line), std::string::npos) << path.name << "\n" << log;
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(kCaptured));
    return ostel_program::RgbaOf(folder.path() / "frames" / name);
  }
  std::string serif_;
};

TEST_F(TextPathsRun, EveryPathDrawsTheSameTextPixels) {
  std::string installed, without;
  for (const std::string& file : testsupport::PackageFontFiles()) {
    installed += (installed.empty() ? "" : ":") + file;
    if (file != serif_) without += (without.empty() ? "" : ":") + file;
  }
  for (const bool own_file : {false, true}) {
    SCOPED_TRACE(own_file ? "the game's own font file" : "the installed face");
    const std::string& fonts = own_file ? without : installed;
    const std::string software = Frame(kPaths[0], fonts, own_file);
    ASSERT_EQ(software.size(), 640u * 480u * 4u);
    // The message is there: hundreds of pixels of its white text (colour 0) and its black shadow.
    int white = 0, black = 0;
    for (size_t at = 0; at < software.size(); at += 4) {
      const auto channel = [&](size_t c) { return static_cast<uint8_t>(software[at + c]); };
      white += channel(0) >= 250 && channel(1) >= 250 && channel(2) >= 250;
      black += channel(0) < 8 && channel(1) < 8 && channel(2) < 8;
    }
    EXPECT_GT(white, 500);
    EXPECT_GT(black, 300);
    for (const Path& path : {kPaths[1], kPaths[2]}) {
      const std::string device = Frame(path, fonts, own_file);
      ASSERT_EQ(device.size(), software.size()) << path.name;
      const ostel_program::Departure d = ostel_program::CompareDemoScreens(device, software);
      EXPECT_EQ(d.pixels, 0) << path.name << ": first at (" << d.first_x << ", " << d.first_y
                             << "), the device above by " << d.most_above << ", below by " << d.most_below;
    }
  }
}

}  // namespace text_paths_run_test
