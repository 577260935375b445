// Pictures, divided pictures, empty graphs, masks and shaders made in the
// background: each call returns its handles at once with their load pending
// (the loader's threads start only after the calls, so nothing can have run
// yet); the first use of a handle waits for its load, and a failed load leaves
// no handle. On a device, the device calls of a load made on a loader thread
// come to the main thread, which serves them only while it waits: a use that
// did not wait would find the picture without its pixels.
#include "media/core/async_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/core/handle.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shader_select.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/graphics/graphics_fixture.h"
#include "tests/support/temp_folder.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

class AsyncLoadTest : public GraphicsTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    StartOptions o;
    o.hardware = GetParam();
    Start(o);
    // The library's start opens the file layer before its loader threads exist;
    // so does this test, with one load made at once.
    const std::string png = EncodePng(MakePattern(2, 2));
    ASSERT_GE(MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0), 0);
    ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  }
  void TearDown() override {
    SetAsyncLoadFlag(0);
    StopAsyncLoadThreads();
    TerminateAsyncLoadSystem();
    GraphicsTest::TearDown();
  }
  // Every handle's load queued and none run.
  static void ExpectPending(const std::vector<int>& handles) {
    for (int h : handles) EXPECT_EQ(IsHandleAsyncLoading(h), 1) << h;
  }
};

TEST_P(AsyncLoadTest, PicturesLoadedInTheBackgroundAreFinishedByTheirFirstUse) {
  const Rgba pixels = MakePattern(37, 11);
  const std::string png = EncodePng(pixels);
  const std::string damaged(60, 'x');
  log_folder::LogFolder log;
  SetAsyncLoadFlag(1);
  const int picture = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  const int mirrored = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 1);
  // The load keeps its own copy of the name it logs: the caller's is spoilt before it runs.
  std::string name = "Data/Picture/refused.png";
  const int refused = MakeGraphFromMemoryImage(damaged.data(), damaged.size(), nullptr, 0, 0, 0, name.c_str());
  name.assign(name.size(), '#');
  const int empty = MakeEmptyGraph(5, 3, 0);
  SetAsyncLoadFlag(0);
  ASSERT_GT(picture, 0);
  ASSERT_GT(mirrored, 0);
  ASSERT_GT(refused, 0);
  ASSERT_GT(empty, 0);
  ExpectPending({picture, mirrored, refused, empty});
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);

  for (int y : {0, 10})
    for (int x : {0, 17, 36}) {
      ASSERT_EQ(ReadGraphPixel(picture, x, y), pixels.Argb(x, y)) << x << "," << y;
      ASSERT_EQ(ReadGraphPixel(mirrored, x, y), pixels.Argb(36 - x, y)) << x << "," << y;
    }
  int w = 0, h = 0;
  EXPECT_EQ(GetGraphDimensions(empty, &w, &h), 0);
  EXPECT_EQ(w * 10 + h, 53);
  EXPECT_EQ(IsGraphHandleValid(refused), 0) << "a load that failed leaves no handle";
  EXPECT_NE(log.Read().find("Image File Load Error : Data/Picture/refused.png \r\n"), std::string::npos) << log.Read();
  EXPECT_EQ(GetGraphDimensions(refused, &w, &h), -1);
  EXPECT_EQ(GetGraphHandleCount(), 4);
  if (GetParam()) {
    EXPECT_GT(Calls().loader_calls, 0) << "the device calls came from a loader thread";
  }
}

