// Kinds of graph draw targets on the Direct3D 11 device over Mesa's software rasteriser: a graph
// with a depth buffer of its own (kept across target changes, cleared with the target), drawing
// into a chosen mip level, and a multisampled graph resolved as drawing leaves it and as it is
// read back. The software renderer has no depth buffer, mip levels or multisampling, so each is
// checked against a plain model of what the draws must leave.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/graph_target_checks.h"

namespace d3d11_test {
namespace graph_target_kinds {

using namespace ZiDiv;
using namespace platform::d3d11;

constexpr int kScreen = 64;

const D3D11TextureObjects* Piece(int graph) {
  return static_cast<const D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
}

using testsupport::DepthQuad;
using testsupport::ReadDrawTarget;

class GraphTargetKindsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(kScreen, kScreen);
    ASSERT_EQ(Start(kScreen, kScreen), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  }
  // 2D draws test depth against the bound depth buffer (less) and write it.
  static void Use2DDepth(bool on) { testsupport::Use2DDepth(on, D3D11_COMPARISON_LESS); }
};

// A graph target smaller than the screen draws with a depth buffer of its own: a far quad
// drawn after a near one stays behind it, the depth it leaves is still there after drawing on
// the screen (with the screen's depth buffer) in between, and clearing the target clears it.
TEST_F(GraphTargetKindsTest, AGraphTargetKeepsItsOwnDepthBuffer) {
  const int graph = MakeScreenGraph(40, 30, 0);
  ASSERT_GT(graph, 0);
  const D3D11TextureObjects* piece = Piece(graph);
  ASSERT_NE(piece->depth_texture, nullptr);
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  EXPECT_EQ(GetD3D11StateCache().depth_view, D3D11PieceDepthView(piece, 0));
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawTarget();
  Use2DDepth(true);
  DepthQuad(0, 0, 20, 30, 0.3f, 255, 0, 0);   // near, left half
  DepthQuad(10, 0, 40, 30, 0.7f, 0, 0, 255);  // far, overlapping it
  // The screen, with its own depth buffer, drawn over at the nearest depth.
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  EXPECT_EQ(GetD3D11StateCache().depth_view, GetD3D11ScreenResources().depth_view);
  DepthQuad(0, 0, kScreen, kScreen, 0.1f, 255, 255, 255);
  // Back on the graph, a green quad between the two: behind the red, in front of the blue.
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  DepthQuad(0, 0, 40, 15, 0.5f, 0, 255, 0);
  std::vector<uint32_t> p = ReadDrawTarget(40, 30);
  ASSERT_EQ(p.size(), 1200u);
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  const Probe probes[] = {
      {5, 5, 0xFF0000},  {15, 5, 0xFF0000},  {25, 5, 0x00FF00}, {35, 10, 0x00FF00},
      {15, 20, 0xFF0000}, {25, 20, 0x0000FF}, {39, 29, 0x0000FF}, {0, 29, 0xFF0000},
  };
  for (const Probe& probe : probes)
    EXPECT_EQ(p[static_cast<size_t>(probe.y) * 40 + probe.x] & 0xFFFFFF, probe.colour) << probe.x << "," << probe.y;
  // A clear takes the depth back to the far end: the farthest quad now covers everything.
  ClearDrawTarget();
  DepthQuad(0, 0, 40, 30, 0.9f, 0, 255, 255);
  p = ReadDrawTarget(40, 30);
  ASSERT_EQ(p.size(), 1200u);
  EXPECT_EQ(std::count_if(p.begin(), p.end(), [](uint32_t c) { return (c & 0xFFFFFF) != 0x00FFFF; }), 0);
  Use2DDepth(false);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// A graph made without a depth buffer draws with none when it is smaller than the screen.
TEST_F(GraphTargetKindsTest, AGraphWithoutADepthBufferDrawsWithoutOne) {
  GraphCreateSettings settings = testsupport::DrawableGraphSettings();
  settings.depth_buffer = 0;
  const int graph = MakeGraphFromSettings(&settings, 40, 30, 0, 0, 0);
  ASSERT_GT(graph, 0);
  EXPECT_EQ(Piece(graph)->depth_texture, nullptr);
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  EXPECT_EQ(GetD3D11StateCache().depth_view, nullptr);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// Drawing into mip level 2 of a 64 x 64 graph: the draw area is the level's 16 x 16, the level
// reads back through the lock with what was drawn, the level's depth view is bound, and the
// top level is left as it was.
TEST_F(GraphTargetKindsTest, DrawingIntoAMipLevelLeavesTheOtherLevels) {
  GraphCreateSettings settings = testsupport::DrawableGraphSettings();
  settings.drawable_mip_levels = 3;
  const int graph = MakeGraphFromSettings(&settings, 64, 64, 0, 0, 0);
  ASSERT_GT(graph, 0);
  const D3D11TextureObjects* piece = Piece(graph);
  ASSERT_EQ(piece->level_count, 3);
  ASSERT_EQ(SetRenderTargetSlot(0, graph, 0, 2), 0);
  EXPECT_EQ(GetD3D11StateCache().targets[0].view, D3D11PieceTargetView(piece, 0, 2));
  EXPECT_EQ(GetD3D11StateCache().depth_view, D3D11PieceDepthView(piece, 2));
  IntRect area{};
  GetDrawAreaRect(&area);
  EXPECT_EQ(area.right, 16);
  EXPECT_EQ(area.bottom, 16);
  DrawFilledBoxShape(4, 2, 12, 6, PackScreenColor(250, 120, 10));
  const std::vector<uint32_t> level = ReadDrawTarget(16, 16);
  ASSERT_EQ(level.size(), 256u);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
      EXPECT_EQ(level[static_cast<size_t>(y) * 16 + x] & 0xFFFFFF, inside ? 0xFA780Au : 0u) << x << "," << y;
    }
  // The whole level is its size, no more.
  const IntRect past{0, 0, 17, 16};
  BASEIMAGE view{};
  EXPECT_EQ(LockDrawTargetImage(&past, &view), -1);
  // The top level stays all zero.
  ASSERT_EQ(SetRenderTargetSlot(0, graph, 0, 0), 0);
  const std::vector<uint32_t> top = ReadDrawTarget(64, 64);
  ASSERT_EQ(top.size(), 4096u);
  EXPECT_EQ(std::count(top.begin(), top.end(), 0u), 4096);
  // A level or surface the graph does not have is refused.
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 0, 3), -1);
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 1, 0), -1);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// A 4-sample graph, with a depth buffer sampled alike, resolves to an anti-aliased picture of a
// plain graph's triangle as drawing leaves it and as it is read back.
TEST_F(GraphTargetKindsTest, AMultisampledGraphResolvesToAnAntialiasedPicture) {
  testsupport::ExpectMultisampledGraphResolves(48, 40, [](int sampled) {
    const D3D11TextureObjects* piece = Piece(sampled);
    ASSERT_NE(piece->multisample_texture, nullptr) << "the device offers no 4 samples";
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Api_Texture2DGetDesc(piece->multisample_texture, &desc);
    EXPECT_GE(desc.sample_desc.count, 2u);
    EXPECT_EQ(IsGraphRenderTargetSeparate(sampled), 1);
    // Its depth buffer is sampled alike, so that the two can be bound together.
    ASSERT_NE(piece->depth_texture, nullptr);
    D3D11Api_Texture2DGetDesc(piece->depth_texture, &desc);
    EXPECT_GE(desc.sample_desc.count, 2u);
  });
}

