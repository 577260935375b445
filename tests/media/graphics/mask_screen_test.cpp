// The mask screen: stamping mask images in each mode, draws that land only where the mask
// lets them through, nested brackets, growth, mask images damaged in every way, and mask files
// loaded in the background.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/graphics/graphics_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace ZiDiv;

// A 12 x 8 mask picture: blue = (x * 20 + y) where x + y is odd, else 0; red always 255.
graphics_test::Rgba MaskPicture() {
  graphics_test::Rgba p;
  p.width = 12;
  p.height = 8;
  p.bytes.resize(12 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      uint8_t* q = &p.bytes[(y * 12 + x) * 4];
      q[0] = 255;
      q[1] = 7;
      q[2] = (x + y) % 2 != 0 ? static_cast<uint8_t>(x * 20 + y) : 0;
      q[3] = 255;
    }
  return p;
}
int MaskByte(int x, int y) { return (x + y) % 2 != 0 ? x * 20 + y : 0; }

class MaskTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Start();
    SetDrawTargetScreen(kDrawScreenBack);
    SetBackgroundColor(0, 0, 0, 255);
    ClearDrawTarget();
    const std::string png = graphics_test::EncodePng(MaskPicture());
    mask_ = LoadMaskFromMemory(png.data(), static_cast<int>(png.size()));
    ASSERT_GT(mask_, 0);
    ASSERT_EQ(MakeMaskScreen(), 0);
  }
  int mask_ = -1;
};

TEST_F(MaskTest, StampingModes) {
  int w = 0, h = 0;
  ASSERT_EQ(GetMaskDimensions(&w, &h, mask_), 0);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 8);
  struct Case {
    int clear, mode;
  };
  for (const Case c : {Case{1, 0}, Case{0, 1}, Case{1, 2}, Case{1, 3}}) {
    SCOPED_TRACE(c.mode);
    ClearMaskScreen(c.clear);
    // Half off the left edge.
    EXPECT_EQ(DrawMaskToMaskScreen(-4, 10, mask_, c.mode), 0);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool in = x < 8 && y >= 10 && y < 18 && c.mode <= 2;
        const int want = in ? MaskByte(x + 4, y - 10) : c.clear != 0 ? 255 : 0;
        ASSERT_EQ(GetMaskScreenByte(x, y), want) << x << "," << y;
      }
  }
  EXPECT_EQ(GetMaskDimensions(&w, &h, 12345), -1);
}

TEST_F(MaskTest, DrawsLandOnlyWhereTheMaskIsZero) {
  ClearMaskScreen(0);
  DrawMaskToMaskScreen(20, 10, mask_, 2);
  const uint32_t c = PackScreenColor(200, 100, 50);
  const uint32_t black = static_cast<uint32_t>(GetDrawScreenPixel(0, 0));
  // Nested brackets: the drawing shows only at the outer end.
  const IntRect whole{0, 0, 64, 48};
  BeginMaskedDraw(&whole);
  EXPECT_EQ(DrawBoxShape(0, 0, 64, 48, c, 1), 0);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(5, 5)), black);
  EndMaskedDraw(&whole);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool masked = x >= 20 && x < 32 && y >= 10 && y < 18 && MaskByte(x - 20, y - 10) != 0;
      ASSERT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(x, y)) & 0xFFFFFF,
                (masked ? black : c) & 0xFFFFFF)
          << x << "," << y;
    }
  // A graph drawn through the mask.
  const int g = MakeScreenGraph(64, 48, 0);
  FillGraphRect(g, 0, 0, 64, 48, 1, 2, 3, 255);
  EXPECT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  EXPECT_EQ(GetDrawScreenPixel(22, 10) & 0xFFFFFF, 0x010203);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(21, 10)), black);
  // Mask use off: everything is drawn.
  EnableMaskScreen(0);
  EXPECT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  EXPECT_EQ(GetDrawScreenPixel(21, 10) & 0xFFFFFF, 0x010203);
  // All protected: nothing changes.
  EnableMaskScreen(1);
  ClearMaskScreen(1);
  EXPECT_EQ(DrawBoxShape(0, 0, 64, 48, c, 1), 0);
  EXPECT_EQ(GetDrawScreenPixel(21, 10) & 0xFFFFFF, 0x010203);
}