// The division in the background: the cells come back at once with their load
// pending, and once it has run each shows its block of the picture and the
// whole-image graph is gone; a layout the picture cannot hold takes every cell
// away.
TEST_P(AsyncLoadTest, DividedPicturesLoadedInTheBackgroundAreFinishedByTheirFirstUse) {
  const Rgba pixels = MakePattern(30, 20);
  const std::string png = EncodePng(pixels);
  int32_t cells[5], reversed[6], too_wide[4];
  GraphLoadParams prefix;
  InitGraphLoadParams(&prefix);
  SetAsyncLoadFlag(1);
  ASSERT_EQ(
      MakeGraphsFromMemoryImage(png.data(), png.size(), 5, 3, 2, 10, 10, cells, 0, 0, nullptr, 0),
      0);
  ASSERT_EQ(MakeGraphsFromMemoryImage(png.data(), png.size(), 4, 4, 1, 10, 10, too_wide, 0, 0,
                                      nullptr, 0),
            0);
  SetAsyncLoadFlag(0);
  // The caller's settings with the flag given directly.
  ASSERT_EQ(LoadDivGraphWithParams(&prefix, 0, png.data(), png.size(), 6, 3, 2, 0, 10, 10.0f, 10,
                                   10.0f, reversed, 0, 1, nullptr, 0, 1, 0),
            0);
  ExpectPending(std::vector<int>(cells, cells + 5));
  ExpectPending(std::vector<int>(reversed, reversed + 6));
  ExpectPending(std::vector<int>(too_wide, too_wide + 4));
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);

  for (int i = 0; i < 6; ++i) {
    const int column = i % 3, row = i / 3;
    for (int y : {0, 9})
      for (int x : {0, 9}) {
        if (i < 5) {
          ASSERT_EQ(ReadGraphPixel(cells[i], x, y), pixels.Argb(column * 10 + x, row * 10 + y))
              << i;
        }
        // Mirrored, each row's cells taken from the right.
        ASSERT_EQ(ReadGraphPixel(reversed[i], x, y), pixels.Argb(column * 10 + 9 - x, row * 10 + y))
            << i;
      }
  }
  for (int32_t cell : too_wide) EXPECT_EQ(IsGraphHandleValid(cell), 0);
  EXPECT_EQ(GetGraphHandleCount(), 1 + 5 + 6) << "no whole-image graph is left";
}

INSTANTIATE_TEST_SUITE_P(Paths, AsyncLoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Device" : "Software");
                         });

class AsyncMaskTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Start();
  }
  void TearDown() override {
    SetAsyncLoadFlag(0);
    StopAsyncLoadThreads();
    TerminateAsyncLoadSystem();
    GraphicsTest::TearDown();
  }
};

// Twenty mask files queued before the loader's threads start, then asked their
// size at once in the order they were queued: each answer comes after its load
// (the later loads cannot have run by the time they are asked without a wait).
TEST_F(AsyncMaskTest, AMaskAskedItsSizeAtOnceWaitsForItsLoad) {
  testsupport::TempFolder folder;
  const std::string picture = folder.Write("mask.png", EncodePng(MakePattern(12, 8))).string();
  ASSERT_GT(LoadMaskFromFile(picture.c_str()), 0);
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  SetAsyncLoadFlag(1);
  std::vector<int> masks;
  for (int i = 0; i < 20; ++i) masks.push_back(LoadMaskFromFile(picture.c_str()));
  SetAsyncLoadFlag(0);
  for (int m : masks) ASSERT_EQ(IsHandleAsyncLoading(m), 1);
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  for (int m : masks) {
    int w = 0, h = 0;
    ASSERT_EQ(GetMaskDimensions(&w, &h, m), 0);
    EXPECT_EQ(w * 100 + h, 1208) << m;
  }
}

// A missing mask file loaded in the background and asked its size at once,
// again and again while the loader threads run: the answer is always that there
// is no such mask (the loader thread deletes the handle of the failed load
// while the size is asked).
TEST_F(AsyncMaskTest, AMissingMaskAskedItsSizeAtOnceIsGone) {
  testsupport::TempFolder folder;
  const std::string missing = (folder.path() / "missing.png").string();
  ASSERT_EQ(LoadMaskFromFile(missing.c_str()), -1);
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  SetAsyncLoadFlag(1);
  for (int i = 0; i < 300; ++i) {
    const int mask = LoadMaskFromFile(missing.c_str());
    ASSERT_GT(mask, 0) << i;
    int w = 7, h = 7;
    ASSERT_EQ(GetMaskDimensions(&w, &h, mask), -1) << i;
  }
}

// A pixel shader made in the background on a device: selecting it waits for its
// creation, which the device runs on the main thread while the selection waits.
TEST_F(GraphicsTest, AShaderMadeInTheBackgroundIsFinishedWhenSelected) {
  StartOptions o;
  o.hardware = true;
  Start(o);
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  const char code[] = "pixel shader";
  SetAsyncLoadFlag(1);
  const int shader = CreatePixelShaderFromCode(code, sizeof code);
  SetAsyncLoadFlag(0);
  ASSERT_GT(shader, 0);
  EXPECT_EQ(SelectPixelShaderHandle(shader), 0);
  EXPECT_EQ(Calls().user_shaders, 1) << "made before the selection returned";
  EXPECT_EQ(Calls().loader_calls, 1);
  EXPECT_EQ(IsHandleAsyncLoading(shader), 0);
  EXPECT_EQ(GetDrawSettings().pixel_shader, shader);
  StopAsyncLoadThreads();
  TerminateAsyncLoadSystem();
}

}  // namespace
}  // namespace graphics_test
