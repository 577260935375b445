// The vertices the older device's image draws write into its batch, read from the batch before
// it is drawn: a graph at a position lands half a pixel back from it and is then cut to the draw
// area; a stretched graph scales from its first corner (a reversed pair mirrors it) and is cut
// likewise; under a blend graph each tile takes its blend tile; a batch of quads (text) is written as its caller placed it; the batch draws itself
// before a quad that would fill it; and a caller's vertex list is drawn as it is, textured or
// not, past the batch.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/pattern_placement_cases.h"

namespace d3d9_test {
namespace image_vertices {

using namespace ZiDiv;
using namespace platform::d3d9;

constexpr int kW = 64, kH = 48;

uint32_t Texel(int x, int y) {
  return static_cast<uint32_t>(40 + 20 * x) << 16 | static_cast<uint32_t>(30 + 25 * y) << 8 | 0x11u;
}

// A graph of width x height texels, each Texel(x, y), cut into tiles of at most `max_texture`
// texels a side (0: the device's largest texture).
int PatternGraph(int width, int height, int max_texture = 0) {
  BASEIMAGE image{};
  if (CreateBaseImageXRGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = Texel(x, y);
      SetBaseImagePixel(&image, x, y, static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF),
                        static_cast<int>(c & 0xFF), 255);
    }
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.max_texture_size = max_texture;
  const int graph = MakeGraphFromSettings(&settings, width, height, 0, 0, 0);
  const IntRect whole{0, 0, width, height};
  if (graph >= 0) BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 1, 0);
  ReleaseBaseImage(&image);
  return graph;
}

const D3D9BatchVertex* Batched() { return reinterpret_cast<const D3D9BatchVertex*>(GetD3D9DrawState().vertices); }

class ImageVerticesTest : public StartedDeviceTest {
 protected:
  void SetUp() override {
    StartedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  }
};

// Six vertices a quad: top-left, top-right, bottom-left, bottom-right, bottom-left, top-right.
constexpr int kCorner[6] = {0, 1, 2, 3, 2, 1};

// A graph at (xf, yf): each corner at xf - 0.5 + its tile x (yf likewise), then moved into the
// draw area, its u and v following by the distance moved over the texture's size. Odd sizes and
// each edge crossed.
TEST_F(ImageVerticesTest, AGraphLandsHalfAPixelBackAndIsThenCutToTheDrawArea) {
  struct Case {
    const char* name;
    int w, h;
    IntRect area;
    float xf, yf;
    float left, right, top, bottom;  // expected corner positions
    float cut_left, cut_right, cut_top, cut_bottom;  // expected texels cut at each edge
  };
  const Case cases[] = {
      {"wholly inside", 8, 6, {0, 0, kW, kH}, 20.0f, 10.0f, 19.5f, 27.5f, 9.5f, 15.5f, 0, 0, 0, 0},
      {"across the left edge by 3", 8, 6, {10, 0, kW, kH}, 7.5f, 10.0f, 10.0f, 15.0f, 9.5f, 15.5f, 3, 0, 0, 0},
      {"odd sizes across the right and bottom edges", 7, 5, {0, 0, 60, 40}, 56.5f, 37.5f, 56.0f, 60.0f, 37.0f,
       40.0f, 0, 3, 0, 2},
      {"across the top by a fraction", 5, 3, {0, 4, kW, kH}, 30.0f, 3.25f, 29.5f, 34.5f, 4.0f, 5.75f, 0, 0, 1.25f,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = PatternGraph(c.w, c.h);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SetDrawAreaRect(c.area.left, c.area.top, c.area.right, c.area.bottom), 0);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    const GraphHandleData* g = GetGraphData(graph);
    const GraphTexturePiece& piece = *GraphTiles(g)[0].piece;
    const float tw = static_cast<float>(piece.texture_width), th = static_cast<float>(piece.texture_height);
    ASSERT_EQ(DrawGraphAtF(c.xf, c.yf, graph, 0), 0);
    ASSERT_EQ(GetD3D9DrawState().count, 6);
    const float xs[4] = {c.left, c.right, c.left, c.right}, ys[4] = {c.top, c.top, c.bottom, c.bottom};
    const float us[4] = {c.cut_left / tw, (c.w - c.cut_right) / tw, c.cut_left / tw, (c.w - c.cut_right) / tw};
    const float vs[4] = {c.cut_top / th, c.cut_top / th, (c.h - c.cut_bottom) / th, (c.h - c.cut_bottom) / th};
    for (int i = 0; i < 6; ++i) {
      const D3D9BatchVertex& v = Batched()[i];
      const int k = kCorner[i];
      EXPECT_FLOAT_EQ(v.x, xs[k]) << i;
      EXPECT_FLOAT_EQ(v.y, ys[k]) << i;
      EXPECT_NEAR(v.u, us[k], 1e-6) << i;
      EXPECT_NEAR(v.v, vs[k], 1e-6) << i;
      EXPECT_EQ(v.rhw, 1.0f) << i;
      EXPECT_EQ(v.z, GetDrawSettings().depth_2d) << i;
    }
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    DeleteHandle(graph);
  }
}