// Clearing fills as many rows as the draw target is high: with a target of 11 x 7 only the first
// seven rows of the screen-sized mask change.
TEST_F(MaskTest, ClearingFillsTheRowsOfTheDrawTargetOnly) {
  ClearMaskScreen(0);
  const int small = MakeScreenGraph(11, 7, 0);
  ASSERT_GT(small, 0);
  ASSERT_EQ(SetDrawTargetScreen(small), 0);
  ClearMaskScreen(1);
  for (const int x : {0, 11, 63}) {
    EXPECT_EQ(GetMaskScreenByte(x, 6), 255) << x;
    EXPECT_EQ(GetMaskScreenByte(x, 7), 0) << x;
    EXPECT_EQ(GetMaskScreenByte(x, 47), 0) << x;
  }
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  DeleteHandle(small);
}

// A backup image that cannot be made logs its line (without a line end of its own) and leaves
// the mask screen without a buffer: every mask operation then does nothing, and drawing lands
// everywhere as without a mask.
TEST_F(MaskTest, ABackupImageThatCannotBeMadeLogsAndLeavesDrawingUnmasked) {
  ReleaseMaskScreen();
  std::string text;
  {
    log_folder::LogFolder log;
    FailMaskBackupImageForTest(true);
    EXPECT_EQ(MakeMaskScreen(), 0);
    FailMaskBackupImageForTest(false);
    text = log.Read();
  }
  const std::string line = "マスク用 MEMIMG の作成に失敗しました";
  const size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  const size_t end = at + line.size();
  EXPECT_TRUE(end == text.size() || text[end] != '\r') << text.substr(at);
  EXPECT_EQ(GetMaskScreenByte(0, 0), -1);
  EXPECT_EQ(IsMaskScreenEnabled(), 0);
  ClearMaskScreen(1);
  const uint32_t c = PackScreenColor(200, 100, 50);
  EXPECT_EQ(DrawBoxShape(0, 0, 64, 48, c, 1), 0);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 47}, std::pair{21, 10}})
    EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(x, y)) & 0xFFFFFF, c & 0xFFFFFF) << x << "," << y;
}

TEST_F(MaskTest, TheBufferGrowsAndNoAccessLeavesIt) {
  ClearMaskScreen(0);
  DrawMaskToMaskScreen(0, 0, mask_, 2);
  // A taller target grows the buffer and keeps its bytes.
  const int tall = MakeScreenGraph(80, 100, 0);
  ASSERT_EQ(SetDrawTargetScreen(tall), 0);
  EXPECT_EQ(IsMaskScreenEnabled(), 1);
  EXPECT_EQ(GetMaskScreenByte(1, 0), MaskByte(1, 0));
  EXPECT_EQ(GetMaskScreenByte(79, 99), 0);
  ClearMaskScreen(1);
  EXPECT_EQ(GetMaskScreenByte(79, 99), 255);
  // A fresh mask screen at the screen's size while the target is taller: clearing, stamping
  // and drawing stay inside the 64 x 48 buffer.
  ReleaseMaskScreen();
  ASSERT_EQ(MakeMaskScreen(), 0);
  EXPECT_EQ(GetMaskScreenByte(0, 48), -1);
  ClearMaskScreen(1);
  DrawMaskToMaskScreen(60, 45, mask_, 1);
  ClearMaskScreen(0);
  EXPECT_EQ(DrawBoxShape(0, 0, 80, 100, 0xFFFFFF, 1), 0);
  EXPECT_EQ(DrawMaskToMaskScreen(2147483600, 2147483600, mask_, 2), 0);
  EXPECT_EQ(ReleaseMaskHandle(mask_), 0);
  EXPECT_EQ(DrawMaskToMaskScreen(0, 0, mask_, 2), 0);
}

