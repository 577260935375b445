// Draw targets and masks on the Direct3D 11 back end over Mesa's software rasteriser, against
// the software renderer: each scene draws into graphs, clears them, draws through masks or in
// the subtracting blend mode, once in software and once on the device (the graphics system
// restarted between), and the screen is read back through the draw target lock.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/core/win_api_table.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/graphics/device_draw_scope.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_present.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d11/scene_compare.h"
#include "tests/support/draw_scenes.h"
#include "tests/support/image_fixtures.h"

namespace d3d11_test {
namespace draw_target {

using namespace ZiDiv;
using namespace platform::d3d11;

constexpr int kScreenWidth = kSceneWidth, kScreenHeight = kSceneHeight;

// A picture whose neighbouring texels all differ, with the key colour in a few places.
uint32_t Texel(int x, int y) {
  if ((x + 2 * y) % 7 == 3) return 0xFF00FF;
  return static_cast<uint32_t>((x * 23 + y * 5) & 0xFF) << 16 | static_cast<uint32_t>((x * 7 + y * 29) & 0xFF) << 8 |
         static_cast<uint32_t>((x * 11 ^ y * 13) & 0xFF);
}

int MakePatternGraph(int width, int height) {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.color_key = 0xFF00FF;
  return MakeFilledGraph(settings, width, height, Texel, 0, 1);
}

enum class Match {
  kExact,     // every pixel the same
  // The software renderer's packed subtraction against the device's exact dst - src·a: the
  // weighted source truncated (1), and in red and green the low bit of the source dropped
  // (1) and the destination's low bit set by the guard bits (1): each channel within 3.
  kPackedSubtract,
  // Two truncations where the device rounds once each: the brightness drawn into a graph, then
  // the graph weighted by the blend parameter: each channel within 2.
  kTwoTruncations,
  // Graph filters run as device passes against the processor's kernels: float arithmetic
  // against integer steps and shifts. The widest gap is the blur: the software renderer runs
  // the processor's whole blur once for each of the filter's two passes, a device blurs once,
  // and over a one-pixel line that moves its centre and edges by up to 35 steps. The filters' own
  // tests hold each mode to its model within 2; here the scene holds the graphs' passes to 40,
  // which still catches a pass drawn from or into the wrong place.
  kFilterPass,
};

struct Scene {
  const char* name;
  Match match;
  std::function<void(int pattern)> draw;
};

class DrawTargetTest : public SceneTest {
 protected:
  Picture Run(const Scene& scene, bool device) {
    BeginScene(device, true);
    const int pattern = MakePatternGraph(20, 12);
    EXPECT_GE(pattern, 0);
    if (pattern >= 0) scene.draw(pattern);
    SetDrawTargetScreen(kDrawScreenBack);
    Picture picture = ReadScreen();
    EndScene();
    return picture;
  }
};

// Into a graph target: cleared to a colour, drawn into (a graph, boxes, a line, a circle),
// then shown on the screen. The graph's alpha is opaque wherever something was drawn.
void DrawIntoGraph(int pattern, int graph) {
  SetDrawTargetScreen(graph);
  SetBackgroundColor(10, 90, 200, 255);
  ClearDrawTarget();
  DrawGraphAt(3, 4, pattern, 1);
  DrawFilledBoxShape(25, 2, 38, 20, PackScreenColor(250, 200, 10));
  DrawLineShape(0, 27, 40, 27, PackScreenColor(255, 255, 255), 1);
  DrawCircleShape(30, 22, 5, PackScreenColor(0, 255, 0), 1, 1);
}

// On the device, the screen is drawn straight into the swap chain's back buffer from here on,
// as before the first present makes the sub back buffer; the screen is cleared again.
void DrawOnTheBackBuffer() {
  if (GetGraphicsApiType() == kGraphicsApiDirect3D11) {
    FlushPendingDrawing();
    Graphics_D3D11_ReleaseSubBackBuffer();
    const D3D11OutputWindow& window = GetD3D11OutputWindows().records[0];
    Graphics_D3D11_SetRenderTargetSlot(window.back_buffer, window.back_buffer_rtv, 0);
  }
  ClearDrawTarget();
}

TEST_F(DrawTargetTest, ScenesOnTheDeviceMatchTheSoftwareRenderer) {
  const Scene scenes[] = {
      {"into a graph, then the graph onto the screen", Match::kExact,
       [](int p) {
         const int g = MakeScreenGraph(40, 30, 0);
         DrawIntoGraph(p, g);
         SetDrawTargetScreen(kDrawScreenBack);
         DrawGraphAt(10, 8, g, 0);
         DrawGraphAt(60, 30, g, 0);
       }},
      {"a graph target's draw area, and a graph drawn into another", Match::kExact,
       [](int p) {
         const int a = MakeScreenGraph(40, 30, 0), b = MakeScreenGraph(30, 20, 0);
         DrawIntoGraph(p, a);
         SetDrawTargetScreen(b);
         SetBackgroundColor(120, 0, 60, 255);
         ClearDrawTarget();
         SetDrawAreaRect(4, 3, 26, 17);
         DrawGraphAt(-5, -5, a, 0);
         SetDrawTargetScreen(kDrawScreenBack);
         DrawGraphAt(50, 2, b, 0);
         DrawGraphStretched(2, 4, 42, 64, a, 0);
       }},
      {"the screen cleared after drawing into a graph", Match::kExact,
       [](int p) {
         const int g = MakeScreenGraph(40, 30, 0);
         DrawIntoGraph(p, g);
         SetDrawTargetScreen(kDrawScreenBack);
         SetBackgroundColor(0, 70, 30, 0);
         ClearDrawTarget();
         DrawGraphAt(30, 20, g, 0);
       }},
      {"the graph drawn on while it is shown", Match::kExact,
       [](int p) {
         const int g = MakeScreenGraph(40, 30, 0);
         DrawIntoGraph(p, g);
         SetDrawTargetScreen(kDrawScreenBack);
         DrawGraphAt(0, 0, g, 0);
         SetDrawTargetScreen(g);
         DrawFilledBoxShape(0, 0, 10, 10, PackScreenColor(255, 0, 0));
         SetDrawTargetScreen(kDrawScreenBack);
         DrawGraphAt(50, 30, g, 0);
       }},
      // Filters over device graphs run as passes on the device, as the screen effects do with
      // the graph the frame was drawn into.
      {"a graph target filtered: tone and blur", Match::kFilterPass,
       [](int p) {
         const int g = MakeScreenGraph(40, 30, 0);
         DrawIntoGraph(p, g);
         EXPECT_EQ(RunGraphFilter(g, kGraphFilterHsb, {0, 40, -30, 20}), 0);
         SetDrawTargetScreen(kDrawScreenBack);
         DrawGraphAt(2, 2, g, 0);
         EXPECT_EQ(RunGraphFilter(g, kGraphFilterGauss, {8, 300}), 0);
         DrawGraphAt(50, 30, g, 0);
       }},
      {"the filter of one graph into another", Match::kFilterPass,
       [](int p) {
         const int a = MakeScreenGraph(40, 30, 0), b = MakeScreenGraph(40, 30, 0);
         DrawIntoGraph(p, a);
         EXPECT_EQ(RunGraphFilterToGraph(a, b, kGraphFilterMono, {-60, 7}), 0);
         EXPECT_EQ(RunGraphFilterRectToGraph(p, b, 2, 2, 14, 10, 20, 15, kGraphFilterInvert), 0);
         SetDrawTargetScreen(kDrawScreenBack);
         DrawGraphAt(10, 10, b, 0);
       }},
      {"a graph and a box subtracted", Match::kPackedSubtract,
       [](int p) {
         SetDrawTargetScreen(kDrawScreenBack);
         DrawFilledBoxShape(0, 0, 96, 64, PackScreenColor(200, 150, 100));
         SetBlendModeAndParam(3, 255);
         DrawGraphAt(10, 10, p, 1);
         SetBlendModeAndParam(3, 128);
         DrawGraphAt(40, 30, p, 0);
         DrawFilledBoxShape(60, 5, 90, 25, PackScreenColor(50, 100, 150));
       }},
      // The mask screen grown past the back buffer, the screen drawn on with the mask off:
      // the back buffer is copied into the mask screen by its rectangle, not whole, and
      // the masked draws after it start from the screen as it is now, so the key colour's
      // texels show the new box and line.
      {"keyed graphs drawn on the screen through a mask grown past it", Match::kExact,
       [](int p) {
         DrawOnTheBackBuffer();
         const int mask = testsupport::MakeSceneCheckerMask();
         MakeMaskScreen();
         ClearMaskScreen(1);
         DrawMaskToMaskScreen(8, 6, mask, 2);
         DrawMaskToMaskScreen(50, 30, mask, 2);
         const int big = MakeScreenGraph(130, 90, 0);
         SetDrawTargetScreen(big);
         SetBackgroundColor(0, 0, 90, 255);
         ClearDrawTarget();
         SetDrawTargetScreen(kDrawScreenBack);
         EnableMaskScreen(0);
         DrawFilledBoxShape(0, 0, 96, 64, PackScreenColor(30, 160, 90));
         DrawLineShape(0, 40, 96, 12, PackScreenColor(250, 250, 0), 1);
         EnableMaskScreen(1);
         DrawGraphAt(10, 10, p, 1);
         DrawGraphAt(52, 33, p, 1);
         ReleaseMaskScreen();
       }},
      // What mode 0 writes into a graph without alpha leaves it opaque on the device, as the
      // software graph has no alpha: blended onto the screen, the clear and every draw weigh by
      // the parameter alone.
      {"a graph target blended and added onto the screen", Match::kTwoTruncations,
       [](int p) {
         const int g = MakeScreenGraph(40, 30, 0);
         SetDrawTargetScreen(g);
         SetBackgroundColor(10, 90, 200, 0);
         ClearDrawTarget();
         DrawGraphAt(3, 4, p, 0);
         DrawFilledBoxShape(25, 2, 38, 20, PackScreenColor(250, 200, 10));
         SetBrightnessRGB(200, 128, 255);
         DrawGraphAt(5, 15, p, 1);
         SetBrightnessRGB(255, 255, 255);
         SetDrawTargetScreen(kDrawScreenBack);
         SetBlendModeAndParam(1, 128);
         DrawGraphAt(2, 2, g, 0);
         SetBlendModeAndParam(2, 200);
         DrawGraphAt(50, 30, g, 0);
       }},
      {"a mask over a graph target", Match::kExact,
       [](int p) {
         const int g = MakeScreenGraph(40, 30, 0);
         DrawIntoGraph(p, g);
         const int mask = testsupport::MakeSceneCheckerMask();
         MakeMaskScreen();
         SetDrawTargetScreen(g);
         ClearMaskScreen(1);
         DrawMaskToMaskScreen(0, 0, mask, 2);
         DrawFilledBoxShape(0, 0, 40, 30, PackScreenColor(255, 255, 0));
         ReleaseMaskScreen();
         SetDrawTargetScreen(kDrawScreenBack);
         DrawGraphAt(20, 20, g, 0);
       }},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const Picture soft = Run(scene, false);
    const Picture device = Run(scene, true);
    const int steps = scene.match == Match::kExact            ? 0
                      : scene.match == Match::kTwoTruncations ? 2
                      : scene.match == Match::kPackedSubtract ? 3
                                                              : 40;
    ExpectPicturesAgree(soft, device, steps, false);
  }
}

// Drawing into a graph with an alpha channel writes alpha in blend mode 0 (what was drawn is
// opaque, the cleared rest keeps the clear's alpha); a graph made with a depth buffer draws
// with its own, one made without draws with the screen's when it has the screen's size; the
// front screen as target starts the present timer.
TEST_F(DrawTargetTest, GraphTargetsGetAlphaTheirDepthBufferAndTheFrontScreenItsTimer) {
  OpenWindow(kScreenWidth, kScreenHeight);
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const int pattern = MakePatternGraph(20, 12);
  const int with_alpha = MakeScreenGraph(40, 30, 1), plain = MakeScreenGraph(40, 30, 0);
  GraphCreateSettings no_depth;
  InitGraphCreateSettings(&no_depth);
  no_depth.drawable = 1;
  no_depth.depth_buffer = 0;
  const int screen_sized = MakeGraphFromSettings(&no_depth, kScreenWidth, kScreenHeight, 0, 0, 0);
  ASSERT_GT(pattern, 0);
  ASSERT_GT(with_alpha, 0);
  const D3D11StateCache& cache = GetD3D11StateCache();
  const D3D11ScreenResources& screen = GetD3D11ScreenResources();

  ASSERT_EQ(SetDrawTargetScreen(with_alpha), 0);
  EXPECT_EQ(GetD3D11BlendSettings().draw_target_flag, 1);
  const auto* own = static_cast<const D3D11TextureObjects*>(GetGraphData(with_alpha)->image->pieces[0].objects);
  EXPECT_NE(cache.depth_view, nullptr);
  EXPECT_EQ(cache.depth_view, D3D11PieceDepthView(own, 0)) << "a graph target draws with its own depth buffer";
  SetBackgroundColor(0, 0, 0, 0);
  ClearDrawTarget();
  DrawGraphAt(3, 4, pattern, 0);
  const IntRect whole{0, 0, 40, 30};
  BASEIMAGE view{};
  ASSERT_EQ(LockDrawTargetImage(&whole, &view), 0);
  EXPECT_EQ(GetBaseImagePixelARGB(&view, 3, 4), 0xFF000000u | Texel(0, 0));
  EXPECT_EQ(GetBaseImagePixelARGB(&view, 22, 15), 0xFF000000u | Texel(19, 11));
  EXPECT_EQ(GetBaseImagePixelARGB(&view, 23, 16) >> 24, 0u);
  EXPECT_EQ(GetBaseImagePixelARGB(&view, 2, 3) >> 24, 0u);
  UnlockDrawTargetImage();

  ASSERT_EQ(SetDrawTargetScreen(plain), 0);
  EXPECT_EQ(GetD3D11BlendSettings().draw_target_flag, 0);
  ASSERT_EQ(SetDrawTargetScreen(screen_sized), 0);
  EXPECT_NE(cache.depth_view, nullptr);
  EXPECT_EQ(cache.depth_view, screen.depth_view) << "a target of the screen's size shares its depth buffer";
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  EXPECT_EQ(cache.depth_view, screen.depth_view);
  ID3D11RenderTargetView* screen_view =
      screen.sub_rtv != nullptr ? screen.sub_rtv : GetD3D11OutputWindows().records[0].back_buffer_rtv;
  EXPECT_EQ(cache.targets[0].view, screen_view);
  // A graph that is not drawable is refused, and the binding stays.
  EXPECT_EQ(SetDrawTargetScreen(pattern), -1);
  EXPECT_EQ(cache.targets[0].view, screen_view);
  // The front screen as target starts its present timer; the other targets do not.
  platform::KillWindowTimer(window_, kFrontScreenTimerId);
  ASSERT_EQ(SetDrawTargetScreen(plain), 0);
  EXPECT_EQ(platform::KillWindowTimer(window_, kFrontScreenTimerId), -1);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenFront), 0);
  EXPECT_EQ(platform::KillWindowTimer(window_, kFrontScreenTimerId), 0);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  // A change of target loads the system library table when it is not loaded.
  ASSERT_EQ(FreeWinApiTable(), 0);
  ASSERT_EQ(GetWinApiTable().loaded, 0);
  ASSERT_EQ(SetDrawTargetScreen(plain), 0);
  EXPECT_EQ(GetWinApiTable().loaded, 1);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// A render-target slot given anything but a live graph (here the handle of a deleted one) is
// emptied in the draw settings (no handle, surface 0, level 0), so it no longer counts as a
// further target: a graph with an alpha channel as the draw target then takes alpha from blend
// mode 0 again.
TEST_F(DrawTargetTest, AShaderTargetSlotGivenNoGraphIsEmptied) {
  OpenWindow(kScreenWidth, kScreenHeight);
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const int with_alpha = MakeScreenGraph(40, 30, 1), gone = MakeScreenGraph(40, 30, 0);
  ASSERT_GT(with_alpha, 0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(DeleteHandle(gone), 0);
  ASSERT_EQ(SetRenderTargetSlot(1, gone, 1, 2), 0);
  const RenderTargetSlot& slot = GetDrawSettings().render_targets[1];
  EXPECT_EQ(slot.handle, -1);  // the draw settings' empty slot
  EXPECT_EQ(slot.surface, 0);
  EXPECT_EQ(slot.mip, 0);
  EXPECT_EQ(GetD3D11StateCache().targets[1].view, nullptr);
  ASSERT_EQ(SetDrawTargetScreen(with_alpha), 0);
  EXPECT_EQ(GetD3D11BlendSettings().draw_target_flag, 1);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// The draw area on the device: the viewport covers exactly the area (odd offsets and sizes
// included) with depth 0 to 1; an area without width or height is refused and leaves the
// viewport as it was.
TEST_F(DrawTargetTest, TheDrawAreaBecomesTheViewportAndAnEmptyOneIsRefused) {
  OpenWindow(kScreenWidth, kScreenHeight);
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const D3D11_VIEWPORT& viewport = GetD3D11StateCache().viewport;
  const struct {
    const char* name;
    IntRect area;
  } areas[] = {
      {"whole screen", {0, 0, kScreenWidth, kScreenHeight}},
      {"odd offset and size", {3, 5, 30, 22}},
      {"one pixel", {7, 1, 8, 2}},
  };
  for (const auto& a : areas) {
    SCOPED_TRACE(a.name);
    ASSERT_EQ(SetDrawAreaRect(a.area.left, a.area.top, a.area.right, a.area.bottom), 0);
    EXPECT_EQ(viewport.top_left_x, static_cast<float>(a.area.left));
    EXPECT_EQ(viewport.top_left_y, static_cast<float>(a.area.top));
    EXPECT_EQ(viewport.width, static_cast<float>(a.area.right - a.area.left));
    EXPECT_EQ(viewport.height, static_cast<float>(a.area.bottom - a.area.top));
    EXPECT_EQ(viewport.min_depth, 0.0f);
    EXPECT_EQ(viewport.max_depth, 1.0f);
  }
  const D3D11_VIEWPORT before = viewport;
  DrawSettings& s = const_cast<DrawSettings&>(GetDrawSettings());
  const IntRect kept = s.draw_area;
  const struct {
    const char* name;
    IntRect area;
  } empty[] = {{"no width", {9, 3, 9, 20}}, {"no height", {2, 11, 31, 11}}};
  for (const auto& e : empty) {
    SCOPED_TRACE(e.name);
    s.draw_area = e.area;
    EXPECT_EQ(Graphics_D3D11_ApplyDrawArea(&e.area), -1);
    EXPECT_EQ(viewport.top_left_x, before.top_left_x);
    EXPECT_EQ(viewport.top_left_y, before.top_left_y);
    EXPECT_EQ(viewport.width, before.width);
    EXPECT_EQ(viewport.height, before.height);
  }
  s.draw_area = kept;
  ASSERT_EQ(SetDrawAreaRect(0, 0, kScreenWidth, kScreenHeight), 0);
}

}  // namespace draw_target
}  // namespace d3d11_test
