// The depth surface and the samples of graph draw targets on the older device over Mesa's
// software rasteriser: each drawable graph has a depth surface of its own, bound while it is the
// draw target (also where it is larger than the screen's depth surface), or the depth-target
// graph's in its place, or the screen's for a graph without one that fits it, or none; the
// depth-target check; and a graph of several samples a pixel resolved as drawing leaves it and
// as it is read back. Each picture is checked against a plain model of what the draws leave.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace draw_target_depth {

using namespace ZiDiv;
using namespace platform::d3d9;

// A 64 x 48 screen: its depth surface is 64 x 64.
constexpr int kScreenWidth = 64, kScreenHeight = 48;

const D3D9TextureObjects* Objects(int graph) { return D3D9GraphObjects(GetGraphData(graph)); }

// The draw target's pixels (0xRRGGBB) in a rectangle of `width` x `height` from the origin, read
// through the front end's lock; empty when the lock fails.
std::vector<uint32_t> ReadTarget(int width, int height) {
  std::vector<uint32_t> out;
  const IntRect r{0, 0, width, height};
  BASEIMAGE view{};
  if (LockDrawTargetImage(&r, &view) != 0) return out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF);
  UnlockDrawTargetImage();
  return out;
}

// A rectangle of two triangles at depth z in one colour.
void DepthQuad(int left, int top, int right, int bottom, float z, uint8_t r, uint8_t g, uint8_t b) {
  const float x0 = static_cast<float>(left), y0 = static_cast<float>(top);
  const float x1 = static_cast<float>(right), y1 = static_cast<float>(bottom);
  const Vertex2D v[6] = {{x0, y0, z, 1, b, g, r, 255, 0, 0}, {x1, y0, z, 1, b, g, r, 255, 0, 0},
                         {x0, y1, z, 1, b, g, r, 255, 0, 0}, {x1, y0, z, 1, b, g, r, 255, 0, 0},
                         {x1, y1, z, 1, b, g, r, 255, 0, 0}, {x0, y1, z, 1, b, g, r, 255, 0, 0}};
  DrawPrimitive2DWithGraph(v, 6, 4, kNoGraphForVertices, 0);
}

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
  // 2D draws test depth against the bound depth surface (less) and write it, as a caller that
  // turns the 2D depth state on has them do.
  static void Use2DDepth(bool on) {
    auto& s = const_cast<DrawSettings&>(GetDrawSettings());
    const int32_t state[4] = {on ? 1 : 0, on ? 1 : 0, D3DCMP_LESS, 0};
    std::copy(state, state + 4, s.depth_2d_state);
    MarkDrawSettingsChanged();
  }
  static GraphCreateSettings DrawableSettings() {
    GraphCreateSettings settings;
    InitGraphCreateSettings(&settings);
    settings.drawable = 1;
    return settings;
  }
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
  GraphCreateSettings plain = DrawableSettings();
  GraphCreateSettings without = DrawableSettings();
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

// Which graphs may be the depth target; and deleting the depth-target graph gives the draw
// target its own depth surface back.
TEST_F(DrawTargetDepthTest, TheDepthTargetCheckAndTheDepthTargetGoingAway) {
  GraphCreateSettings without = DrawableSettings();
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

// A filled triangle drawn into a 4-sample graph and into a plain one. Read back, the
// multisampled graph is the plain one wherever the plain one's 3 x 3 neighbourhood is of one
// colour (all samples of such a pixel agree), and on the slanted edges it holds values between
// the background and the triangle's colour, some strictly between. Drawing leaving the graph
// (the graph then drawn onto the screen) and reading it back while it is the target both
// resolve it.
TEST_F(DrawTargetDepthTest, AMultisampledGraphResolvesToAnAntialiasedPicture) {
  GraphCreateSettings settings = DrawableSettings();
  settings.multisample_count = 4;
  const int sampled = MakeGraphFromSettings(&settings, 47, 39, 0, 0, 0);
  const int plain = MakeScreenGraph(47, 39, 0);
  ASSERT_GT(sampled, 0);
  ASSERT_GT(plain, 0);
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

  auto draw = [](int graph, bool read_while_target) {
    SetDrawTargetScreen(graph);
    SetBackgroundColor(20, 30, 40, 255);
    ClearDrawTarget();
    DrawTriangleShape(3, 2, 45, 11, 14, 37, PackScreenColor(240, 200, 100), 1);
    std::vector<uint32_t> p;
    if (read_while_target) p = ReadTarget(47, 39);
    SetDrawTargetScreen(kDrawScreenBack);
    if (read_while_target) return p;
    // Drawn as a graph onto the screen: its texture holds what was drawn once drawing left it.
    ClearDrawTarget();
    DrawGraphAt(0, 0, graph, 0);
    return ReadTarget(47, 39);
  };
  const std::vector<uint32_t> reference = draw(plain, false);
  for (bool while_target : {false, true}) {
    SCOPED_TRACE(while_target ? "read while the target" : "drawn on the screen after drawing left it");
    // A graph of its own for each pass, so that neither sees what the other resolved.
    const int graph = while_target ? MakeGraphFromSettings(&settings, 47, 39, 0, 0, 0) : sampled;
    ASSERT_GT(graph, 0);
    const std::vector<uint32_t> p = draw(graph, while_target);
    ASSERT_EQ(p.size(), reference.size());
    ASSERT_EQ(p.size(), 47u * 39u);
    int wrong = 0, between = 0;
    const uint32_t bg = 0x141E28, fg = 0xF0C864;
    for (int y = 0; y < 39; ++y)
      for (int x = 0; x < 47; ++x) {
        const uint32_t c = p[static_cast<size_t>(y) * 47 + x];
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = std::clamp(x + dx, 0, 46), ny = std::clamp(y + dy, 0, 38);
            uniform = uniform && reference[static_cast<size_t>(ny) * 47 + nx] == reference[static_cast<size_t>(y) * 47 + x];
          }
        bool ok = true;
        if (uniform) {
          ok = c == reference[static_cast<size_t>(y) * 47 + x];
        } else {
          // Each channel between the background's and the triangle's, in one proportion
          // within a step and a half (each channel rounds once).
          const double t = ((c >> 16 & 0xFF) - 20.0) / (240.0 - 20.0);
          ok = t >= 0.0 && t <= 1.0;
          for (int shift : {8, 0}) {
            const double b = bg >> shift & 0xFF, f = fg >> shift & 0xFF;
            ok = ok && std::abs((c >> shift & 0xFF) - (b + t * (f - b))) <= 1.5;
          }
          between += c != bg && c != fg ? 1 : 0;
        }
        if (!ok && ++wrong <= 4) ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << c;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(between, 20) << "the edges hold no intermediate values";
  }
  // The plain graph's edges have none.
  EXPECT_EQ(std::count_if(reference.begin(), reference.end(), [](uint32_t c) { return c != 0x141E28 && c != 0xF0C864; }),
            0);
}

}  // namespace draw_target_depth
}  // namespace d3d9_test
