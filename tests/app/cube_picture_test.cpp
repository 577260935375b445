// A picture from a six-face DDS file, in the built program on a writer-made game: on the
// Direct3D 11 device the picture loads as a cube-map graph and the screen shows its first face,
// pixel for pixel as the software renderer shows that face from a file of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace cube_picture_test {

namespace fs = std::filesystem;

constexpr int kSide = 32;

// Face `face` at (x, y), 0xAARRGGBB, opaque, every face its own.
uint32_t FacePixel(int face, int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8) << 8 |
         static_cast<uint32_t>(face * 40 + 20);
}

std::string Dds(int faces) {
  testsupport::DdsLayout layout;
  layout.four_cc = nullptr;
  layout.width = kSide;
  layout.height = kSide;
  layout.cube = faces == 6;
  std::string data;
  for (int face = 0; face < faces; ++face)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) data += testsupport::Le32(FacePixel(face, x, y));
  return testsupport::BuildDds(layout, data);
}

// Runs the game showing the picture file on the graphics asked for; the 30th frame as RGBA.
std::string ShowPicture(const std::string& dds, const std::string& graphics) {
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), ostel_program::DemoShowingPicture("sky.dds", dds));
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, graphics + " OSTEL_CLOSE_AFTER_FRAMES=40 OSTEL_CAPTURE_FRAMES=30 OSTEL_CAPTURE_DIR=frames");
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt"));
  return ostel_program::RgbaOf(folder.path() / "frames" / "frame-00030.png");
}

// How many pixels of face 0 the screen lacks where the picture stands with its top-left
// corner, or its centre, at (0, 0), the better of the two.
int MissingFacePixels(const std::string& screen) {
  int best = kSide * kSide;
  for (const int offset : {0, -kSide / 2}) {
    int missing = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const int sx = offset + x, sy = offset + y;
        if (sx < 0 || sy < 0) continue;
        const uint32_t p = FacePixel(0, x, y);
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        missing += screen.compare((static_cast<size_t>(sy) * 640 + sx) * 4, 3, rgb, 3) != 0;
      }
    best = std::min(best, missing);
  }
  return best;
}

TEST(CubePicture, OnTheDeviceACubeMapPictureShowsItsFirstFaceAsSoftwareShowsThatFace) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  const std::string device = ShowPicture(Dds(6), "OSTEL_GRAPHICS=d3d11");
  const std::string software = ShowPicture(Dds(1), "");
  ASSERT_EQ(device.size(), 640u * 480u * 4u);
  ASSERT_EQ(software.size(), device.size());
  EXPECT_EQ(MissingFacePixels(software), 0);
  EXPECT_EQ(MissingFacePixels(device), 0);
}

}  // namespace cube_picture_test