// A graph stretched from (x1, y1) to (x2, y2): each corner at its tile corner times the scale
// plus the first corner, half a pixel back; a corner past the draw area (less half a pixel on
// every edge) moves onto it, its u or v following by the distance over the texture's size
// times the scale. A reversed pair mirrors the graph. Corners are compared as a set of four
// (x, y, u, v), whatever the order of the six vertices. Odd sizes and scales in every row.
TEST_F(ImageVerticesTest, AStretchedGraphsCornersScaleFromItsFirstCornerAndAreCutToTheArea) {
  struct Case {
    const char* name;
    int w, h;
    IntRect area;
    int x1, y1, x2, y2;
    // The expected corners left to right and top to bottom on the screen, and the graph pixels
    // (texels) each of those screen edges shows.
    float left, right, top, bottom;
    float texel_left, texel_right, texel_top, texel_bottom;
  };
  const Case cases[] = {
      {"twice, inside", 8, 6, {0, 0, kW, kH}, 10, 10, 26, 22, 9.5f, 25.5f, 9.5f, 21.5f, 0, 8, 0, 6},
      {"mirrored left to right", 8, 6, {0, 0, kW, kH}, 26, 10, 10, 22, 9.5f, 25.5f, 9.5f, 21.5f, 8, 0, 0, 6},
      {"three by two, across the left edge", 7, 5, {10, 0, kW, kH}, 4, 10, 25, 20, 9.5f, 24.5f, 9.5f, 19.5f, 2, 7,
       0, 5},
      {"mirrored both ways, across the right and top edges", 7, 5, {0, 3, 30, kH}, 34, 10, 20, -5, 19.5f, 29.5f, 2.5f,
       9.5f, 7, 2, 7.0f / 3.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int graph = PatternGraph(c.w, c.h);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SetDrawAreaRect(c.area.left, c.area.top, c.area.right, c.area.bottom), 0);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    const GraphTexturePiece& piece = *GraphTiles(GetGraphData(graph))[0].piece;
    const float tw = static_cast<float>(piece.texture_width), th = static_cast<float>(piece.texture_height);
    ASSERT_EQ(DrawGraphStretched(c.x1, c.y1, c.x2, c.y2, graph, 0), 0);
    ASSERT_EQ(GetD3D9DrawState().count, 6);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const D3D9BatchVertex& v = Batched()[i];
      const bool at_left = std::fabs(v.x - c.left) < 1e-4f, at_top = std::fabs(v.y - c.top) < 1e-4f;
      EXPECT_TRUE(at_left || std::fabs(v.x - c.right) < 1e-4f) << v.x;
      EXPECT_TRUE(at_top || std::fabs(v.y - c.bottom) < 1e-4f) << v.y;
      EXPECT_NEAR(v.u, (at_left ? c.texel_left : c.texel_right) / tw, 1e-5) << "at x " << v.x;
      EXPECT_NEAR(v.v, (at_top ? c.texel_top : c.texel_bottom) / th, 1e-5) << "at y " << v.y;
    }
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    DeleteHandle(graph);
  }
  ASSERT_EQ(SetDrawAreaRect(0, 0, kW, kH), 0);
}

