// The depth surface and the samples of graph draw targets on the older device over Mesa's
// software rasteriser: each drawable graph has a depth surface of its own, bound while it is the
// draw target (also where it is larger than the screen's depth surface), or the depth-target
// graph's in its place, or the screen's for a graph without one that fits it, or none; the
// depth-target check; and a graph of several samples a pixel resolved as drawing leaves it and
// as it is read back. Each picture is checked against a plain model of what the draws leave.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/graph_target_checks.h"

namespace d3d9_test {
namespace draw_target_depth {

using namespace ZiDiv;
using namespace platform::d3d9;

// A 64 x 48 screen: its depth surface is 64 x 64.
constexpr int kScreenWidth = 64, kScreenHeight = 48;

const D3D9TextureObjects* Objects(int graph) { return D3D9GraphObjects(GetGraphData(graph)); }

using testsupport::DepthQuad;

// The draw target's pixels (0xRRGGBB) in a rectangle of `width` x `height` from the origin.
std::vector<uint32_t> ReadTarget(int width, int height) { return testsupport::ReadDrawTarget(width, height, 0xFFFFFF); }

// The depth surface the device has bound (null for none).
IDirect3DSurface9* BoundDepth() {
  IDirect3DSurface9* depth = nullptr;
  if (D3D9Api_GetDepthStencilSurface(&depth) != S_OK) return nullptr;
  depth->Release();
  return depth;
}

class DrawTargetDepthTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(kScreenWidth, kScreenHeight);
    ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    ASSERT_EQ(GetD3D9BackendState().depth_width, 64);
    ASSERT_EQ(GetD3D9BackendState().depth_height, 64);
  }
  void TearDown() override {
    Use2DDepth(false);
    const_cast<DrawSettings&>(GetDrawSettings()).depth_target = kDrawScreenBack;
    DeviceTest::TearDown();
  }
  // 2D draws test depth against the bound depth surface (less) and write it.
  static void Use2DDepth(bool on) { testsupport::Use2DDepth(on, D3DCMP_LESS); }
  // Draws a near red quad over the left part of a w x h target, then a far blue one over all of
  // it; returns the picture.
  static std::vector<uint32_t> DrawNearThenFar(int w, int h) {
    SetBackgroundColor(0, 0, 0, 255);
    ClearDrawTarget();
    Use2DDepth(true);
    DepthQuad(0, 0, w * 3 / 4, h, 0.3f, 255, 0, 0);
    DepthQuad(0, 0, w, h, 0.7f, 0, 0, 255);
    Use2DDepth(false);
    return ReadTarget(w, h);
  }
  // Whether the near quad stayed in front over all of its pixels (the far one elsewhere), or
  // the far one covered everything.
  static void ExpectPicture(const std::vector<uint32_t>& p, int w, int h, bool depth_used) {
    ASSERT_EQ(p.size(), static_cast<size_t>(w) * h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t want = depth_used && x < w * 3 / 4 ? 0xFF0000u : 0x0000FFu;
        if (p[static_cast<size_t>(y) * w + x] != want && ++wrong <= 4)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << p[static_cast<size_t>(y) * w + x];
      }
    EXPECT_EQ(wrong, 0);
  }
};