// A mask picture of another layout is first copied into 24-bit RGB, and each pixel's blue there
// is its mask byte: a 5-bit blue is widened by a plain shift (31 becomes 248, not 255), and red
// and green count for nothing.
TEST_F(MaskTest, AMaskPictureOfSixteenBitsGivesTheBlueOfItsRgbCopy) {
  testsupport::BmpLayout layout;
  layout.width = 5;
  layout.height = 1;
  layout.bit_count = 16;
  layout.compression = 3;
  layout.masks[0] = 0xF800;
  layout.masks[1] = 0x07E0;
  layout.masks[2] = 0x001F;
  const uint16_t pixels[5] = {0xF800, 0x0001, 0x07F0, 0xFFFF, 0x001F};
  std::string data;
  for (const uint16_t p : pixels) data += {static_cast<char>(p & 0xFF), static_cast<char>(p >> 8)};
  data += std::string(2, '\0');  // the row padded to four bytes
  const std::string bmp = testsupport::BuildBmpFile(layout, "", data);
  const int mask = LoadMaskFromMemory(bmp.data(), static_cast<int>(bmp.size()));
  ASSERT_GT(mask, 0);
  ClearMaskScreen(1);
  ASSERT_EQ(DrawMaskToMaskScreen(3, 2, mask, 2), 0);
  const int blue_shifted[5] = {0, 1 << 3, 16 << 3, 31 << 3, 31 << 3};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(GetMaskScreenByte(3 + x, 2), blue_shifted[x]) << x;
  ReleaseMaskHandle(mask);
}

TEST_F(MaskTest, DamagedMaskImagesAreRefused) {
  const std::string png = graphics_test::EncodePng(MaskPicture());
  std::vector<std::string> bad = {std::string(), std::string("\x89PNG\r\n\x1a\n", 8),
                                  png.substr(0, png.size() / 2), png.substr(0, 33)};
  std::string flipped = png;
  for (size_t i = 40; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  bad.push_back(flipped);
  std::string huge = png;
  huge[16] = 0x7F;  // width far beyond anything that can be held
  bad.push_back(huge);
  bad.push_back(std::string(4000, 'B'));
  for (const std::string& b : bad) {
    const int m = LoadMaskFromMemory(b.data(), static_cast<int>(b.size()));
    if (m > 0) {
      // What decodes must come out whole and in bounds.
      int w = 0, h = 0;
      ASSERT_EQ(GetMaskDimensions(&w, &h, m), 0);
      DrawMaskToMaskScreen(-w / 2, -h / 2, m, 2);
      ReleaseMaskHandle(m);
    }
  }
  EXPECT_EQ(LoadMaskFromMemory(nullptr, 10), -1);
  EXPECT_EQ(LoadMaskFromFile("no such mask.png"), -1);
}

// With the asynchronous-load switch on, a mask file is read on a loader thread: the handle comes
// back at once with its load pending (the loader's threads are started only after the calls, so
// nothing can have run yet), then holds the picture's blue channel; a file that does not decode
// leaves no handle once its load has run.
TEST_F(MaskTest, AMaskFileLoadedInTheBackgroundIsPendingThenStampsOrIsGone) {
  testsupport::TempFolder folder;
  const std::string picture = folder.Write("mask.png", graphics_test::EncodePng(MaskPicture())).string();
  const std::string damaged = folder.Write("damaged.png", std::string(40, 'x')).string();
  // The library's start opens the file layer before its loader threads exist; so does this test.
  const int synchronous = LoadMaskFromFile(picture.c_str());
  ASSERT_GT(synchronous, 0);
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  SetAsyncLoadFlag(1);
  const int loaded = LoadMaskFromFile(picture.c_str());
  const int failing = LoadMaskFromFile(damaged.c_str());
  SetAsyncLoadFlag(0);
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failing, 0);
  EXPECT_EQ(IsHandleAsyncLoading(loaded), 1);
  EXPECT_EQ(IsHandleAsyncLoading(failing), 1);
  EXPECT_EQ(CreateAsyncLoadThreads(2), 0);
  // (A failed load's handle may be gone before its wait starts.)
  WaitHandleAsyncLoad(loaded);
  WaitHandleAsyncLoad(failing);
  StopAsyncLoadThreads();
  TerminateAsyncLoadSystem();
  EXPECT_EQ(IsHandleAsyncLoading(loaded), 0);
  EXPECT_EQ(IsHandleAsyncLoading(failing), -1);
  int w = 0, h = 0;
  EXPECT_EQ(GetMaskDimensions(&w, &h, failing), -1);
  ASSERT_EQ(GetMaskDimensions(&w, &h, loaded), 0);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 8);
  ClearMaskScreen(1);
  ASSERT_EQ(DrawMaskToMaskScreen(3, 5, loaded, 2), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(GetMaskScreenByte(3 + x, 5 + y), MaskByte(x, y)) << x << "," << y;
  ReleaseMaskHandle(loaded);
  ReleaseMaskHandle(synchronous);
}

}  // namespace
