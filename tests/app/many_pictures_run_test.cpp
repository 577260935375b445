// A thousand pictures at once in the built program, on the software renderer and on each device:
// one command each, each from a file of its own of an odd size and a colour of its own, laid out
// on a grid with a gap around each. By frame 30 every picture stands at its place with its size,
// every pixel of it in its colour (opaque and untinted: no blend, so no rounding), and the
// column right of it and the row below it are not its colour.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace many_pictures_run_test {

constexpr int kPictures = 1000;
constexpr int kColumns = 40, kCellWidth = 16, kCellHeight = 19;
constexpr int kCapturedFrame = 30;
constexpr int32_t kNeutral = 100 * 65536 + 100 * 256 + 100;

using Rgb = std::array<int, 3>;

struct Placed {
  int x, y, width, height;
  Rgb rgb;
};

// Picture n (1 to 1,000): its cell of the grid, a size from 3 x 2 to 15 x 18 (odd ones among
// them), and a colour whose red channel never falls below 64.
Placed PictureOf(int n) {
  const int cell = n - 1;
  return {cell % kColumns * kCellWidth, cell / kColumns * kCellHeight, 3 + n % 13, 2 + n % 17,
          {64 + (n * 37) % 192, (n * 91) % 256, (n * 53) % 256}};
}

std::string FileOf(int n) { return "Picture/p" + std::to_string(n) + ".png"; }

std::string Solid(const Placed& p) {
  testsupport::RgbaPixels image;
  image.width = p.width;
  image.height = p.height;
  for (int i = 0; i < p.width * p.height; ++i)
    image.bytes.insert(image.bytes.end(), {static_cast<uint8_t>(p.rgb[0]), static_cast<uint8_t>(p.rgb[1]),
                                           static_cast<uint8_t>(p.rgb[2]), 255});
  return testsupport::BuildRgbaPng(image);
}

testsupport::GameFolderContent Game() {
  testsupport::CommandListBuilder b;
  for (int n = 1; n <= kPictures; ++n) {
    const Placed p = PictureOf(n);
    // Option word, number, frames, cells across and down, cell, opacity, x, y, zoom, angle,
    // text variable, tint, delay.
    b.Command(150, {0, n, 0, 1, 1, 1, 255, p.x, p.y, 100, 0, 0, kNeutral, 0}, {FileOf(n)});
  }
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  for (int n = 1; n <= kPictures; ++n) content.extra_files.push_back({FileOf(n), Solid(PictureOf(n))});
  return content;
}

Rgb PixelAt(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4;
  return {static_cast<uint8_t>(frame[at]), static_cast<uint8_t>(frame[at + 1]), static_cast<uint8_t>(frame[at + 2])};
}

class ManyPicturesRun : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

TEST_P(ManyPicturesRun, AThousandPicturesEachStandAtItsPlaceInItsColour) {
  const std::string graphics = GetParam();
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), Game());
  const ostel_program::ProgramRun run =
      ostel_program::PlayCapturing(folder, graphics, "frames", {kCapturedFrame}, kCapturedFrame + 2);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  const std::string frame = ostel_program::ReadCapturedFrame(folder.path() / "frames", kCapturedFrame);
  ASSERT_EQ(frame.size(), 640u * 480u * 4u);
  int wrong_pictures = 0;
  for (int n = 1; n <= kPictures; ++n) {
    const Placed p = PictureOf(n);
    int wrong = 0;
    for (int y = p.y; y < p.y + p.height; ++y)
      for (int x = p.x; x < p.x + p.width; ++x) wrong += PixelAt(frame, x, y) != p.rgb ? 1 : 0;
    // The gap beside and below the picture is not its colour.
    for (int y = p.y; y < p.y + p.height; ++y) wrong += PixelAt(frame, p.x + p.width, y) == p.rgb ? 1 : 0;
    for (int x = p.x; x < p.x + p.width; ++x) wrong += PixelAt(frame, x, p.y + p.height) == p.rgb ? 1 : 0;
    if (wrong != 0 && ++wrong_pictures <= 5) {
      const Rgb got = PixelAt(frame, p.x, p.y);
      ADD_FAILURE() << "picture " << n << " at " << p.x << "," << p.y << " (" << p.width << " x " << p.height
                    << "): " << wrong << " pixels wrong; top-left " << got[0] << "," << got[1] << "," << got[2]
                    << " not " << p.rgb[0] << "," << p.rgb[1] << "," << p.rgb[2];
    }
  }
  EXPECT_EQ(wrong_pictures, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, ManyPicturesRun, testing::Values("software", "d3d11", "d3d9"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace many_pictures_run_test