// The depth surface a graph target draws with, by what it has and what else is there, the
// picture showing whether depth was tested: sizes of odd widths and heights, larger than the
// screen's 64 x 64 depth surface or within it.
TEST_F(DrawTargetDepthTest, AGraphTargetDrawsWithItsOwnDepthTheDepthTargetsOrTheScreens) {
  GraphCreateSettings plain = testsupport::DrawableGraphSettings();
  GraphCreateSettings without = testsupport::DrawableGraphSettings();
  without.depth_buffer = 0;
  struct Case {
    const char* name;
    const GraphCreateSettings* settings;
    int width, height;
    // A depth-target graph of this size (0: none).
    int depth_width, depth_height;
    enum { kOwn, kDepthTarget, kScreen, kNone } bound;
  };
  const Case cases[] = {
      {"own depth surface, larger than the screen's", &plain, 101, 77, 0, 0, Case::kOwn},
      {"own depth surface, smaller", &plain, 37, 21, 0, 0, Case::kOwn},
      {"a depth-target graph at least as large", &plain, 101, 77, 103, 79, Case::kDepthTarget},
      {"a depth-target graph smaller than the target", &plain, 101, 77, 99, 79, Case::kOwn},
      {"no depth of its own, within the screen's", &without, 37, 21, 0, 0, Case::kScreen},
      {"no depth of its own, larger than the screen's", &without, 101, 77, 0, 0, Case::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = MakeGraphFromSettings(c.settings, c.width, c.height, 0, 0, 0);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(Objects(graph)->depth_surface != nullptr, c.settings->depth_buffer != 0);
    int depth_graph = -1;
    if (c.depth_width != 0) {
      depth_graph = MakeGraphFromSettings(&plain, c.depth_width, c.depth_height, 0, 0, 0);
      ASSERT_GT(depth_graph, 0);
      const_cast<DrawSettings&>(GetDrawSettings()).depth_target = depth_graph;
    }
    ASSERT_EQ(SetDrawTargetScreen(graph), 0);
    IDirect3DSurface9* want = nullptr;
    switch (c.bound) {
      case Case::kOwn: want = Objects(graph)->depth_surface; break;
      case Case::kDepthTarget: want = Objects(depth_graph)->depth_surface; break;
      case Case::kScreen: want = GetD3D9BackendState().depth_surface; break;
      case Case::kNone: break;
    }
    EXPECT_EQ(BoundDepth(), want);
    ExpectPicture(DrawNearThenFar(c.width, c.height), c.width, c.height, c.bound != Case::kNone);
    // The screen draws with the screen's depth surface again, or the depth-target graph's (at
    // least the screen's size in every case here).
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
    EXPECT_EQ(BoundDepth(),
              depth_graph > 0 ? Objects(depth_graph)->depth_surface : GetD3D9BackendState().depth_surface);
    const_cast<DrawSettings&>(GetDrawSettings()).depth_target = kDrawScreenBack;
    if (depth_graph > 0) DeleteHandle(depth_graph);
    DeleteHandle(graph);
  }
}

// Clearing a graph target clears its own depth too: a far quad drawn after the clear covers
// what a near one covered before it.
TEST_F(DrawTargetDepthTest, ClearingAGraphTargetClearsItsOwnDepth) {
  const int graph = MakeScreenGraph(75, 53, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  ExpectPicture(DrawNearThenFar(75, 53), 75, 53, true);
  ClearDrawTarget();
  Use2DDepth(true);
  DepthQuad(0, 0, 75, 53, 0.9f, 0, 0, 255);
  Use2DDepth(false);
  ExpectPicture(ReadTarget(75, 53), 75, 53, false);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// A shader target that names no graph: a further slot is emptied, in the device's bindings and in
// the front end's record, and answers 0; the draw target itself (slot 0) stays bound, since a device
// always draws into some surface, and the request is refused.
TEST_F(DrawTargetDepthTest, AShaderTargetNamingNoGraphEmptiesAFurtherSlotButNeverTheDrawTarget) {
  ASSERT_NE(GetD3D9BackendState().shaders_usable, 0);
  const int graph = MakeScreenGraph(33, 17, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(Graphics_D3D9_SetShaderRenderTarget(2, graph, 0, 0), 0);
  ASSERT_NE(GetD3D9StateCache().render_targets[2], nullptr);
  const_cast<DrawSettings&>(GetDrawSettings()).render_targets[2] = RenderTargetSlot{graph, 0, 0};
  IDirect3DSurface9* const screen = GetD3D9StateCache().render_targets[0];
  ASSERT_NE(screen, nullptr);
  for (const int handle : {0, -1, graph + 0x1000}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(Graphics_D3D9_SetShaderRenderTarget(0, handle, 0, 0), -1);
    EXPECT_EQ(GetD3D9StateCache().render_targets[0], screen);
  }
  EXPECT_EQ(Graphics_D3D9_SetShaderRenderTarget(2, graph + 0x1000, 0, 0), 0);
  EXPECT_EQ(GetD3D9StateCache().render_targets[2], nullptr);
  EXPECT_EQ(GetDrawSettings().render_targets[2].handle, 0);
  // Drawing still reaches the screen.
  DepthQuad(0, 0, 4, 4, 0.5f, 0, 255, 0);
  EXPECT_EQ(ReadTarget(1, 1), std::vector<uint32_t>{0x00FF00});
}

// Which graphs may be the depth target; and deleting the depth-target graph gives the draw
// target its own depth surface back.
TEST_F(DrawTargetDepthTest, TheDepthTargetCheckAndTheDepthTargetGoingAway) {
  GraphCreateSettings without = testsupport::DrawableGraphSettings();
  without.depth_buffer = 0;
  const int with_depth = MakeScreenGraph(20, 20, 0);
  const int no_depth = MakeGraphFromSettings(&without, 20, 20, 0, 0, 0);
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(8, 8, &image), 0);
  const int picture = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  ASSERT_GT(with_depth, 0);
  ASSERT_GT(no_depth, 0);
  ASSERT_GT(picture, 0);
  EXPECT_EQ(Graphics_Platform_CheckDrawTargetImage(kDrawScreenBack, nullptr), 0);
  EXPECT_EQ(Graphics_Platform_CheckDrawTargetImage(with_depth, GetGraphData(with_depth)), 0);
  EXPECT_EQ(Graphics_Platform_CheckDrawTargetImage(no_depth, GetGraphData(no_depth)), -1);
  EXPECT_EQ(Graphics_Platform_CheckDrawTargetImage(picture, GetGraphData(picture)), -1);

  const int target = MakeScreenGraph(16, 16, 0);
  ASSERT_GT(target, 0);
  const_cast<DrawSettings&>(GetDrawSettings()).depth_target = with_depth;
  ASSERT_EQ(SetDrawTargetScreen(target), 0);
  EXPECT_EQ(BoundDepth(), Objects(with_depth)->depth_surface);
  ASSERT_EQ(DeleteHandle(with_depth), 0);
  EXPECT_EQ(GetDrawSettings().depth_target, kDrawScreenBack);
  EXPECT_EQ(BoundDepth(), Objects(target)->depth_surface);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// A 4-sample graph of odd width and height, with a depth surface sampled alike, resolves to an
// anti-aliased picture of a plain graph's triangle as drawing leaves it and as it is read back.
TEST_F(DrawTargetDepthTest, AMultisampledGraphResolvesToAnAntialiasedPicture) {
  testsupport::ExpectMultisampledGraphResolves(47, 39, [](int sampled) {
    const D3D9TextureObjects* o = Objects(sampled);
    ASSERT_NE(o->multisample_surface, nullptr) << "the device offers no 4 samples";
    D3DSURFACE_DESC desc{};
    o->multisample_surface->GetDesc(&desc);
    EXPECT_EQ(desc.multisample_type, static_cast<D3DMULTISAMPLE_TYPE>(4));
    EXPECT_EQ(IsGraphRenderTargetSeparate(sampled), 1);
    // Its depth surface is sampled alike, so that the two can be bound together.
    ASSERT_NE(o->depth_surface, nullptr);
    o->depth_surface->GetDesc(&desc);
    EXPECT_EQ(desc.multisample_type, static_cast<D3DMULTISAMPLE_TYPE>(4));
  });
}

}  // namespace draw_target_depth
}  // namespace d3d9_test
namespace d3d9_test {
namespace draw_target_depth {

// This device draws into the top level of a graph only: a lower level asked for is refused and
// leaves the draw target as it was, so that a masked draw after it, like an unmasked one, goes to
// the screen still bound (a red box at opacity 128 over green gives (128, 127, 0) exactly where
// the box meets the mask's open squares) and the graph's levels stay as they were.
TEST_F(DrawTargetDepthTest, ALowerLevelIsRefusedAndMaskedDrawsStayOnTheTargetStillBound) {
  GraphCreateSettings settings = testsupport::DrawableGraphSettings();
  settings.drawable_mip_levels = 6;
  const int graph = MakeGraphFromSettings(&settings, 45, 29, 0, 0, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  DrawFilledBoxShape(0, 0, 45, 29, PackScreenColor(0, 0, 255));
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  DrawFilledBoxShape(0, 0, kScreenWidth, kScreenHeight, PackScreenColor(0, 255, 0));
  const int mask = testsupport::MakeSceneCheckerMask();
  ASSERT_GT(mask, 0);
  ASSERT_EQ(MakeMaskScreen(), 0);
  ClearMaskScreen(1);
  DrawMaskToMaskScreen(0, 0, mask, 2);
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 0, 1), -1);
  const DrawSettings& s = GetDrawSettings();
  EXPECT_EQ(s.draw_target, kDrawScreenBack);
  EXPECT_EQ(s.render_targets[0].handle, kDrawScreenBack);
  EXPECT_EQ(s.target_mip, 0);
  EXPECT_EQ(s.target_width, kScreenWidth);
  EXPECT_EQ(s.target_height, kScreenHeight);
  SetBlendModeAndParam(1, 128);
  DrawFilledBoxShape(3, 2, 33, 21, PackScreenColor(255, 0, 0));
  SetBlendModeAndParam(0, 255);
  EnableMaskScreen(0);
  ReleaseMaskScreen();
  ReleaseMaskHandle(mask);
  const std::vector<uint32_t> screen = ReadTarget(kScreenWidth, kScreenHeight);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kScreenWidth * kScreenHeight));
  int wrong = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool open = x < 40 && y < 30 && (y < 4 || (x / 5 + y / 5) % 2 == 0);
      const uint32_t want = open && x >= 3 && x < 33 && y >= 2 && y < 21 ? 0x807F00u : 0x00FF00u;
      if (screen[static_cast<size_t>(y) * kScreenWidth + x] != want && ++wrong <= 4)
        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << screen[static_cast<size_t>(y) * kScreenWidth + x];
    }
  EXPECT_EQ(wrong, 0);
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  const std::vector<uint32_t> top = ReadTarget(45, 29);
  ASSERT_EQ(top.size(), 45u * 29u);
  EXPECT_EQ(std::count(top.begin(), top.end(), 0x0000FFu), 45 * 29);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

}  // namespace draw_target_depth
}  // namespace d3d9_test
