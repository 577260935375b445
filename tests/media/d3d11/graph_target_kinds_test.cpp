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
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace graph_target_kinds {

using namespace ZiDiv;
using namespace platform::d3d11;

constexpr int kScreen = 64;

const D3D11TextureObjects* Piece(int graph) {
  return static_cast<const D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
}

// The draw target's pixels (0xAARRGGBB) in a rectangle of `width` x `height` from the origin,
// read through the front end's lock; empty when the lock fails.
std::vector<uint32_t> ReadTarget(int width, int height) {
  std::vector<uint32_t> out;
  const IntRect r{0, 0, width, height};
  BASEIMAGE view{};
  if (LockDrawTargetImage(&r, &view) != 0) return out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(GetBaseImagePixelARGB(&view, x, y));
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

class GraphTargetKindsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(kScreen, kScreen);
    ASSERT_EQ(Start(kScreen, kScreen), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  }
  // 2D draws test depth against the bound depth buffer (less) and write it, as a caller that
  // turns the 2D depth state on has them do.
  static void Use2DDepth(bool on) {
    auto& s = const_cast<DrawSettings&>(GetDrawSettings());
    const int32_t state[4] = {on ? 1 : 0, on ? 1 : 0, D3D11_COMPARISON_LESS, 0};
    std::copy(state, state + 4, s.depth_2d_state);
    MarkDrawSettingsChanged();
  }
  static GraphCreateSettings DrawableSettings() {
    GraphCreateSettings settings;
    InitGraphCreateSettings(&settings);
    settings.drawable = 1;
    return settings;
  }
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
  std::vector<uint32_t> p = ReadTarget(40, 30);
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
  p = ReadTarget(40, 30);
  ASSERT_EQ(p.size(), 1200u);
  EXPECT_EQ(std::count_if(p.begin(), p.end(), [](uint32_t c) { return (c & 0xFFFFFF) != 0x00FFFF; }), 0);
  Use2DDepth(false);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// A graph made without a depth buffer draws with none when it is smaller than the screen.
TEST_F(GraphTargetKindsTest, AGraphWithoutADepthBufferDrawsWithoutOne) {
  GraphCreateSettings settings = DrawableSettings();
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
  GraphCreateSettings settings = DrawableSettings();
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
  const std::vector<uint32_t> level = ReadTarget(16, 16);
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
  const std::vector<uint32_t> top = ReadTarget(64, 64);
  ASSERT_EQ(top.size(), 4096u);
  EXPECT_EQ(std::count(top.begin(), top.end(), 0u), 4096);
  // A level or surface the graph does not have is refused.
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 0, 3), -1);
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 1, 0), -1);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

// A filled triangle drawn into a 4-sample graph and into a plain one. Read back, the
// multisampled graph is the plain one wherever the plain one's 3 x 3 neighbourhood is of one
// colour (all samples of such a pixel agree), and on the slanted edges it holds values between
// the background and the triangle's colour, some strictly between. Drawing leaving the graph
// (the graph then drawn onto the screen) and reading it back while it is the target both
// resolve it.
TEST_F(GraphTargetKindsTest, AMultisampledGraphResolvesToAnAntialiasedPicture) {
  GraphCreateSettings settings = DrawableSettings();
  settings.multisample_count = 4;
  const int sampled = MakeGraphFromSettings(&settings, 48, 40, 0, 0, 0);
  const int plain = MakeScreenGraph(48, 40, 0);
  ASSERT_GT(sampled, 0);
  ASSERT_GT(plain, 0);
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

  auto draw = [](int graph, bool read_while_target) {
    SetDrawTargetScreen(graph);
    SetBackgroundColor(20, 30, 40, 255);
    ClearDrawTarget();
    DrawTriangleShape(3, 2, 45, 11, 14, 37, PackScreenColor(240, 200, 100), 1);
    std::vector<uint32_t> p;
    if (read_while_target) p = ReadTarget(48, 40);
    SetDrawTargetScreen(kDrawScreenBack);
    if (read_while_target) return p;
    // Drawn as a graph onto the screen: its texture holds what was drawn once drawing left it.
    ClearDrawTarget();
    DrawGraphAt(0, 0, graph, 0);
    return ReadTarget(48, 40);
  };
  const std::vector<uint32_t> reference = draw(plain, false);
  for (bool while_target : {false, true}) {
    SCOPED_TRACE(while_target ? "read while the target" : "drawn on the screen after drawing left it");
    // A graph of its own for each pass, so that neither sees what the other resolved.
    const int graph = while_target ? MakeGraphFromSettings(&settings, 48, 40, 0, 0, 0) : sampled;
    ASSERT_GT(graph, 0);
    const std::vector<uint32_t> p = draw(graph, while_target);
    ASSERT_EQ(p.size(), reference.size());
    ASSERT_EQ(p.size(), 48u * 40u);
    int wrong = 0, between = 0;
    const uint32_t bg = 0x141E28, fg = 0xF0C864;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 48; ++x) {
        const uint32_t c = p[static_cast<size_t>(y) * 48 + x] & 0xFFFFFF;
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = std::clamp(x + dx, 0, 47), ny = std::clamp(y + dy, 0, 39);
            uniform = uniform && reference[static_cast<size_t>(ny) * 48 + nx] == reference[static_cast<size_t>(y) * 48 + x];
          }
        bool ok = true;
        if (uniform) {
          ok = c == (reference[static_cast<size_t>(y) * 48 + x] & 0xFFFFFF);
        } else {
          // Each channel between the background's and the triangle's, in one proportion
          // within a step.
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
  EXPECT_EQ(std::count_if(reference.begin(), reference.end(),
                          [](uint32_t c) { return (c & 0xFFFFFF) != 0x141E28 && (c & 0xFFFFFF) != 0xF0C864; }),
            0);
}

}  // namespace graph_target_kinds
}  // namespace d3d11_test