// Drawing into a multisampled graph through the mask screen starts from what was drawn into the
// graph before: a half-transparent red box over a white fill shows (255, 127, 127), as 255 x
// 128 / 255 + 255 x 127 / 255 is 255 and 255 x 127 / 255 is 127.
TEST_F(GraphTargetKindsTest, AMaskedDrawIntoAMultisampledGraphBlendsWithWhatItHolds) {
  GraphCreateSettings settings = testsupport::DrawableGraphSettings();
  settings.multisample_count = 4;
  const int graph = MakeGraphFromSettings(&settings, 21, 13, 0, 0, 0);
  ASSERT_GT(graph, 0);
  ASSERT_NE(Piece(graph)->multisample_texture, nullptr) << "the device offers no 4 samples";
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  DrawFilledBoxShape(0, 0, 21, 13, PackScreenColor(255, 255, 255));
  ASSERT_EQ(MakeMaskScreen(), 0);
  ClearMaskScreen(0);
  SetBlendModeAndParam(1, 128);
  DrawFilledBoxShape(2, 3, 9, 8, PackScreenColor(255, 0, 0));
  SetBlendModeAndParam(0, 255);
  EnableMaskScreen(0);
  ReleaseMaskScreen();
  const std::vector<uint32_t> read = ReadDrawTarget(21, 13);
  ASSERT_EQ(read.size(), 21u * 13u);
  int wrong = 0;
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 21; ++x) {
      const uint32_t expected = x >= 2 && x < 9 && y >= 3 && y < 8 ? 0xFF7F7Fu : 0xFFFFFFu;
      wrong += (read[static_cast<size_t>(y) * 21 + x] & 0xFFFFFFu) != expected ? 1 : 0;
    }
  EXPECT_EQ(wrong, 0);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// A masked draw into mip level 1 or 2 of a graph of odd size starts from that level's pixels
