// A writer-made game that shows a DDS picture with mip levels at full size and shrunk, played by
// the built program on the older device and on the newer one: each level of the file is one
// colour of its own, so the picture drawn at a scale shows the level the sampler picked. Both
// devices pick the level the scale asks for (level k at 1 / 2^k of the size, the nearest level
// between), and show the same picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace mip_level_picture_test {

constexpr int kCapturedFrame = 40;
constexpr int kSide = 64, kLevels = 4;
// The colour of each level (red, green, blue).
constexpr uint8_t kLevelColour[kLevels][3] = {{200, 30, 40}, {20, 190, 60}, {30, 50, 210}, {220, 210, 10}};

// A 32-bit DDS of 64 x 64 with four levels (64, 32, 16 and 8 across), each level one colour.
std::string MipDds() {
  testsupport::DdsLayout layout;
  layout.four_cc = nullptr;
  layout.width = layout.height = kSide;
  layout.mip_count = kLevels;
  std::string data;
  for (int level = 0; level < kLevels; ++level)
    for (int i = 0; i < (kSide >> level) * (kSide >> level); ++i)
      data += {static_cast<char>(kLevelColour[level][2]), static_cast<char>(kLevelColour[level][1]),
               static_cast<char>(kLevelColour[level][0]), '\xFF'};
  return testsupport::BuildDds(layout, data);
}

// The pictures shown: their top-left corner and their zoom in percent, and the level a sampler
// that takes the nearest level picks: level k for a scale of 1 / 2^k, the nearest one between
// (30 % is 1.74 levels down, 60 % 0.74), level 0 when magnified.
struct Shown {
  int x, y, zoom;
  int level;
};
constexpr Shown kShown[] = {{20, 40, 100, 0}, {120, 40, 50, 1}, {200, 40, 25, 2},
                            {260, 40, 200, 0}, {420, 40, 30, 2}, {460, 40, 60, 1}};

testsupport::GameFolderContent MipGame() {
  testsupport::CommandListBuilder b;
  for (size_t i = 0; i < std::size(kShown); ++i)
    b.Command(150, ostel_program::ShowPictureFile(static_cast<int32_t>(i + 1), kShown[i].x, kShown[i].y, 0, kShown[i].zoom),
              {"Picture/mip.dds"});
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.extra_files.emplace_back("Picture/mip.dds", MipDds());
  return content;
}

class MipLevelPicture : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    testsupport::WriteGameFolder(folder_.path(), MipGame());
  }
  // Plays the game on the older device or the newer one and returns the captured frame (RGBA).
  std::string Play(bool older) {
    folder_.Write("Game.ini", std::string("Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n") +
                                  "Old_DirectX_Use=" + (older ? "1" : "0") + "\r\n");
    const std::string frames = older ? "older" : "newer";
    const ostel_program::ProgramRun run =
        ostel_program::PlayCapturing(folder_, older ? "d3d9" : "d3d11", frames, {kCapturedFrame}, kCapturedFrame + 2);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string log = folder_.Read("Log.txt");
    EXPECT_NE(log.find(older ? "IDirect3D9 オブジェクトを取得します.... 成功" : "使用する機能レベル"), std::string::npos)
        << log.substr(0, 2000);
    return ostel_program::ReadCapturedFrame(folder_.path() / frames, kCapturedFrame);
  }
  testsupport::TempFolder folder_;
};

// Each picture's pixels (a pixel in from its edges, where the filter may reach past it) are the
// colour of the level its scale asks for, within one step; the two devices' frames agree there
// to the step too.
TEST_F(MipLevelPicture, BothDevicesShowTheLevelTheScaleAsksFor) {
  const std::string older = Play(true), newer = Play(false);
  ASSERT_EQ(older.size(), 640u * 480u * 4u);
  ASSERT_EQ(newer.size(), older.size());
  for (const char* device : {"older", "newer"}) {
    SCOPED_TRACE(device);
    const std::string& frame = device[0] == 'o' ? older : newer;
    for (const Shown& s : kShown) {
      SCOPED_TRACE(s.zoom);
      const int size = kSide * s.zoom / 100;
      int wrong = 0;
      for (int y = s.y + 1; y < s.y + size - 1; ++y)
        for (int x = s.x + 1; x < s.x + size - 1; ++x) {
          const size_t at = (static_cast<size_t>(y) * 640 + x) * 4;
          bool ok = true;
          for (int c = 0; c < 3; ++c)
            ok = ok && std::abs(static_cast<int>(static_cast<uint8_t>(frame[at + c])) - kLevelColour[s.level][c]) <= 1;
          if (!ok && ++wrong <= 3)
            ADD_FAILURE() << "at " << x << "," << y << ": " << static_cast<int>(static_cast<uint8_t>(frame[at])) << " "
                          << static_cast<int>(static_cast<uint8_t>(frame[at + 1])) << " "
                          << static_cast<int>(static_cast<uint8_t>(frame[at + 2])) << ", level " << s.level;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
  const ostel_program::FrameDeparture d = ostel_program::CompareFrames(older, newer, 1, false);
  EXPECT_EQ(d.pixels, 0) << "first at " << d.first_x << "," << d.first_y;
}

}  // namespace mip_level_picture_test
