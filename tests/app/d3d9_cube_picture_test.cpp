// A writer-made game that shows a picture from a six-face (cube-map) DDS file beside a plain
// one, played by the built program on the older device ("Old_DirectX_Use=1"), with the device
// lost mid-run: the device makes the cube graph (and makes it again after the loss) without a
// creation failure, and its frame shows the first face, as the software renderer shows that face
// from a plain file of its own in the same place.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace d3d9_cube_picture_test {

constexpr int kCapturedFrame = 60;

// A 32-bit DDS of 16 x 16 with four levels, each face and level its own colour: six faces, or
// (a plain picture) face 0 alone.
std::string Dds(bool cube) {
  testsupport::DdsLayout layout;
  layout.four_cc = nullptr;
  layout.width = layout.height = 16;
  layout.mip_count = 4;
  layout.cube = cube;
  std::string data;
  for (int face = 0; face < (cube ? 6 : 1); ++face)
    for (int level = 0; level < 4; ++level)
      for (int i = 0; i < (16 >> level) * (16 >> level); ++i)
        data += {static_cast<char>(level * 60 + (i & 7) * 4), static_cast<char>(face * 40), static_cast<char>(200),
                 '\xFF'};
  return testsupport::BuildDds(layout, data);
}

testsupport::GameFolderContent CubePictureGame(bool cube) {
  testsupport::CommandListBuilder b;
  b.Command(150, ostel_program::ShowPictureFile(1, 60, 100), {"Picture/cube.dds"});
  b.Command(150, ostel_program::ShowPictureFile(2, 420, 100), {"Picture/mark.png"});
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  testsupport::RgbaPixels mark;
  mark.width = mark.height = 32;
  for (int i = 0; i < 32 * 32; ++i) mark.bytes.insert(mark.bytes.end(), {255, 255, 0, 255});
  content.extra_files.emplace_back("Picture/mark.png", testsupport::BuildRgbaPng(mark));
  content.extra_files.emplace_back("Picture/cube.dds", Dds(cube));
  return content;
}

class D3D9CubePicture : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    Write(true);
  }
  void Write(bool cube) {
    testsupport::WriteGameFolder(folder_.path(), CubePictureGame(cube));
    folder_.Write("Game.ini",
                  "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nOld_DirectX_Use=1\r\n");
  }
  // Plays the game on `graphics` and returns the log; the captured frame lands in `frames`.
  std::string Play(const std::string& graphics, const std::string& frames, const std::string& environment) {
    const ostel_program::ProgramRun run =
        ostel_program::PlayCapturing(folder_, graphics, frames, {kCapturedFrame}, kCapturedFrame + 2, environment);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    return folder_.Read("Log.txt");
  }
  std::string Frame(const std::string& frames) {
    return ostel_program::ReadCapturedFrame(folder_.path() / frames, kCapturedFrame);
  }
  testsupport::TempFolder folder_;
};

TEST_F(D3D9CubePicture, TheOlderDeviceShowsTheFirstFaceThroughADeviceLossAsSoftwareShowsThatFace) {
  const std::string log = Play("d3d11", "device", "OSTEL_LOSE_DEVICE_AFTER_FRAMES=20");
  ASSERT_NE(log.find("IDirect3D9 オブジェクトを取得します.... 成功"), std::string::npos) << log;
  // The device was made twice (the loss), and neither made a failing texture.
  const std::string made = "IDirect3DDevice9 オブジェクトを取得します";
  EXPECT_NE(log.find(made), log.rfind(made)) << log;
  EXPECT_EQ(log.find("キューブマップテクスチャの作成に失敗しました"), std::string::npos) << log;
  EXPECT_EQ(log.find("テクスチャの作成に失敗しました"), std::string::npos) << log;
  // The software renderer makes no cube graph: it shows face 0 from a plain file instead.
  Write(false);
  Play("software", "soft", "");
  const std::string device = Frame("device"), soft = Frame("soft");
  ASSERT_EQ(soft.size(), 640u * 480u * 4u);
  ASSERT_EQ(device.size(), soft.size());
  const ostel_program::FrameDeparture d = ostel_program::CompareFrames(device, soft, 2, true);
  EXPECT_EQ(d.pixels, 0) << "first at " << d.first_x << "," << d.first_y;
  // The plain picture beside it and face 0 (red 200, no green) were drawn.
  int yellow = 0, face = 0;
  for (size_t at = 0; at + 3 < soft.size(); at += 4) {
    yellow += soft[at] == '\xFF' && soft[at + 1] == '\xFF' && soft[at + 2] == '\0' ? 1 : 0;
    face += soft[at] == static_cast<char>(200) && soft[at + 1] == '\0' ? 1 : 0;
  }
  EXPECT_EQ(yellow, 32 * 32);
  EXPECT_GE(face, 16 * 16);
}

}  // namespace d3d9_cube_picture_test