// and lands on that level only.
TEST_F(GraphTargetKindsTest, AMaskedDrawIntoAMipLevelBlendsWithThatLevelAndLandsOnIt) {
  testsupport::ExpectMaskedDrawsLandOnTheirLevel([](int graph, int level) {
    std::vector<uint32_t> pixels;
    BASEIMAGE view{};
    if (Graphics_D3D11_LockGraphSurface(GetGraphData(graph), 0, level, nullptr, &view) != 0) return pixels;
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x) pixels.push_back(GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF);
    Graphics_D3D11_UnlockDrawTarget();
    return pixels;
  });
}

}  // namespace graph_target_kinds
}  // namespace d3d11_test

namespace d3d11_test {
namespace graph_target_kinds {

// The draw settings' depth target: a depth graph serves a graph target it covers, and a screen
// target of exactly its own size; a smaller one is passed over for the target's own depth
// buffer, and for the screen one of another size, larger on both sides included, is passed over
// for the screen's.
TEST_F(GraphTargetKindsTest, ADepthGraphServesTargetsItCovers) {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  const int target = MakeGraphFromSettings(&settings, 32, 16, 0, 0, 0);
  const int small = MakeGraphFromSettings(&settings, 16, 8, 0, 0, 0);
  const int large = MakeGraphFromSettings(&settings, 40, 20, 0, 0, 0);
  const int screen_sized = MakeGraphFromSettings(&settings, kScreen, kScreen, 0, 0, 0);
  const int beyond_screen = MakeGraphFromSettings(&settings, kScreen + 33, kScreen + 17, 0, 0, 0);
  for (int g : {target, small, large, screen_sized, beyond_screen}) {
    ASSERT_GT(g, 0);
    ASSERT_NE(Piece(g)->depth_views, nullptr);
  }
  DrawSettings& s = const_cast<DrawSettings&>(GetDrawSettings());
  const auto bound = [&](int draw_target, int depth_target) {
    s.depth_target = depth_target;
    EXPECT_EQ(SetDrawTargetScreen(draw_target), 0);
    return GetD3D11StateCache().depth_view;
  };
  EXPECT_EQ(bound(target, small), Piece(target)->depth_views[0]) << "a smaller depth graph is passed over";
  EXPECT_EQ(bound(target, large), Piece(large)->depth_views[0]);
  EXPECT_EQ(bound(target, kDrawScreenBack), Piece(target)->depth_views[0]);
  EXPECT_EQ(bound(kDrawScreenBack, screen_sized), Piece(screen_sized)->depth_views[0]);
  EXPECT_EQ(bound(kDrawScreenBack, large), GetD3D11ScreenResources().depth_view);
  EXPECT_EQ(bound(kDrawScreenBack, beyond_screen), GetD3D11ScreenResources().depth_view)
      << "a depth graph larger than the screen on both sides is not the screen's";
  s.depth_target = kDrawScreenBack;
}

}  // namespace graph_target_kinds
}  // namespace d3d11_test

namespace d3d11_test {
namespace graph_target_kinds {

// A 4-sample graph in a further render-target slot takes the clear of the draw targets into its
// samples; letting the slot go resolves them into the graph's texture, so that the graph drawn
// onto the screen afterwards shows the clear's colour everywhere (an odd size, the last row and
// column included).
TEST_F(GraphTargetKindsTest, AMultisampledGraphLetGoFromAFurtherSlotShowsWhatWasDrawnIntoIt) {
  constexpr int kWidth = 37, kHeight = 23;
  GraphCreateSettings sampled = testsupport::DrawableGraphSettings();
  sampled.multisample_count = 4;
  const int graph = MakeGraphFromSettings(&sampled, kWidth, kHeight, 0, 0, 0);
  ASSERT_GT(graph, 0);
  ASSERT_NE(Piece(graph)->multisample_texture, nullptr);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  ASSERT_EQ(SetRenderTargetSlot(1, graph, 0, 0), 0);
  SetBackgroundColor(200, 100, 50, 255);
  ClearDrawTarget();
  ASSERT_EQ(SetRenderTargetSlot(1, -1, 0, 0), 0);
  // The screen cleared to black alone, then the graph drawn over it.
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawTarget();
  DrawGraphAt(0, 0, graph, 0);
  const std::vector<uint32_t> p = ReadDrawTarget(kWidth, kHeight, 0xFFFFFF);
  ASSERT_EQ(p.size(), static_cast<size_t>(kWidth * kHeight));
  EXPECT_EQ(std::count(p.begin(), p.end(), 0xC86432u), kWidth * kHeight)
      << "corner " << std::hex << p[0] << ", last " << p.back();
}

}  // namespace graph_target_kinds
}  // namespace d3d11_test