// A stretched draw of no width or no height is refused and writes nothing; the integer flag
// reaches the preparation only where the filter is not bilinear.
TEST_F(ImageVerticesTest, AStretchedDrawOfNoWidthIsRefusedAndTheIntegerFlagFollowsTheFilter) {
  const int graph = PatternGraph(5, 3);
  ASSERT_GT(graph, 0);
  GraphHandleData* g = GetGraphData(graph);
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  EXPECT_EQ(Graphics_D3D9_DrawImageStretched(4, 4, 4, 9, 4, 4, 4, 9, g, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_DrawImageStretched(4, 4, 9, 4, 4, 4, 9, 4, g, 0, 1), -1);
  EXPECT_EQ(GetD3D9DrawState().count, 0);
  struct Case {
    int filter, integer;
    uint32_t bit;
  };
  for (const Case& c : {Case{0, 1, 2u}, Case{2, 1, 2u}, Case{1, 1, 0u}, Case{0, 0, 0u}}) {
    SCOPED_TRACE(std::to_string(c.filter) + " " + std::to_string(c.integer));
    ASSERT_EQ(SetDrawFilterMode(c.filter), 0);
    ASSERT_EQ(Graphics_D3D9_DrawImageStretched(4, 4, 14, 10, 4, 4, 14, 10, g, 0, c.integer), 0);
    EXPECT_EQ(GetD3D9DrawState().prepared_flags & 2u, c.bit);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  }
  ASSERT_EQ(SetDrawFilterMode(0), 0);
  DeleteHandle(graph);
}

// Under a blend graph each tile of a graph takes the blend tile of the same place when both are
// cut into as many tiles, else the blend graph's first tile: its blend coordinates are the
// graph pixels of the corner less that blend tile's corner, over its texture's size.
TEST_F(ImageVerticesTest, EachTileTakesTheBlendTileOfItsPlaceOrTheFirstWhenTheCountsDiffer) {
  struct Case {
    const char* name;
    int graph_w, blend_w;  // both 4 high, cut into tiles 4 texels square
    bool same_place;
  };
  for (const Case& c : {Case{"two tiles over three", 8, 12, false}, Case{"two over two", 8, 8, true},
                        Case{"two over one", 8, 4, false}}) {
    SCOPED_TRACE(c.name);
    const int graph = PatternGraph(c.graph_w, 4, 4), blend = PatternGraph(c.blend_w, 4, 4);
    ASSERT_GT(graph, 0);
    ASSERT_GT(blend, 0);
    const GraphHandleData* g = GetGraphData(graph);
    const GraphHandleData* b = GetGraphData(blend);
    ASSERT_EQ(g->tile_count, c.graph_w / 4);
    ASSERT_EQ(b->tile_count, c.blend_w / 4);
    ASSERT_EQ(SetPatternGraphWithParams(blend, 0, 128, 0), 0);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    const int calls = GetD3D9DrawState().draw_calls;
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    // The vertices of the last tile are still in the batch's area after the flush (the last tile
    // of two is the one a blend graph of three would pair with its second tile by mistake).
    const int last = g->tile_count - 1;
    const GraphDrawTile& blend_tile = GraphTiles(b)[c.same_place ? last : 0];
    EXPECT_EQ(GetD3D9DrawState().blend_texture, static_cast<D3D9TextureObjects*>(blend_tile.piece->objects)->texture);
    const auto* out = reinterpret_cast<const D3D9BlendVertex*>(GetD3D9DrawState().vertices);
    const GraphDrawTile& t = GraphTiles(g)[last];
    const float bw = static_cast<float>(blend_tile.piece->texture_width);
    for (int i = 0; i < 6; ++i) {
      const int k = kCorner[i];
      EXPECT_FLOAT_EQ(out[i].blend_u, (t.vertex_x[k] - blend_tile.vertex_x[0]) / bw) << i;
      EXPECT_FLOAT_EQ(out[i].x, 10.0f - 0.5f + t.vertex_x[k]) << i;
    }
    // Each graph tile has its own texture: a batch a tile.
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, g->tile_count);
    ASSERT_EQ(SetPatternGraphWithParams(-1, 0, 0, 0), 0);
    DeleteHandle(graph);
    DeleteHandle(blend);
  }
}

