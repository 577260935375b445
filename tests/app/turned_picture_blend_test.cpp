// Pictures turned and zoomed in a blend, played by the built program on every path: such a
// picture is drawn on four corners as two triangles, which share the diagonal; every pixel of
// the picture, the diagonal's included, comes out as the picture's colour blended once.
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

namespace turned_picture_blend_test {

constexpr int kCapturedFrame = 20;
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int32_t kNeutralTint = 100 * 65536 + 100 * 256 + 100;

std::string Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  testsupport::RgbaPixels p{width, height, {}};
  for (int i = 0; i < width * height; ++i) p.bytes.insert(p.bytes.end(), {r, g, b, 255});
  return testsupport::BuildRgbaPng(p);
}

// The show-picture arguments: blend index (0 normal, 2 subtract), opacity, position, zoom and
// angle in tenths of a degree.
std::vector<int32_t> ShowTurned(int32_t number, int32_t blend, int32_t opacity, int32_t x, int32_t y, int32_t zoom,
                                int32_t angle) {
  return {blend << 8, number, 0, 1, 1, 1, opacity, x, y, zoom, angle, 0, kNeutralTint, 0};
}

uint32_t PixelAt(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)) * 4;
  return static_cast<uint32_t>(static_cast<uint8_t>(frame[at])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(frame[at + 1])) << 8 | static_cast<uint8_t>(frame[at + 2]);
}

// Over a white picture that covers the screen: a 13 x 9 picture of (80, 40, 20) subtracted,
// turned 45 degrees at zoom 150, in the left half; the same picture at opacity 128 in the normal
// blend, turned 113 degrees at zoom 230, in the right half. In each half every pixel is white or
// the one colour the picture blends to once: subtracted, (175, 215, 235).
TEST(TurnedPictureBlend, EveryPixelOfATurnedZoomedBlendedPictureIsBlendedOnceOnEveryPath) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::CommandListBuilder b;
  b.Command(150, ShowTurned(1, 0, 255, 0, 0, 100, 0), {"Picture/white.png"});
  b.Command(150, ShowTurned(2, 2, 255, 150, 230, 150, 450), {"Picture/brown.png"});
  b.Command(150, ShowTurned(3, 0, 128, 470, 230, 230, 1130), {"Picture/brown.png"});
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.extra_files.emplace_back("Picture/white.png", Solid(kScreenWidth, kScreenHeight, 255, 255, 255));
  content.extra_files.emplace_back("Picture/brown.png", Solid(13, 9, 80, 40, 20));
  testsupport::WriteGameFolder(folder.path(), content);
  for (const char* path : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(path);
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(ostel_program::PlayToScreenCapture(folder, path, path, kCapturedFrame, &frame));
    struct Half {
      const char* name;
      int from, to;
      uint32_t once;  // 0: whatever the first blended pixel shows
    };
    for (const Half& half :
         {Half{"subtracted", 0, kScreenWidth / 2, 0xAFD7EB}, Half{"half opacity", kScreenWidth / 2, kScreenWidth, 0}}) {
      SCOPED_TRACE(half.name);
      uint32_t once = half.once;
      int blended = 0, wrong = 0;
      for (int y = 0; y < kScreenHeight; ++y)
        for (int x = half.from; x < half.to; ++x) {
          const uint32_t p = PixelAt(frame, x, y);
          if (p == 0xFFFFFF) continue;
          ++blended;
          if (once == 0) once = p;
          if (p != once && ++wrong <= 4)
            ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << p << " is neither white nor " << once;
        }
      EXPECT_EQ(wrong, 0);
      // The pictures cover some 13 x 9 x zoom squared pixels: 263 and 619.
      EXPECT_GT(blended, half.once != 0 ? 200 : 500);
    }
  }
}

}  // namespace turned_picture_blend_test
