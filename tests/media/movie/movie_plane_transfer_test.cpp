// Frame planes into plane graphs on the software renderer: one channel for Y, two for the
// interleaved chroma (U first), each byte where the plane has it; a graph that is there takes each
// new frame's plane, and a graph that goes is made again and filled on the next transfer.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "media/core/handle.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"
#include "media/image/color_pack.h"
#include "media/movie/movie_frame.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "tests/support/mem_img_pixels.h"

namespace {

class MoviePlaneTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    ZiDiv::SetScreenMode(64, 48, 32, 60);
    ZiDiv::StartSoftImageManager();
    ASSERT_EQ(ZiDiv::StartGraphicsSystem(), 0);
  }
  void TearDown() override {
    ZiDiv::EndGraphicsSystem();
    ZiDiv::EndSoftImageManager();
    ZiDiv::ResetGraphicsSystemStateForTest();
  }
  // Channel `channel` of the graph's pixel (x, y) (the first channel is red, the second green),
  // as its memory image holds it in its own format.
  static int Channel(int graph, int x, int y, int channel) {
    ZiDiv::GraphHandleData* g = ZiDiv::GetGraphData(graph);
    if (g == nullptr || g->mem_img.pixels == nullptr) return -1;
    const testsupport::MemImgChannels c = testsupport::ReadMemImgChannels(g->mem_img, x, y);
    return channel == 0 ? c.red : c.green;
  }
};

TEST_F(MoviePlaneTransfer, PlanesFillTheirGraphsAndALostGraphIsMadeAgain) {
  // Even and odd sizes; the Y graph of an odd size covers whole chroma blocks, its last column
  // and row repeating the plane's.
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{6, 4}, Case{5, 3}, Case{17, 9}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const int cw = (c.w + 1) / 2, ch = (c.h + 1) / 2;
    const int y_pitch = c.w + 3, uv_pitch = 2 * cw + 5;
    std::vector<uint8_t> y(static_cast<size_t>(y_pitch) * c.h, 0xEE), uv(static_cast<size_t>(uv_pitch) * ch, 0xEE);
    for (int r = 0; r < c.h; ++r)
      for (int x = 0; x < c.w; ++x) y[r * y_pitch + x] = static_cast<uint8_t>(r * 31 + x * 7 + 1);
    for (int r = 0; r < ch; ++r)
      for (int x = 0; x < 2 * cw; ++x) uv[r * uv_pitch + x] = static_cast<uint8_t>(r * 29 + x * 11 + 3);
    int32_t y_graph = -1, uv_graph = -1;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_EQ(ZiDiv::TransferMoviePlanes(y.data(), c.w, c.h, y_pitch, uv.data(), cw, ch, uv_pitch, &y_graph,
                                           &uv_graph, 0),
                0);
      ASSERT_GE(y_graph, 0);
      ASSERT_GE(uv_graph, 0);
      // A graph that is there is filled again, not made anew.
      const int32_t y_made = y_graph, uv_made = uv_graph;
      ASSERT_EQ(ZiDiv::TransferMoviePlanes(y.data(), c.w, c.h, y_pitch, uv.data(), cw, ch, uv_pitch, &y_graph,
                                           &uv_graph, 0),
                0);
      EXPECT_EQ(y_graph, y_made);
      EXPECT_EQ(uv_graph, uv_made);
      const int gw = c.w + c.w % 2, gh = c.h + c.h % 2;
      EXPECT_EQ(ZiDiv::GetGraphData(y_graph)->width, gw);
      EXPECT_EQ(ZiDiv::GetGraphData(y_graph)->height, gh);
      EXPECT_EQ(ZiDiv::GetGraphData(uv_graph)->width, cw);
      EXPECT_EQ(ZiDiv::GetGraphData(uv_graph)->height, ch);
      for (int r = 0; r < gh; ++r)
        for (int x = 0; x < gw; ++x)
          ASSERT_EQ(Channel(y_graph, x, r, 0), y[(r < c.h ? r : c.h - 1) * y_pitch + (x < c.w ? x : c.w - 1)]) << x << "," << r;
      for (int r = 0; r < ch; ++r)
        for (int x = 0; x < 2 * cw; ++x) ASSERT_EQ(Channel(uv_graph, x / 2, r, x % 2), uv[r * uv_pitch + x]) << x << "," << r;
      // The Y graph goes (as with its device): its field turns -1, and the next transfer makes it
      // again.
      ZiDiv::DeleteHandle(y_graph);
      EXPECT_EQ(y_graph, -1);
      for (int r = 0; r < c.h; ++r)
        for (int x = 0; x < c.w; ++x) y[r * y_pitch + x] = static_cast<uint8_t>(y[r * y_pitch + x] + 50);
      // The UV graph stays: the next frame's chroma goes into it all the same.
      for (int r = 0; r < ch; ++r)
        for (int x = 0; x < 2 * cw; ++x) uv[r * uv_pitch + x] = static_cast<uint8_t>(uv[r * uv_pitch + x] + 40);
    }
    ZiDiv::DeleteHandle(uv_graph);
    EXPECT_EQ(uv_graph, -1);
  }
}

// While the window is inactive a transfer on the main thread waits for it (the wait asks the
// graphics' busy flag last, which answers busy here so that nothing waits); inside a background
// load, on a loader thread, the transfer makes and fills its graphs without that wait, which
// would pump window messages off the main thread.
TEST_F(MoviePlaneTransfer, ATransferInsideABackgroundLoadDoesNotWaitWhileTheWindowIsInactive) {
  static int asked = 0;
  ZiDiv::WindowSystemState& window = ZiDiv::GetWindowSystemState();
  const ZiDiv::WindowSystemState kept = window;
  window.main_window = 1;
  window.active = 0;
  ZiDiv::GetGraphicsModule().is_device_busy = [] { return ++asked, 1; };
  const int w = 5, h = 3, cw = 3, ch = 2;
  std::vector<uint8_t> y(static_cast<size_t>(w) * h, 77), uv(static_cast<size_t>(2 * cw) * ch, 128);
  int32_t y_graph = -1, uv_graph = -1;
  asked = 0;
  int loaded = -2;
  std::thread loader([&] {
    loaded = ZiDiv::TransferMoviePlanes(y.data(), w, h, w, uv.data(), cw, ch, 2 * cw, &y_graph, &uv_graph, 1);
  });
  loader.join();
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(asked, 0);
  ASSERT_GE(y_graph, 0);
  ASSERT_GE(uv_graph, 0);
  EXPECT_EQ(Channel(y_graph, 4, 2, 0), 77);
  EXPECT_EQ(Channel(uv_graph, 2, 1, 1), 128);
  // The same transfer outside a load, with both graphs to make again, waits before each.
  ZiDiv::DeleteHandle(y_graph);
  ZiDiv::DeleteHandle(uv_graph);
  asked = 0;
  EXPECT_EQ(ZiDiv::TransferMoviePlanes(y.data(), w, h, w, uv.data(), cw, ch, 2 * cw, &y_graph, &uv_graph, 0), 0);
  EXPECT_EQ(asked, 2);
  ZiDiv::GetGraphicsModule().is_device_busy = nullptr;
  window = kept;
  ZiDiv::DeleteHandle(y_graph);
  ZiDiv::DeleteHandle(uv_graph);
}

}  // namespace