// A batch of quads (as text draws its glyphs) is written as its caller placed it: each quad's
// corners and their own u and v, unmoved and uncut, every vertex with the draw colour; a batch
// of no quads prepares the draw and writes nothing.
TEST_F(ImageVerticesTest, AQuadBatchIsWrittenAsItsCallerPlacedIt) {
  const int graph = PatternGraph(16, 8);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetDrawAreaRect(10, 10, 30, 30), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  const float quads[2][16] = {{2.25f, 3.5f, 0.0f, 0.0f, 12.25f, 3.5f, 0.5f, 0.0f, 2.25f, 9.5f, 0.0f, 0.75f, 12.25f,
                               9.5f, 0.5f, 0.75f},
                              {40.0f, 41.0f, 0.125f, 0.25f, 47.0f, 41.0f, 0.5f, 0.25f, 40.0f, 46.0f, 0.125f, 1.0f,
                               47.0f, 46.0f, 0.5f, 1.0f}};
  const QuadBatchVertex* v = reinterpret_cast<const QuadBatchVertex*>(quads);
  QuadBatch batch{0, v, graph, 0};
  const int before = GetD3D9DrawState().preparations;
  ASSERT_EQ(DrawGraphQuadBatch(&batch), 0);
  EXPECT_EQ(GetD3D9DrawState().count, 0);
  EXPECT_EQ(GetD3D9DrawState().draw_texture,
            static_cast<D3D9TextureObjects*>(GraphTiles(GetGraphData(graph))[0].piece->objects)->texture);
  EXPECT_GT(GetD3D9DrawState().preparations, before);
  batch.quad_count = 2;
  ASSERT_EQ(DrawGraphQuadBatch(&batch), 0);
  ASSERT_EQ(GetD3D9DrawState().count, 12);
  for (int q = 0; q < 2; ++q)
    for (int i = 0; i < 6; ++i) {
      const D3D9BatchVertex& out = Batched()[q * 6 + i];
      const float* corner = &quads[q][kCorner[i] * 4];
      EXPECT_EQ(out.x, corner[0]) << q << " " << i;
      EXPECT_EQ(out.y, corner[1]) << q << " " << i;
      EXPECT_EQ(out.u, corner[2]) << q << " " << i;
      EXPECT_EQ(out.v, corner[3]) << q << " " << i;
      EXPECT_EQ(out.diffuse, GetD3D9DrawState().color) << q << " " << i;
    }
  DeleteHandle(graph);
}

