// A picture shown at a given size from an image of three by three cells is a frame: the corner
// cells at their own size in the corners, the edge cells over the spaces between them and the
// middle cell over the rest, stretched or (with the tiled-edges switch) repeated. Played by the
// built program on the software renderer and on each device (Direct3D 11, and the older
// Direct3D 9): every pixel of each frame is the colour of the cell its part shows, with nothing
// of a neighbouring cell along the joins, and the screen around each frame is untouched. And
// gradients two thousand million pixels wide and high, which cost no more than the screen they
// cover.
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

namespace sized_picture_paths_test {

constexpr int kCapturedFrame = 10;
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kCellWidth = 5, kCellHeight = 3;  // cells of a 15 x 9 image

// Cell k (0 to 8, row by row) is one colour of its own.
uint32_t CellColour(int k) {
  return static_cast<uint32_t>((k * 28 + 10) << 16 | (255 - k * 28) << 8 | ((k * 97) & 255));
}

std::string FramePng() {
  testsupport::RgbaPixels p{3 * kCellWidth, 3 * kCellHeight, {}};
  for (int y = 0; y < 3 * kCellHeight; ++y)
    for (int x = 0; x < 3 * kCellWidth; ++x) {
      const uint32_t c = CellColour(y / kCellHeight * 3 + x / kCellWidth);
      p.bytes.insert(p.bytes.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c), 255});
    }
  return testsupport::BuildRgbaPng(p);
}

// One frame picture: its place and size (odd ones; the last leaves edges 2 wide and 1 high
// between its corners) and whether its edges and middle are repeated.
struct Frame {
  int x, y, width, height;
  bool tiled;
};
constexpr Frame kFrames[] = {{101, 51, 47, 29, false}, {301, 51, 47, 29, true}, {101, 151, 12, 7, false},
                             {301, 151, 12, 7, true}};

// The cell a pixel of the frame shows: the corners' columns and rows are the cell's own size.
int CellAt(const Frame& f, int x, int y) {
  const int column = x < f.x + kCellWidth ? 0 : x >= f.x + f.width - kCellWidth ? 2 : 1;
  const int row = y < f.y + kCellHeight ? 0 : y >= f.y + f.height - kCellHeight ? 2 : 1;
  return row * 3 + column;
}

// Plays `content` on the graphics path `path` and reads its screen at frame kCapturedFrame
// into *frame (red, green, blue and alpha bytes).
void PlayAndCapture(const testsupport::GameFolderContent& content, const char* path, std::string* frame) {
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), content);
  ostel_program::PlayToScreenCapture(folder, path, "frames", kCapturedFrame, frame);
}

// The pixel (x, y) of a captured screen as 0xRRGGBB.
uint32_t PixelAt(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)) * 4;
  return static_cast<uint32_t>(static_cast<uint8_t>(frame[at])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(frame[at + 1])) << 8 | static_cast<uint8_t>(frame[at + 2]);
}

TEST(SizedPicturePaths, EveryPixelOfAFrameIsItsPartsCellOnEveryPath) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  // Worked by hand: the 47-wide frame at 101 has its left corner on 101..105, its top edge on
  // 106..142 and its right corner on 143..147.
  EXPECT_EQ(CellAt(kFrames[0], 105, 51), 0);
  EXPECT_EQ(CellAt(kFrames[0], 106, 51), 1);
  EXPECT_EQ(CellAt(kFrames[0], 143, 79), 8);
  EXPECT_EQ(CellAt(kFrames[2], 107, 154), 4);
  testsupport::CommandListBuilder b;
  const int32_t neutral = 100 * 65536 + 100 * 256 + 100;
  int32_t number = 1;
  for (const Frame& f : kFrames) {
    // Show from a file at a given size (source 3); bit 27 repeats the edges. Then: number, frames,
    // width, height, cell, opacity, x, y, zoom, angle, text variable, tint, delay.
    b.Command(150, {(f.tiled ? 0x08000000 : 0) | 0x30, number++, 0, f.width, f.height, 0, 255, f.x, f.y, 100, 0, 0,
                    neutral, 0},
              {"Picture/frame.png"});
  }
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.extra_files.emplace_back("Picture/frame.png", FramePng());
  for (const char* path : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(path);
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(PlayAndCapture(content, path, &frame));
    const auto pixel = [&frame](int x, int y) { return PixelAt(frame, x, y); };
    int wrong = 0;
    for (const Frame& f : kFrames) {
      // The frame and a border of 2 pixels round it, which stays black.
      for (int y = f.y - 2; y < f.y + f.height + 2; ++y)
        for (int x = f.x - 2; x < f.x + f.width + 2; ++x) {
          const bool inside = x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height;
          const uint32_t want = inside ? CellColour(CellAt(f, x, y)) : 0;
          if (pixel(x, y) != want && ++wrong <= 8)
            ADD_FAILURE() << "frame at " << f.x << "," << f.y << (f.tiled ? " tiled" : " stretched") << ": pixel " << x
                          << "," << y << " is " << std::hex << pixel(x, y) << " not " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A horizontal gradient "<GRADX-900-009>" (red 9 x 29 = 261, so 255, to blue 255) 2,000,000,001
// pixels wide from x -1,000,000,000, 21 high at y 100; over it a vertical one "<GRADY-099-990>"
// ((0, 255, 255) to (255, 255, 0)) as high from y -1,000,000,000, 41 wide at x 300. The sizes and
// places come from variables. Step i of n is start - trunc(i x (start - end) / n), one pixel
// each: the screen's first pixel is step 1,000,000,000, where 255 x 10^9 / 2,000,000,001 =
// 127.49..., its last step 1,000,000,639 (or 479), where it is 127.50...: the whole screen shows
// (128, 0, 127) and (127, 255, 128). The run plays its frames: the steps off the screen cost
// nothing.
TEST(SizedPicturePaths, GradientsFarLargerThanTheScreenShowTheirStepsColoursOnEveryPath) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  const auto step = [](int64_t start, int64_t end, int64_t i) { return start - i * (start - end) / 2000000001; };
  EXPECT_EQ(step(255, 0, 1000000000), 128);
  EXPECT_EQ(step(0, 255, 1000000639), 127);
  EXPECT_EQ(step(255, 0, 1000000479), 128);
  constexpr int32_t kSize = 2000001, kFar = 2000002;  // variables, as numbers of a million and more are
  testsupport::CommandListBuilder b;
  b.Set(kSize, 2000000001);
  b.Set(kFar, -1000000000);
  const int32_t neutral = 100 * 65536 + 100 * 256 + 100;
  b.Command(150, {0x30, 1, 0, kSize, 21, 0, 255, kFar, 100, 100, 0, 0, neutral, 0}, {"<GRADX-900-009>"});
  b.Command(150, {0x30, 2, 0, 41, kSize, 0, 255, 300, kFar, 100, 0, 0, neutral, 0}, {"<GRADY-099-990>"});
  b.EndlessLoop().Wait(60).EndLoop();
  const testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  for (const char* path : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(path);
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(PlayAndCapture(content, path, &frame));
    int wrong = 0;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        const uint32_t got = PixelAt(frame, x, y);
        const uint32_t want = x >= 300 && x < 341 ? 0x7FFF80u : y >= 100 && y < 121 ? 0x80007Fu : 0u;
        if (got != want && ++wrong <= 8)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace sized_picture_paths_test
