#pragma once
// Where the pattern graph lies under an image draw, for both device back ends: the table of
// draws, positions and position modes, the draw of each case, and the check of the blend
// coordinates a quad's six vertices carry against the formula, computed here in double. Each
// device test makes its own graphs and reads its own batch.
//
// Position mode 1 fixes the pattern to the screen: a corner at screen position X takes
// (X - bx0 - bx) / W. Any other mode moves it with the graph: the corner showing graph pixel px
// takes (px - bx0 + bx) / W. v likewise with y and H. bx0, by0 is the paired blend tile's
// top-left, or for a batch of quads in a mode other than 1 the blend tile's corner of the same
// place as the vertex's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"

namespace pattern_cases {

enum class Draw { kAt, kStretched, kTurned, kQuad, kBatch };

struct Case {
  const char* name;
  Draw draw;
  int mode, x, y;  // position mode and position of the pattern
};

// Each draw on the graph and on the screen; positions negative, mixed and zero; a mode other
// than 0 and 1 behaves as 0.
inline constexpr Case kCases[] = {
    {"at, on the graph, moved left and down", Draw::kAt, 0, -3, 2},
    {"at, on the screen", Draw::kAt, 1, 5, -7},
    {"at, on the screen unmoved", Draw::kAt, 1, 0, 0},
    {"stretched, on the graph", Draw::kStretched, 2, 2, -1},
    {"stretched, on the screen", Draw::kStretched, 1, -4, 3},
    {"turned, on the graph", Draw::kTurned, 0, 1, 1},
    {"turned, on the screen", Draw::kTurned, 1, -9, -2},
    {"on four corners, on the graph", Draw::kQuad, 0, -2, 5},
    {"on four corners, on the screen", Draw::kQuad, 1, 3, 4},
    {"batch of quads, on the graph", Draw::kBatch, 0, 6, -5},
    {"batch of quads, on the screen", Draw::kBatch, 1, -1, 7},
};

// The graphs of a case: a 7 x 5 graph under a 7 x 5 pattern, both cut into tiles of at most 4
// texels (the last tiles pair, away from 0, 0), or for the batch a 7 x 5 graph of one tile
// under a 9 x 11 pattern of one tile.
struct Sizes {
  int graph_w, graph_h, blend_w, blend_h, max_texture;
};
inline Sizes SizesOf(const Case& c) {
  return c.draw == Draw::kBatch ? Sizes{7, 5, 9, 11, 0} : Sizes{7, 5, 7, 5, 4};
}

// The batch's one quad (x, y, u, v of its top-left, top-right, bottom-left and bottom-right
// corners) over the screen rectangle 20, 9 - 27, 14, its corners placed back by `half_pixel`.
struct Quad {
  float corners[16];
};
inline Quad BatchQuad(float half_pixel) {
  const float l = 20.0f - half_pixel, t = 9.0f - half_pixel, r = 27.0f - half_pixel, b = 14.0f - half_pixel;
  return Quad{{l, t, 0, 0, r, t, 1, 0, l, b, 0, 1, r, b, 1, 1}};
}

// The case's draw of `graph`; what the draw returned.
inline int DrawCase(const Case& c, int graph, const Quad& quad) {
  using namespace ZiDiv;
  switch (c.draw) {
    case Draw::kAt: return DrawGraphAt(11, 6, graph, 0);
    case Draw::kStretched: return DrawGraphStretched(9, 4, 23, 19, graph, 0);
    case Draw::kTurned: return DrawGraphRotatedTurnF(30.0f, 20.0f, 1.0, 0.5, graph, 0, 0, 0);
    case Draw::kQuad: return DrawGraphOnQuadF(10, 5, 40, 7, 44, 30, 14, 28, graph, 0);
    case Draw::kBatch: {
      const QuadBatch batch{1, reinterpret_cast<const QuadBatchVertex*>(quad.corners), graph, 0};
      return DrawGraphQuadBatch(&batch);
    }
  }
  return -1;
}

// A written vertex: its position and its blend coordinates.
struct Vertex {
  float x, y, blend_u, blend_v;
};

// Six vertices (top-left, top-right, bottom-left, bottom-right, bottom-left, top-right) of the
// last tile of `graph` drawn under `blend`: where a case places its corners on the screen, and
// their blend coordinates by the formula. The device's vertices lie `half_pixel` back from the
// screen positions they stand for. The vertex holds a float product of a difference and the
// reciprocal size: within 4 float epsilons of its magnitude.
inline void ExpectPlacement(const Case& c, const ZiDiv::GraphHandleData* graph, const ZiDiv::GraphHandleData* blend,
                            const Vertex vertices[6], double half_pixel, const Quad& quad) {
  using namespace ZiDiv;
  static constexpr int kCorner[6] = {0, 1, 2, 3, 2, 1};
  const bool batch = c.draw == Draw::kBatch;
  ASSERT_EQ(blend->tile_count, graph->tile_count);
  const GraphDrawTile& t = GraphTiles(const_cast<GraphHandleData*>(graph))[graph->tile_count - 1];
  const GraphDrawTile& bt = GraphTiles(const_cast<GraphHandleData*>(blend))[blend->tile_count - 1];
  if (batch) {
    ASSERT_EQ(graph->tile_count, 1);
  } else {
    ASSERT_GT(graph->tile_count, 1);
    ASSERT_EQ(bt.vertex_x[0], t.vertex_x[0]);
    ASSERT_EQ(bt.vertex_y[0], t.vertex_y[0]);
    ASSERT_GT(bt.vertex_x[0], 0.0f);
    ASSERT_GT(bt.vertex_y[0], 0.0f);
  }
  const double w = bt.piece->texture_width, h = bt.piece->texture_height;
  const double eps = std::numeric_limits<float>::epsilon();
  for (int i = 0; i < 6; ++i) {
    const int k = kCorner[i];
    const Vertex& v = vertices[i];
    const double sx = static_cast<double>(v.x) + half_pixel, sy = static_cast<double>(v.y) + half_pixel;
    if (c.draw == Draw::kAt) {
      EXPECT_EQ(sx, 11.0 + t.vertex_x[k]) << i;
      EXPECT_EQ(sy, 6.0 + t.vertex_y[k]) << i;
    }
    if (batch) {
      EXPECT_EQ(v.x, quad.corners[k * 4]) << i;
      EXPECT_EQ(v.y, quad.corners[k * 4 + 1]) << i;
    }
    const int from = batch && c.mode != 1 ? k : 0;
    const double bx0 = bt.vertex_x[from], by0 = bt.vertex_y[from];
    const double bu = c.mode == 1 ? (sx - bx0 - c.x) / w : (t.vertex_x[k] - bx0 + c.x) / w;
    const double bv = c.mode == 1 ? (sy - by0 - c.y) / h : (t.vertex_y[k] - by0 + c.y) / h;
    EXPECT_NEAR(v.blend_u, bu, 4 * eps * std::max(1.0, std::abs(bu))) << i;
    EXPECT_NEAR(v.blend_v, bv, 4 * eps * std::max(1.0, std::abs(bv))) << i;
  }
}

// A stretched draw of a graph under a pattern of the same size (one tile each, the pattern fixed
// to the graph), cut by the draw area (right and bottom within a 64 x 48 screen): odd sizes,
// twice and three times, across the left edge, and across the top and right edges.
struct ClipCase {
  const char* name;
  int w, h;
  int left, top, right, bottom;  // the draw area
  int x1, y1, x2, y2;            // the stretched draw's corners
};
inline constexpr ClipCase kClipCases[] = {
    {"twice, across the left edge", 7, 5, 10, 0, 64, 48, 4, 10, 18, 20},
    {"three times, across the top and right edges", 5, 3, 0, 12, 20, 48, 6, 8, 21, 17},
};
// Sets up a clip case's draw of `graph` under `blend` (each of one tile, at the texture's
// origin): the pattern over the graph and the case's draw area.
inline void StartClipCase(const ClipCase& c, int graph, int blend) {
  using namespace ZiDiv;
  ASSERT_GT(graph, 0);
  ASSERT_GT(blend, 0);
  for (const int handle : {graph, blend}) {
    ASSERT_EQ(GetGraphData(handle)->tile_count, 1);
    ASSERT_EQ(GraphTiles(GetGraphData(handle))[0].vertex_x[0], 0.0f);
  }
  ASSERT_EQ(SetPatternGraphWithParams(blend, 0, 128, 0), 0);
  ASSERT_EQ(SetDrawAreaRect(c.left, c.top, c.right, c.bottom), 0);
}
// One written vertex of a clip case (`half_pixel` back from the screen position it stands for):
// the pattern texel it takes is the graph texel it shows, within 4 float epsilons of 16 (the
// largest texel position of the cases' textures). True when the vertex lies on an edge of the
// area the case cuts.
inline bool ExpectPatternOnGraphPixel(const ClipCase& c, float x, float y, float u, float v, float blend_u,
                                      float blend_v, double half_pixel, const ZiDiv::GraphDrawTile& graph_tile,
                                      const ZiDiv::GraphDrawTile& blend_tile) {
  const double tw = graph_tile.piece->texture_width, th = graph_tile.piece->texture_height;
  const double bw = blend_tile.piece->texture_width, bh = blend_tile.piece->texture_height;
  EXPECT_LE(std::max({tw, th, bw, bh}), 16.0);
  const double eps = 4 * std::numeric_limits<float>::epsilon() * 16;
  EXPECT_NEAR(blend_u * bw, u * tw, eps) << x;
  EXPECT_NEAR(blend_v * bh, v * th, eps) << y;
  const double sx = x + half_pixel, sy = y + half_pixel;
  return sx == c.left || sy == c.top || sx == c.right;
}
}  // namespace pattern_cases