// Under a blend graph every quad of a batch takes the same blend coordinates: each corner's is
// the graph tile's corner of its place less the blend tile's corner of the same place, over the
// blend texture's size (here a 16 x 8 graph over a 16 x 16 blend graph: 0 at the top corners,
// -8 / 16 at the bottom ones).
TEST_F(ImageVerticesTest, AQuadBatchUnderABlendGraphTakesTheBlendCoordinatesCornerByCorner) {
  const int graph = PatternGraph(16, 8), blend = PatternGraph(16, 16);
  ASSERT_GT(graph, 0);
  ASSERT_GT(blend, 0);
  ASSERT_EQ(SetPatternGraphWithParams(blend, 0, 128, 0), 0);
  const GraphTexturePiece& blend_piece = *GraphTiles(GetGraphData(blend))[0].piece;
  const float bw = static_cast<float>(blend_piece.texture_width), bh = static_cast<float>(blend_piece.texture_height);
  const float quads[2][16] = {{2, 3, 0, 0, 12, 3, 0.5f, 0, 2, 9, 0, 0.75f, 12, 9, 0.5f, 0.75f},
                              {30, 31, 0.25f, 0, 40, 31, 0.75f, 0, 30, 39, 0.25f, 1, 40, 39, 0.75f, 1}};
  const QuadBatch batch{2, reinterpret_cast<const QuadBatchVertex*>(quads), graph, 0};
  ASSERT_EQ(DrawGraphQuadBatch(&batch), 0);
  ASSERT_EQ(GetD3D9DrawState().count, 12);
  ASSERT_EQ(GetD3D9DrawState().batch_blend, 1);
  const auto* out = reinterpret_cast<const D3D9BlendVertex*>(GetD3D9DrawState().vertices);
  const float graph_x[4] = {0, 16, 0, 16}, graph_y[4] = {0, 0, 8, 8};
  const float blend_x[4] = {0, 16, 0, 16}, blend_y[4] = {0, 0, 16, 16};
  for (int q = 0; q < 2; ++q)
    for (int i = 0; i < 6; ++i) {
      const int k = kCorner[i];
      const D3D9BlendVertex& v = out[q * 6 + i];
      EXPECT_EQ(v.x, quads[q][k * 4]) << q << " " << i;
      EXPECT_EQ(v.u, quads[q][k * 4 + 2]) << q << " " << i;
      EXPECT_FLOAT_EQ(v.blend_u, (graph_x[k] - blend_x[k]) / bw) << q << " " << i;
      EXPECT_FLOAT_EQ(v.blend_v, (graph_y[k] - blend_y[k]) / bh) << q << " " << i;
    }
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  ASSERT_EQ(SetPatternGraphWithParams(-1, 0, 0, 0), 0);
  DeleteHandle(graph);
  DeleteHandle(blend);
}

// Where the pattern graph lies, by its position and position mode in the draw settings, for
// every image draw that writes blend coordinates (the cases and the formula:
// tests/support/pattern_placement_cases.h). This device's vertices lie half a pixel back from
// the screen positions they stand for.
TEST_F(ImageVerticesTest, ThePatternLiesOnTheScreenInPositionModeOneElseOnTheGraphMovedByItsPosition) {
  for (const pattern_cases::Case& c : pattern_cases::kCases) {
    SCOPED_TRACE(c.name);
    const pattern_cases::Sizes size = pattern_cases::SizesOf(c);
    const int graph = PatternGraph(size.graph_w, size.graph_h, size.max_texture);
    const int blend = PatternGraph(size.blend_w, size.blend_h, size.max_texture);
    ASSERT_GT(graph, 0);
    ASSERT_GT(blend, 0);
    ASSERT_EQ(SetPatternGraphWithParams(blend, 0, 128, 0), 0);
    SetPatternPlacementForTest(c.x, c.y, c.mode);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    const pattern_cases::Quad quad = pattern_cases::BatchQuad(0.5f);
    ASSERT_EQ(pattern_cases::DrawCase(c, graph, quad), 0);
    // Each tile has its own texture and draws the batch before the next: the batch holds the
    // last tile's quad.
    ASSERT_EQ(GetD3D9DrawState().batch_blend, 1);
    ASSERT_EQ(GetD3D9DrawState().count, 6);
    const auto* out = reinterpret_cast<const D3D9BlendVertex*>(GetD3D9DrawState().vertices);
    pattern_cases::Vertex written[6];
    for (int i = 0; i < 6; ++i) written[i] = {out[i].x, out[i].y, out[i].blend_u, out[i].blend_v};
    pattern_cases::ExpectPlacement(c, GetGraphData(graph), GetGraphData(blend), written, 0.5, quad);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    SetPatternPlacementForTest(0, 0, 0);
    ASSERT_EQ(SetPatternGraphWithParams(-1, 0, 0, 0), 0);
    DeleteHandle(graph);
    DeleteHandle(blend);
  }
}

