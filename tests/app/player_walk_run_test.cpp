// The player walking in play, end to end: the built `ostel` plays a writer-made game headless on
// the software renderer, the Direct3D 11 device (the default) and the Direct3D 9 device
// ("Old_DirectX_Use=1"), with the direction keys pressed by an input script, and the captured
// frames show where the player stands and which row of its sheet it shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace player_walk_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kTile = 32;

// Input bytes of the script: bit 0 up, 1 down, 2 left, 3 right.
constexpr uint8_t kUp = 0x01, kDown = 0x02, kLeft = 0x04, kRight = 0x08;

// The rows of the player's sheet (down, left, right, up) each in a colour of its own.
constexpr uint32_t kRowColour[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

uint32_t FacingColour(int facing) { return kRowColour[(facing - 2) / 2]; }

// A character sheet of three patterns by four rows of 32 x 32 cells, each row one colour.
std::string FourRowSheet() {
  testsupport::RgbaPixels pixels;
  pixels.width = 3 * kTile;
  pixels.height = 4 * kTile;
  for (int y = 0; y < pixels.height; ++y) {
    const uint32_t c = kRowColour[y / kTile];
    for (int x = 0; x < pixels.width; ++x) {
      pixels.bytes.insert(pixels.bytes.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                               static_cast<uint8_t>(c), 255});
    }
  }
  return testsupport::BuildRgbaPng(pixels);
}

int64_t Pixel(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
  if (frame.size() != static_cast<size_t>(kWidth) * kHeight * 4 || x < 0 || y < 0 || x >= kWidth || y >= kHeight) return -1;
  return int64_t{static_cast<uint8_t>(frame[at])} << 16 | int64_t{static_cast<uint8_t>(frame[at + 1])} << 8 |
         static_cast<uint8_t>(frame[at + 2]);
}

// The middle of the player's 32 x 32 cell standing on half tile (x, y): its foot centre is at
// (16x + 16, 16y + 32) on the screen of a map that does not scroll.
std::pair<int, int> CellMiddle(int x, int y) { return {16 * x + 16, 16 * y + 32 - 16}; }

// A path and the "Game.ini" and environment that choose it.
struct Path {
  const char* name;
  const char* soft_mode;
  const char* old_device;
};
const Path kPaths[] = {{"software", "1", "0"}, {"d3d11", "0", "0"}, {"d3d9", "0", "1"}};

class PlayerWalkRun : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
  // A game of one 20 x 15 map without tile images (the map draws black), eight-direction
  // movement by half tiles, characters drawn from four-direction sheets; a parallel event gives
  // the player its sheet and then waits, so that the player's input stays free.
  testsupport::GameFolderContent WalkGame() const {
    CommandListBuilder commands;
    constexpr int32_t kCharacterEffect = 1, kGraphic = 50 << 4, kPlayer = -2;
    commands.Command(290, {kCharacterEffect | kGraphic, 0, kPlayer, 0, 0, 0, 0}, {"CharaChip/walker.png"});
    commands.Wait(100000);
    testsupport::GameFolderContent content;
    content.game_dat.options[19] = 0;  // no MIDI
    content.game_dat.options[5] = 0;   // no shadows
    content.game_dat.options[1] = 4;   // four-direction sheets
    content.game_dat.options[2] = 8;   // eight-direction movement
    content.game_ini = std::string("Start=0\r\nSoftModeFlag=") + GetParam().soft_mode +
                       "\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\nOld_DirectX_Use=" +
                       GetParam().old_device + "\r\n";
    testsupport::PlaceOneEventMap(content, commands.Build(), 2);
    content.extra_files.emplace_back("CharaChip/walker.png", FourRowSheet());
    return content;
  }
  void Play(const testsupport::GameFolderContent& content, const std::vector<int64_t>& frames, int64_t last) {
    testsupport::WriteGameFolder(folder.path(), content);
    fs::create_directories(folder.path() / "frames");
    std::string list;
    for (const int64_t frame : frames) list += (list.empty() ? "" : ",") + std::to_string(frame);
    const ostel_program::ProgramRun run = ostel_program::RunProgram(
        folder, "OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(last) +
                    " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + list,
        "Test_Of_Main");
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    // Test play's log names the device the run drew on; the software renderer names none.
    const std::string log = folder.Read("Log.txt");
    const std::string path = GetParam().name;
    EXPECT_EQ(log.find("使用する機能レベル") != std::string::npos, path == "d3d11") << path;
    EXPECT_EQ(log.find("IDirect3D9 オブジェクトを取得します.... 成功") != std::string::npos, path == "d3d9") << path;
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  }
  std::string Frame(int64_t frame) const { return ostel_program::ReadCapturedFrame(folder.path() / "frames", frame); }

  testsupport::TempFolder folder;
};

// With a four-direction sheet a diagonal step keeps a sideways facing on the step's own side and
// turns the other way round from the facing it started with: from facing right, down-left and
// up-left face left; from facing left, down-right and up-right face right. One tap of right, then
// taps of 1, 3, 7 and 9: each step lands half a tile away diagonally and faces 4, 6, 4, 6, which
// the player's cell shows in the colour of its sheet's left or right row.
TEST_P(PlayerWalkRun, ADiagonalStepFacesSidewaysByTheFacingItStartedFrom) {
  testsupport::GameFolderContent content = WalkGame();
  // Each tap is held for one poll; a half-tile step at move speed 3 lasts 8 frames.
  constexpr int kRest = 24;
  content.replay_runs = {{10, 0},         {1, kRight}, {kRest, 0}, {1, kDown | kLeft}, {kRest, 0},
                         {1, kDown | kRight}, {kRest, 0}, {1, kUp | kLeft}, {kRest, 0}, {1, kUp | kRight},
                         {kRest, 0}};
  struct Stop {
    int x, y, facing;
  } stops[] = {{18, 14, 0}, {19, 14, 6}, {18, 15, 4}, {19, 16, 6}, {18, 15, 4}, {19, 14, 6}};
  std::vector<int64_t> frames;
  for (int k = 1; k <= 5; ++k) frames.push_back(10 + k * (1 + kRest) - 4);
  Play(content, frames, frames.back() + 5);
  for (int k = 1; k <= 5; ++k) {
    const std::string frame = Frame(frames[static_cast<size_t>(k - 1)]);
    ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth) * kHeight * 4) << frames[static_cast<size_t>(k - 1)];
    // A point of the new cell that the cell before does not cover, and one of the cell before
    // that the new one does not: the step went half a tile on both axes.
    const int sx = stops[k].x - stops[k - 1].x, sy = stops[k].y - stops[k - 1].y;
    const auto [x, y] = CellMiddle(stops[k].x, stops[k].y);
    const auto [bx, by] = CellMiddle(stops[k - 1].x, stops[k - 1].y);
    EXPECT_EQ(Pixel(frame, x + 8 * sx, y + 8 * sy), FacingColour(stops[k].facing))
        << "stop " << k << " at half tile (" << stops[k].x << ", " << stops[k].y << ")";
    EXPECT_EQ(Pixel(frame, bx - 8 * sx, by - 8 * sy), 0) << "stop " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PlayerWalkRun, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

}  // namespace player_walk_run_test
