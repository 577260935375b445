// The built program showing a PNG picture one of whose rows has a filter type the format does
// not define: the player's own PNG decoder skips that row (libpng alone would refuse the file),
// so the picture loads and shows its other rows, on the software path and on the device.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace png_rows_run_test {

using ostel_program::FindProgram;
using ostel_program::ProgramRun;

constexpr int64_t kCapturedFrame = 20;
constexpr int kWidth = 5;

// A 5 x 3 RGB picture: a red row, a row of filter type 7, and a blue row filtered "up" (over the
// skipped row, which counts as 0).
std::string PictureWithAnUnknownFilterRow() {
  std::string rows;
  rows += '\0';
  for (int x = 0; x < kWidth; ++x) rows += std::string("\xFF\x00\x00", 3);
  rows += '\x07';
  for (int x = 0; x < kWidth; ++x) rows += std::string("\x11\x22\x33", 3);
  rows += '\x02';
  for (int x = 0; x < kWidth; ++x) rows += std::string("\x00\x00\xFF", 3);
  return testsupport::BuildPng(kWidth, 3, 8, 2, rows);
}

bool Near(const std::string& frame, size_t pixel, int r, int g, int b) {
  auto close = [](uint8_t v, int want) { return v + 2 >= want && v <= want + 2; };
  return close(static_cast<uint8_t>(frame[pixel * 4]), r) && close(static_cast<uint8_t>(frame[pixel * 4 + 1]), g) &&
         close(static_cast<uint8_t>(frame[pixel * 4 + 2]), b);
}

TEST(PngPictureRun, APictureWithARowOfAnUnknownFilterShowsItsOtherRows) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::CommandListBuilder b;
  b.Command(150, {0x0, 1, 0, 1, 1, 1, 255, 321, 241, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0}, {"Picture/rows.png"});
  b.Wait(600);
  testsupport::GameFolderContent content;
  testsupport::PlaceOneEventMap(content, b.Build());
  content.extra_files.emplace_back("Picture/rows.png", PictureWithAnUnknownFilterRow());
  for (const char* graphics : {"software", "d3d11"}) {
    SCOPED_TRACE(graphics);
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    const ProgramRun run = ostel_program::PlayCapturing(folder, graphics, "frames", {kCapturedFrame}, kCapturedFrame + 2);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string log = folder.Read("Log.txt");
    EXPECT_EQ(log.find("Image File Load Error"), std::string::npos) << log;
    EXPECT_EQ(log.find("libpng error"), std::string::npos) << log;
    const std::string frame = ostel_program::ReadCapturedFrame(folder.path() / "frames", kCapturedFrame);
    ASSERT_EQ(frame.size(), 640u * 480u * 4u);
    // The picture's top left pixel: the first red one, row by row.
    size_t first = frame.size();
    for (size_t p = 0; p < 640u * 480u; ++p) {
      if (Near(frame, p, 255, 0, 0)) {
        first = p;
        break;
      }
    }
    ASSERT_LT(first, frame.size()) << "no red row on the screen";
    ASSERT_LT(first % 640 + kWidth, 640u);
    for (size_t x = 0; x < kWidth; ++x) {
      EXPECT_TRUE(Near(frame, first + x, 255, 0, 0)) << "red row, pixel " << x;
      EXPECT_TRUE(Near(frame, first + 640 + x, 0, 0, 0)) << "skipped row, pixel " << x;
      EXPECT_TRUE(Near(frame, first + 2 * 640 + x, 0, 0, 255)) << "blue row, pixel " << x;
    }
  }
}

}  // namespace png_rows_run_test