// A stretched draw under a blend graph fixed to the graph, cut by the draw area: each corner
// moved into the area keeps the pattern on the graph's own pixels, its blend texel the graph
// texel it shows (the corner's u moved by the distance over the stretched size), so the part of
// the picture inside the area is the same as without the cut (cases: tests/support).
TEST_F(ImageVerticesTest, AClippedStretchedDrawKeepsThePatternOnTheGraphsOwnPixels) {
  for (const pattern_cases::ClipCase& c : pattern_cases::kClipCases) {
    SCOPED_TRACE(c.name);
    const int graph = PatternGraph(c.w, c.h), blend = PatternGraph(c.w, c.h);
    pattern_cases::StartClipCase(c, graph, blend);
    if (HasFatalFailure()) return;
    const GraphDrawTile& t = GraphTiles(GetGraphData(graph))[0];
    const GraphDrawTile& bt = GraphTiles(GetGraphData(blend))[0];
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    ASSERT_EQ(DrawGraphStretched(c.x1, c.y1, c.x2, c.y2, graph, 0), 0);
    ASSERT_EQ(GetD3D9DrawState().count, 6);
    const auto* out = reinterpret_cast<const D3D9BlendVertex*>(GetD3D9DrawState().vertices);
    bool cut = false;
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const D3D9BlendVertex& v = out[i];
      cut = pattern_cases::ExpectPatternOnGraphPixel(c, v.x, v.y, v.u, v.v, v.blend_u, v.blend_v, 0.5, t, bt) || cut;
    }
    EXPECT_TRUE(cut);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    ASSERT_EQ(SetPatternGraphWithParams(-1, 0, 0, 0), 0);
    DeleteHandle(graph);
    DeleteHandle(blend);
  }
  ASSERT_EQ(SetDrawAreaRect(0, 0, kW, kH), 0);
}

// The batch never fills up: a quad that would make it reach its capacity of 2,340 vertices
// draws what it holds first (at 2,334 held), one that leaves room does not (at 2,333).
TEST_F(ImageVerticesTest, AQuadThatWouldFillTheBatchDrawsItFirst) {
  const int graph = PatternGraph(3, 3);
  ASSERT_GT(graph, 0);
  for (const int held : {2333, 2334}) {
    SCOPED_TRACE(held);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    // A draw prepares the state (a flush binds the batch's format, which asks for a new
    // preparation); degenerate triangles (every vertex at the origin) then fill the batch up to
    // `held`.
    ASSERT_EQ(DrawGraphAt(1, 1, graph, 0), 0);
    ASSERT_EQ(GetD3D9DrawState().count, 6);
    D3D9BatchVertex* filler = Graphics_D3D9_ReserveBatch(D3DPT_TRIANGLELIST, held - 6);
    ASSERT_NE(filler, nullptr);
    std::memset(static_cast<void*>(filler), 0, sizeof(D3D9BatchVertex) * static_cast<size_t>(held - 6));
    ASSERT_EQ(GetD3D9DrawState().count, held);
    const int calls = GetD3D9DrawState().draw_calls;
    ASSERT_EQ(DrawGraphAt(5, 5, graph, 0), 0);
    if (held + 6 >= kD3D9BatchLimit) {
      EXPECT_EQ(GetD3D9DrawState().draw_calls, calls + 1);
      EXPECT_EQ(GetD3D9DrawState().count, 6);
    } else {
      EXPECT_EQ(GetD3D9DrawState().draw_calls, calls);
      EXPECT_EQ(GetD3D9DrawState().count, held + 6);
    }
  }
  // A flush asked with the asynchronous flag is handed to the main thread: asked on the main
  // thread itself it is refused (no loader thread waits for it) and the batch stays.
  const int held = GetD3D9DrawState().count;
  EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(1), -1);
  EXPECT_EQ(GetD3D9DrawState().count, held);
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  EXPECT_EQ(GetD3D9DrawState().count, 0);
  DeleteHandle(graph);
}

