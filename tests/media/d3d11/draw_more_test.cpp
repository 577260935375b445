// Further draws on the Direct3D 11 back end over Mesa's software rasteriser: thick lines,
// rings, tiled fills and pattern graphs against the software renderer (each scene drawn once
// in software and once on the device, the graphics system restarted between), and the draws
// only a device makes (coloured vertex lists, cross-fades, the affine quad) against plain
// models of what they should show.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "media/core/memory_arith.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_draw_more.h"
#include "media/d3d11/d3d11_shapes.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d11/scene_compare.h"
#include "tests/support/pattern_placement_cases.h"

namespace d3d11_test {
namespace draw_more {

using namespace ZiDiv;
using namespace platform::d3d11;

constexpr int kWidth = kSceneWidth, kHeight = kSceneHeight;
constexpr uint32_t kBackground = 0x282828;

uint32_t Texel(int x, int y) {
  return static_cast<uint32_t>((x * 23 + y * 5) & 0xFF) << 16 | static_cast<uint32_t>((x * 7 + y * 29) & 0xFF) << 8 |
         static_cast<uint32_t>((x * 11 ^ y * 13) & 0xFF);
}

// A graph whose pixels are `colour(x, y)`; a blend (pattern) graph when `blend` is set.
int MakeGraph(int width, int height, const std::function<uint32_t(int, int)>& colour, bool blend) {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.blend_graph = blend ? 1 : 0;
  return MakeFilledGraph(settings, width, height, colour, blend ? 1 : 0, 0);
}

// The pattern's value (its red channel) steps by 8 across and down, so that no pixel equals a
// border value that is not a multiple of 8.
uint32_t PatternValue(int x, int y) { return static_cast<uint32_t>((x * 8 + y * 24) & 0xFF); }
uint32_t PatternPixel(int x, int y) { return PatternValue(x, y) << 16 | 0x0040C0u; }

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

enum class Match {
  kExact,      // every pixel the same
  kNeighbour,  // each pixel equals the software pixel there or at one of its eight neighbours
  kOneStep,    // one weighting of a channel: each channel within 1
  kRamp,       // a weight from two formulas of the same ramp: each channel within 3
};

// Graphs every scene gets: a 20 x 12 picture and a 24 x 16 pattern graph.
struct Graphs {
  int picture, pattern;
};

struct Scene {
  const char* name;
  Match match;
  std::function<void(const Graphs&)> draw;
};

class DrawMoreTest : public SceneTest {
 protected:
  Picture Run(const Scene& scene, bool device) {
    BeginScene(device);
    const Graphs graphs{MakeGraph(20, 12, Texel, false), MakeGraph(24, 16, PatternPixel, true)};
    EXPECT_GE(graphs.picture, 0);
    EXPECT_GE(graphs.pattern, 0);
    if (graphs.picture >= 0 && graphs.pattern >= 0) scene.draw(graphs);
    Picture picture = ReadScreen();
    EndScene();
    return picture;
  }
};

TEST_F(DrawMoreTest, ScenesOnTheDeviceMatchTheSoftwareRenderer) {
  const uint32_t orange = PackScreenColor(255, 160, 20), teal = PackScreenColor(20, 200, 180);
  const Scene scenes[] = {
      {"rings of odd and even thickness, clipped", Match::kExact,
       [=](const Graphs&) {
         DrawCircleShape(30, 30, 18, orange, 0, 5);
         DrawCircleShape(80, 10, 14, teal, 0, 4);
         DrawOvalShape(50, 45, 30, 12, teal, 0, 3);
         DrawOvalShape(10, 55, 8, 20, orange, 0, 6);
       }},
      {"rings inside a draw area", Match::kExact,
       [=](const Graphs&) {
         SetDrawAreaRect(20, 10, 60, 40);
         DrawCircleShape(40, 25, 20, orange, 0, 7);
       }},
      {"thick lines", Match::kNeighbour,
       [=](const Graphs&) {
         DrawLineShape(5, 5, 80, 50, orange, 4);
         DrawLineShape(90, 5, 20, 60, teal, 6);
         DrawLineShape(10, 40, 60, 40, orange, 3);
       }},
      {"a tiled fill", Match::kExact,
       [](const Graphs& g) { DrawGraphTiledInRect(5, 4, 83, 58, 7, 3, 1.0, 0.0, g.picture, 0); }},
      {"a tiled fill at twice the size", Match::kExact,
       [](const Graphs& g) { DrawGraphTiledInRect(90, 60, 2, 2, 0, 0, 2.0, 0.0, g.picture, 1); }},
      // The software renderer weights the kept pixels by 255 / 256.
      {"a graph through a pattern border", Match::kOneStep,
       [](const Graphs& g) {
         SetPatternGraphWithParams(g.pattern, 1, 100, 0);
         DrawGraphAt(10, 20, g.picture, 0);
         DrawGraphAt(50, 3, g.picture, 0);
       }},
      // The device's soft border is a clamped line through the pattern value, the software's a
      // table of integer steps of the same line: they part by a few steps on the slope.
      {"a graph through a soft pattern border", Match::kRamp,
       [](const Graphs& g) {
         SetBlendModeAndParam(1, 255);
         SetPatternGraphWithParams(g.pattern, 1, 128, 64);
         DrawGraphAt(10, 20, g.picture, 0);
       }},
      {"a pattern border ended again", Match::kOneStep,
       [](const Graphs& g) {
         SetPatternGraphWithParams(g.pattern, 1, 180, 0);
         DrawGraphAt(10, 20, g.picture, 0);
         SetPatternGraphWithParams(-1, 1, 0, 0);
         DrawGraphAt(50, 20, g.picture, 0);
       }},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const Picture soft = Run(scene, false);
    const Picture device = Run(scene, true);
    const int steps = scene.match == Match::kOneStep ? 1 : scene.match == Match::kRamp ? 3 : 0;
    ExpectPicturesAgree(soft, device, steps, scene.match == Match::kNeighbour);
    int drawn = 0;
    for (uint32_t pixel : soft.pixels)
      if (pixel != kBackground) ++drawn;
    // Every scene draws something, so that an empty picture on both sides cannot pass.
    EXPECT_GT(drawn, 50);
  }
}

// The pattern border keeps the pixels whose pattern value lies above the border and drops the
// others: checked against the pattern itself, not only against the software renderer.
TEST_F(DrawMoreTest, APatternBorderKeepsThePixelsAboveIt) {
  BeginScene(true);
  const int picture = MakeGraph(20, 12, Texel, false), pattern = MakeGraph(24, 16, PatternPixel, true);
  ASSERT_GE(picture, 0);
  ASSERT_GE(pattern, 0);
  ASSERT_EQ(SetPatternGraphWithParams(pattern, 1, 100, 0), 0);
  ASSERT_EQ(DrawGraphAt(10, 20, picture, 0), 0);
  const Picture p = ReadScreen();
  ASSERT_EQ(p.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  int kept = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool above = PatternValue(x, y) > 100;
      kept += above ? 1 : 0;
      EXPECT_EQ(p.At(10 + x, 20 + y), above ? Texel(x, y) : kBackground) << x << "," << y;
    }
  EXPECT_GT(kept, 20);
  EXPECT_LT(kept, 220);
  EndScene();
}

// A pattern graph released while it blends takes its texture out of the blend: the next draw
// shows the graph plain, and no released view is bound.
TEST_F(DrawMoreTest, ReleasingThePatternGraphEndsItsBlend) {
  BeginScene(true);
  const int picture = MakeGraph(20, 12, Texel, false), pattern = MakeGraph(24, 16, PatternPixel, true);
  ASSERT_GE(picture, 0);
  ASSERT_GE(pattern, 0);
  ASSERT_EQ(SetPatternGraphWithParams(pattern, 1, 100, 0), 0);
  ASSERT_EQ(DrawGraphAt(10, 20, picture, 0), 0);
  ASSERT_EQ(ReleaseGraphHandle(pattern), 0);
  EXPECT_EQ(GetD3D11BlendSettings().blend_view, nullptr);
  ASSERT_EQ(DrawGraphAt(50, 20, picture, 0), 0);
  const Picture p = ReadScreen();
  ASSERT_EQ(p.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(p.At(50 + x, 20 + y), Texel(x, y)) << x << "," << y;
  EndScene();
}

// A cross-fade mixes the graph with the pattern graph's colour by the value given: each pixel
// within two steps of the mix worked out from the two pictures.
TEST_F(DrawMoreTest, ACrossFadeMixesTheGraphWithThePattern) {
  BeginScene(true);
  const int picture = MakeGraph(20, 12, Texel, false), pattern = MakeGraph(24, 16, PatternPixel, true);
  ASSERT_GE(picture, 0);
  ASSERT_GE(pattern, 0);
  const int ratio = 96;
  ASSERT_EQ(SetPatternGraphWithParams(pattern, 0, ratio, 0), 0);
  ASSERT_EQ(DrawGraphAt(4, 4, picture, 0), 0);
  ASSERT_EQ(DrawGraphStretched(40, 20, 80, 44, picture, 0), 0);
  const Picture p = ReadScreen();
  ASSERT_EQ(p.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  const auto mix = [&](int x, int y) {
    const uint32_t a = Texel(x, y), b = PatternPixel(x, y);
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
      const int c = Channel(a, shift) + (Channel(b, shift) - Channel(a, shift)) * ratio / 255;
      out |= static_cast<uint32_t>(c) << shift;
    }
    return out;
  };
  int wrong = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      if (!WithinSteps(p.At(4 + x, 4 + y), mix(x, y), 2) && ++wrong <= 4)
        ADD_FAILURE() << x << "," << y << std::hex << ": " << p.At(4 + x, 4 + y) << " not " << mix(x, y);
      // Stretched twice: texel (x, y) covers the pixels (40 + 2x .. 41 + 2x, 20 + 2y ..).
      if (!WithinSteps(p.At(40 + 2 * x + 1, 20 + 2 * y + 1), mix(x, y), 2) && ++wrong <= 4)
        ADD_FAILURE() << "stretched " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
  EndScene();
}

// With a pattern graph a quad draw takes the affine path: its corners truncated to whole
// pixels, each tile corner mapped by the triangle it lies in, written with blend coordinates.
TEST_F(DrawMoreTest, AQuadWithAPatternGoesThroughTheAffinePath) {
  BeginScene(true);
  const int picture = MakeGraph(20, 12, Texel, false), pattern = MakeGraph(24, 16, PatternPixel, true);
  ASSERT_GE(picture, 0);
  ASSERT_GE(pattern, 0);
  ASSERT_EQ(SetPatternGraphWithParams(pattern, 2, 0, 0), 0);
  Graphics_D3D11_FlushVertexBatch(0, 0);
  // A parallelogram given clockwise from the top-left, with fractions that are dropped.
  ASSERT_EQ(DrawGraphOnQuadF(10.7f, 5.2f, 50.9f, 5.9f, 60.3f, 29.5f, 20.1f, 29.99f, picture, 0), 0);
  const D3D11VertexBatch& batch = GetD3D11VertexBatch();
  ASSERT_EQ(batch.texture_mode, 2);
  ASSERT_EQ(batch.count, 6);
  struct Expected {
    float x, y, u, v, bu, bv;
  };
  const GraphDrawTile& tile = GraphTiles(GetGraphData(picture))[0];
  const float tw = static_cast<float>(tile.piece->texture_width), th = static_cast<float>(tile.piece->texture_height);
  const GraphTexturePiece& blend_piece = GetGraphData(pattern)->image->pieces[0];
  const float bw = static_cast<float>(blend_piece.texture_width), bh = static_cast<float>(blend_piece.texture_height);
  // Top-left, top-right, bottom-left, bottom-right; the order TL, TR, BL, BR, BL, TR.
  const Expected corners[4] = {{10, 5, 0, 0, 0, 0},
                               {50, 5, 20 / tw, 0, 20 / bw, 0},
                               {20, 29, 0, 12 / th, 0, 12 / bh},
                               {60, 29, 20 / tw, 12 / th, 20 / bw, 12 / bh}};
  static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
  const uint8_t* at = batch.write - 6 * 40;
  for (int i = 0; i < 6; ++i, at += 40) {
    float f[10];
    std::memcpy(f, at, sizeof f);
    const Expected& e = corners[kOrder[i]];
    EXPECT_NEAR(f[0], e.x, 1e-4) << i;
    EXPECT_NEAR(f[1], e.y, 1e-4) << i;
    EXPECT_NEAR(f[6], e.bu, 1e-6) << i;
    EXPECT_NEAR(f[7], e.bv, 1e-6) << i;
    EXPECT_NEAR(f[8], e.u, 1e-6) << i;
    EXPECT_NEAR(f[9], e.v, 1e-6) << i;
  }
  EndScene();
}

// A vertex of a draw through a pattern graph is 40 bytes: x, y, z, rhw (floats at 0 to 12), the
// draw colour at 16, a second colour at 20, then the pattern's u, v at 24 and 28 and the graph's
// u, v at 32 and 36. The model places each corner from the graph pixel it stands for: a plain
// draw moves it by the position, a turned one mirrors it about the graph's centre, rotates it
// and moves it to the given centre; the pattern (placed on the graph, moved by its position)
// always reads at the corner's unmoved graph pixel plus the pattern's position.
TEST_F(DrawMoreTest, ABlendVertexHoldsThePatternsCoordinatesBeforeTheGraphs) {
  struct Case {
    const char* name;
    int graph_w, graph_h, pattern_w, pattern_h;
    bool turned;
    float x, y;       // the top-left corner, or the centre of a turned draw
    double angle;     // turned draws only
    int mirror;       // the horizontal turn flag of a turned draw
    int pattern_x, pattern_y;
  };
  const Case cases[] = {
      {"plain 37 x 23 over a 29 x 19 pattern", 37, 23, 29, 19, false, 5, 7, 0.0, 0, 3, -2},
      {"plain 21 x 9 over a 33 x 17 pattern", 21, 9, 33, 17, false, 50, 40, 0.0, 0, -5, 4},
      {"turned 31 x 17 over a 29 x 19 pattern", 31, 17, 29, 19, true, 48.5f, 31.25f, 0.7, 0, 1, 3},
      {"turned and mirrored 19 x 13 over a 23 x 15 pattern", 19, 13, 23, 15, true, 40, 30, -2.1, 1, -3, -1},
  };
  BeginScene(true);
  // Bilinear sampling: the turned corners are placed without any half-pixel adjustment.
  ASSERT_EQ(SetDrawFilterMode(1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = MakeGraph(c.graph_w, c.graph_h, Texel, false);
    const int pattern = MakeGraph(c.pattern_w, c.pattern_h, PatternPixel, true);
    ASSERT_GE(graph, 0);
    ASSERT_GE(pattern, 0);
    ASSERT_EQ(SetPatternGraphWithParams(pattern, 0, 128, 0), 0);
    SetPatternPlacementForTest(c.pattern_x, c.pattern_y, 0);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    if (c.turned)
      ASSERT_EQ(DrawGraphRotatedTurnF(c.x, c.y, 1.0, c.angle, graph, 0, c.mirror, 0), 0);
    else
      ASSERT_EQ(DrawGraphAt(static_cast<int>(c.x), static_cast<int>(c.y), graph, 0), 0);
    const D3D11VertexBatch& batch = GetD3D11VertexBatch();
    ASSERT_EQ(batch.texture_mode, 2);
    ASSERT_EQ(batch.count, 6);
    const GraphTexturePiece& piece = *GraphTiles(GetGraphData(graph))[0].piece;
    const GraphTexturePiece& pattern_piece = *GraphTiles(GetGraphData(pattern))[0].piece;
    const double w = c.graph_w, h = c.graph_h;
    // Top-left, top-right, bottom-left, bottom-right; written TL, TR, BL, BR, BL, TR.
    const double gx[4] = {0, w, 0, w}, gy[4] = {0, 0, h, h};
    static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
    const uint8_t* at = batch.write - 6 * 40;
    for (int i = 0; i < 6; ++i, at += 40) {
      SCOPED_TRACE(i);
      const int k = kOrder[i];
      double x = c.x + gx[k], y = c.y + gy[k];
      if (c.turned) {
        const double dx = (gx[k] - w / 2) * (c.mirror == 1 ? -1.0 : 1.0), dy = gy[k] - h / 2;
        x = c.x + dx * std::cos(c.angle) - dy * std::sin(c.angle);
        y = c.y + dy * std::cos(c.angle) + dx * std::sin(c.angle);
      }
      float f[10];
      uint32_t colours[2];
      std::memcpy(f, at, sizeof f);
      std::memcpy(colours, at + 16, sizeof colours);
      // Positions through single-precision sine and cosine: within a thousandth of a pixel.
      EXPECT_NEAR(f[0], x, 1e-3);
      EXPECT_NEAR(f[1], y, 1e-3);
      EXPECT_EQ(f[2], GetDrawSettings().depth_2d);
      EXPECT_EQ(f[3], 1.0f);
      EXPECT_EQ(colours[0], 0xFFFFFFFFu);
      EXPECT_NEAR(f[6], (gx[k] + c.pattern_x) / pattern_piece.texture_width, 1e-6);
      EXPECT_NEAR(f[7], (gy[k] + c.pattern_y) / pattern_piece.texture_height, 1e-6);
      EXPECT_NEAR(f[8], gx[k] / piece.texture_width, 1e-6);
      EXPECT_NEAR(f[9], gy[k] / piece.texture_height, 1e-6);
    }
    Graphics_D3D11_FlushVertexBatch(0, 0);
    SetPatternPlacementForTest(0, 0, 0);
    ASSERT_EQ(SetPatternGraphWithParams(-1, 0, 0, 0), 0);
    DeleteHandle(graph);
    DeleteHandle(pattern);
  }
  SetDrawFilterMode(0);
  EndScene();
}

// Where the pattern graph lies, by its position and position mode in the draw settings, for
// every image draw that writes blend coordinates (the cases and the formula:
// tests/support/pattern_placement_cases.h). This device's vertices lie on the screen positions
// they stand for.
TEST_F(DrawMoreTest, ThePatternLiesOnTheScreenInPositionModeOneElseOnTheGraphMovedByItsPosition) {
  BeginScene(true);
  for (const pattern_cases::Case& c : pattern_cases::kCases) {
    SCOPED_TRACE(c.name);
    const pattern_cases::Sizes size = pattern_cases::SizesOf(c);
    GraphCreateSettings settings;
    InitGraphCreateSettings(&settings);
    settings.max_texture_size = size.max_texture;
    const int graph = MakeFilledGraph(settings, size.graph_w, size.graph_h, Texel, 0, 0);
    settings.blend_graph = 1;
    const int blend = MakeFilledGraph(settings, size.blend_w, size.blend_h, PatternPixel, 1, 0);
    ASSERT_GE(graph, 0);
    ASSERT_GE(blend, 0);
    ASSERT_EQ(SetPatternGraphWithParams(blend, 0, 128, 0), 0);
    SetPatternPlacementForTest(c.x, c.y, c.mode);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    const pattern_cases::Quad quad = pattern_cases::BatchQuad(0.0f);
    ASSERT_EQ(pattern_cases::DrawCase(c, graph, quad), 0);
    const D3D11VertexBatch& batch = GetD3D11VertexBatch();
    ASSERT_EQ(batch.texture_mode, 2);
    ASSERT_GE(batch.count, 6);
    // The last six vertices: the last tile's quad (x, y at floats 0, 1; blend u, v at 6, 7).
    pattern_cases::Vertex written[6];
    const uint8_t* at = batch.write - 6 * 40;
    for (int i = 0; i < 6; ++i, at += 40) {
      float f[10];
      std::memcpy(f, at, sizeof f);
      written[i] = {f[0], f[1], f[6], f[7]};
    }
    pattern_cases::ExpectPlacement(c, GetGraphData(graph), GetGraphData(blend), written, 0.0, quad);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    SetPatternPlacementForTest(0, 0, 0);
    ASSERT_EQ(SetPatternGraphWithParams(-1, 0, 0, 0), 0);
    DeleteHandle(graph);
    DeleteHandle(blend);
  }
  EndScene();
}

// A stretched draw under a pattern fixed to the graph, cut by the draw area: each corner moved
// into the area keeps the pattern on the graph's own pixels, its pattern texel the graph texel it
// shows, so the part of the picture inside the area is the same as without the cut (cases:
// tests/support).
TEST_F(DrawMoreTest, AClippedStretchedDrawKeepsThePatternOnTheGraphsOwnPixels) {
  BeginScene(true);
  for (const pattern_cases::ClipCase& c : pattern_cases::kClipCases) {
    SCOPED_TRACE(c.name);
    GraphCreateSettings settings;
    InitGraphCreateSettings(&settings);
    const int graph = MakeFilledGraph(settings, c.w, c.h, Texel, 0, 0);
    settings.blend_graph = 1;
    const int blend = MakeFilledGraph(settings, c.w, c.h, PatternPixel, 1, 0);
    pattern_cases::StartClipCase(c, graph, blend);
    if (HasFatalFailure()) return;
    const GraphDrawTile& t = GraphTiles(GetGraphData(graph))[0];
    const GraphDrawTile& bt = GraphTiles(GetGraphData(blend))[0];
    Graphics_D3D11_FlushVertexBatch(0, 0);
    ASSERT_EQ(DrawGraphStretched(c.x1, c.y1, c.x2, c.y2, graph, 0), 0);
    const D3D11VertexBatch& batch = GetD3D11VertexBatch();
    ASSERT_EQ(batch.texture_mode, 2);
    ASSERT_GE(batch.count, 6);
    bool cut = false;
    // x, y at floats 0, 1; blend u, v at 6, 7; u, v at 8, 9.
    const uint8_t* at = batch.write - 6 * 40;
    for (int i = 0; i < 6; ++i, at += 40) {
      SCOPED_TRACE(i);
      float f[10];
      std::memcpy(f, at, sizeof f);
      cut = pattern_cases::ExpectPatternOnGraphPixel(c, f[0], f[1], f[8], f[9], f[6], f[7], 0.0, t, bt) || cut;
    }
    EXPECT_TRUE(cut);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    ASSERT_EQ(SetPatternGraphWithParams(-1, 0, 0, 0), 0);
    DeleteHandle(graph);
    DeleteHandle(blend);
  }
  ASSERT_EQ(SetDrawAreaRect(0, 0, kWidth, kHeight), 0);
  EndScene();
}

// Coloured vertex lists are drawn only by a device: a fan of solid triangles fills its
// rectangle in the vertex colour (red and blue where the caller put them), a textured list
// puts the graph's texels where a plain draw does, and the caller's array is left unchanged.
TEST_F(DrawMoreTest, VertexListsDrawOnTheDeviceAndNothingInSoftware) {
  const auto vertex = [](float x, float y, uint8_t r, uint8_t g, uint8_t b, float u, float v) {
    Vertex2D out{};
    out.x = x;
    out.y = y;
    out.z = 0.0f;
    out.rhw = 1.0f;
    out.r = r;
    out.g = g;
    out.b = b;
    out.a = 255;
    out.u = u;
    out.v = v;
    return out;
  };
  // A fan over (10, 10)-(40, 30) and a list of two triangles over the picture at (50, 30).
  const Vertex2D fan[4] = {vertex(10, 10, 250, 20, 5, 0, 0), vertex(40, 10, 250, 20, 5, 0, 0),
                           vertex(40, 30, 250, 20, 5, 0, 0), vertex(10, 30, 250, 20, 5, 0, 0)};
  for (bool device : {false, true}) {
    SCOPED_TRACE(device ? "device" : "software");
    BeginScene(device);
    const int picture = MakeGraph(20, 12, Texel, false);
    ASSERT_GE(picture, 0);
    const GraphDrawTile& tile = GraphTiles(GetGraphData(picture))[0];
    const float u1 = tile.vertex_u[1], v1 = tile.vertex_v[2];
    const Vertex2D list[6] = {vertex(50, 30, 255, 255, 255, 0, 0),   vertex(70, 30, 255, 255, 255, u1, 0),
                              vertex(50, 42, 255, 255, 255, 0, v1),  vertex(70, 42, 255, 255, 255, u1, v1),
                              vertex(50, 42, 255, 255, 255, 0, v1),  vertex(70, 30, 255, 255, 255, u1, 0)};
    Vertex2D kept[4];
    std::memcpy(kept, fan, sizeof kept);
    EXPECT_EQ(DrawPrimitive2DWithGraph(fan, 4, 6, kNoGraphForVertices, 0), 0);
    EXPECT_EQ(std::memcmp(kept, fan, sizeof kept), 0);
    EXPECT_EQ(DrawPrimitive2DWithGraph(list, 6, 4, picture, 0), 0);
    const Picture p = ReadScreen();
    ASSERT_EQ(p.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint32_t expected = kBackground;
        if (device && x >= 10 && x < 40 && y >= 10 && y < 30) expected = 0xFA1405;
        if (device && x >= 50 && x < 70 && y >= 30 && y < 42) expected = Texel(x - 50, y - 30);
        if (p.At(x, y) != expected) {
          ADD_FAILURE() << x << "," << y << std::hex << ": " << p.At(x, y) << " not " << expected;
          y = kHeight;
          break;
        }
      }
    EndScene();
  }
}

// Turned tiles of a fill leave no gap: every pixel of the rectangle shows a texel of the
// graph, and nothing outside it is touched, in software and on the device (whose tiles share
// their corner points exactly).
TEST_F(DrawMoreTest, ATurnedTiledFillCoversItsRectangle) {
  for (bool device : {false, true}) {
    SCOPED_TRACE(device ? "device" : "software");
    BeginScene(device);
    // A picture without the background's colour, so that any gap shows.
    const int picture = MakeGraph(20, 12, [](int x, int y) { return 0x800000u | Texel(x, y); }, false);
    ASSERT_GE(picture, 0);
    ASSERT_EQ(DrawGraphTiledInRect(10, 8, 70, 50, 3, 1, 1.0, 0.7, picture, 0), 0);
    const Picture p = ReadScreen();
    ASSERT_EQ(p.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    int gaps = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool in = x >= 10 && x < 70 && y >= 8 && y < 50;
        if (in && p.At(x, y) == kBackground) ++gaps;
        if (!in && p.At(x, y) != kBackground) ++outside;
      }
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(outside, 0);
    EndScene();
  }
}

// A ring of thickness below 2 is refused, and so is a thick oval whose radius passes 32,767
// (its walk would overflow); a ring of any radius draws: one of radius 32,767 and thickness 2
// (outer radius 32,768) centred above the screen reaches down to row 31 below its centre's
// column and no further.
TEST_F(DrawMoreTest, RingsOfNoThicknessAndThickOvalsOfHugeRadiusAreRefused) {
  BeginScene(true);
  const uint32_t white = PackScreenColor(255, 255, 255);
  EXPECT_EQ(Graphics_D3D11_DrawThickCircle(40, 30, 10, white, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawThickOval(40, 30, 10, 10, white, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawThickOval(40, 30, 40000, 10, white, 3), -1);
  const Picture untouched = ReadScreen();
  ASSERT_EQ(untouched.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  for (uint32_t p : untouched.pixels) ASSERT_EQ(p, kBackground);
  EXPECT_EQ(Graphics_D3D11_DrawThickCircle(40, 30, 10, white, 2), 0);
  EXPECT_EQ(ReadScreen().At(40 + 10, 30), 0xFFFFFFu);
  EXPECT_EQ(Graphics_D3D11_DrawThickCircle(40, 30 - 32767, 32767, white, 2), 0);
  const Picture ring = ReadScreen();
  EXPECT_EQ(ring.At(40, 30 + 1), 0xFFFFFFu);
  EXPECT_EQ(ring.At(40, 30 + 2), kBackground);
  EndScene();
}

}  // namespace draw_more
}  // namespace d3d11_test