// A caller's 2D vertices are drawn at once as they are: textured by a tile of a graph (each
// pixel its texel), or untextured in their own colours without a graph; a blend graph set
// before is let go for the list.
TEST_F(ImageVerticesTest, AVertexListIsDrawnAsItIsTexturedOrNot) {
  const int graph = PatternGraph(8, 8), blend = PatternGraph(8, 8);
  ASSERT_GT(graph, 0);
  ASSERT_GT(blend, 0);
  const GraphDrawTile& tile = GraphTiles(GetGraphData(graph))[0];
  const float tu = 8.0f / tile.piece->texture_width, tv = 8.0f / tile.piece->texture_height;
  // Two triangles over pixels 20..27 x 10..17 (pixel centres on whole coordinates).
  const auto quad = [](float x, float y, float u1, float v1, uint32_t colour) {
    const float l = x - 0.5f, t = y - 0.5f, r = x + 7.5f, b = y + 7.5f;
    return std::vector<D3D9BatchVertex>{{l, t, 0, 1, colour, 0, 0},  {r, t, 0, 1, colour, u1, 0},
                                        {l, b, 0, 1, colour, 0, v1}, {r, b, 0, 1, colour, u1, v1},
                                        {l, b, 0, 1, colour, 0, v1}, {r, t, 0, 1, colour, u1, 0}};
  };
  ASSERT_EQ(SetPatternGraphWithParams(blend, 2, 0, 0), 0);
  ASSERT_EQ(DrawGraphAt(40, 30, graph, 0), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
  ASSERT_NE(GetD3D9DrawState().blend_texture, nullptr);
  const std::vector<D3D9BatchVertex> textured = quad(20, 10, tu, tv, 0xFFFFFFFFu);
  ASSERT_EQ(Graphics_D3D9_DrawVertexList2D(textured.data(), 6, D3DPT_TRIANGLELIST, GetGraphData(graph), 0, 0, 0), 0);
  EXPECT_EQ(GetD3D9DrawState().blend_texture, nullptr);
  const std::vector<D3D9BatchVertex> plain = quad(40, 10, 0, 0, 0xFF4080C0u);
  ASSERT_EQ(Graphics_D3D9_DrawVertexList2D(plain.data(), 6, D3DPT_TRIANGLELIST, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(GetD3D9DrawState().count, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(20 + x, 10 + y)) & 0xFFFFFFu, Texel(x, y)) << x << "," << y;
      EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(40 + x, 10 + y)) & 0xFFFFFFu, 0x4080C0u) << x << "," << y;
    }
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(28, 10)) & 0xFFFFFFu, 0u);
  EXPECT_EQ(Graphics_D3D9_DrawVertexList2D(plain.data(), 6, D3DPT_TRIANGLELIST, GetGraphData(graph), 0, 0, 5), -1);
  DeleteHandle(graph);
  DeleteHandle(blend);
}

// A caller's vertex list draws with the 2D depth settings and no fog, unless it asks for depth
// and fog: then the 3D depth settings and the fog switch of the draw settings are in force.
TEST_F(ImageVerticesTest, AVertexListTakesThe3DDepthAndTheFogOnlyWhenItAsksForThem) {
  ASSERT_EQ(SetFogSwitch(1), 0);
  ASSERT_EQ(SetUseDepthTest(1), 0);
  const std::vector<D3D9BatchVertex> triangle = {
      {10, 10, 0, 1, 0xFFFFFFFFu, 0, 0}, {30, 10, 0, 1, 0xFFFFFFFFu, 0, 0}, {10, 27, 0, 1, 0xFFFFFFFFu, 0, 0}};
  const struct {
    const char* row;
    int depth_and_fog;
    int fog, depth;
  } cases[] = {{"2D list", 0, 0, 0}, {"list with depth and fog", 1, 1, 1}, {"2D list again", 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_EQ(Graphics_D3D9_DrawVertexList2D(triangle.data(), 3, D3DPT_TRIANGLELIST, nullptr, 0, c.depth_and_fog, 0), 0);
    EXPECT_EQ(GetD3D9StateCache().fog_enable, c.fog);
    EXPECT_EQ(GetD3D9StateCache().z_enable != 0 ? 1 : 0, c.depth);
  }
  SetFogSwitch(0);
  SetUseDepthTest(0);
}

}  // namespace image_vertices
}  // namespace d3d9_test
