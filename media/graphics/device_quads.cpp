/*
 * Works out where the tiles of a graph land on the target and which part of their texture each
 * corner takes. A tile brings corner positions in graph pixels and texture coordinates, and the
 * placements turn them into plain quads, turned quads, triangles or a grid. Corners run upper
 * left, upper right, lower left, lower right throughout. Quads and turned corners go to the
 * caller's sink tile by tile in table order, the other results into the caller's arrays. No state
 * is kept between calls; the draw area and the pattern graph are read from the draw settings.
 */
#include "media/graphics/device_quads.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"

namespace ZiDiv {

namespace device_quads_detail {

// Moves one edge into low..high and its texture coordinate by the same distance, so the visible
// part keeps its scale. With low 0 and 1/256 per pixel, an edge at -10 goes to 0 and its u grows
// by 10/256.
void ClampEdge(float* x, float* u, float low, float high, float per_pixel) {
  if (*x < low) {
    *u += (low - *x) * per_pixel;
    *x = low;
  } else if (*x > high) {
    *u -= (*x - high) * per_pixel;
    *x = high;
  }
}

}  // namespace device_quads_detail

// The image must be present. 0x8000 is set for every image: a transparent draw at a non-integer
// position of an image with an alpha channel and no alpha test gives 0x18001.
uint32_t ImageDrawFlags(const GraphHandleData* graph, int transparent, bool integer) {
  const GraphImageFormat& f = graph->image->format;
  return (transparent != 0 ? 0x1u : 0u) | (integer ? 0x2u : 0u) | 0x8000u | (f.alpha_channel != 0 ? 0x10000u : 0u) |
         (f.alpha_test != 0 ? 0x20000u : 0u);
}

// Needs left <= right and top <= bottom. A quad wholly outside ends with both edges on the same
// bound, so it has no area but still reaches the sink.
void ClipDeviceQuad(DeviceQuad* q, const float area[4], float u_per_pixel, float v_per_pixel) {
  using device_quads_detail::ClampEdge;
  ClampEdge(&q->left, &q->u_left, area[0], area[2], u_per_pixel);
  ClampEdge(&q->right, &q->u_right, area[0], area[2], u_per_pixel);
  ClampEdge(&q->top, &q->v_top, area[1], area[3], v_per_pixel);
  ClampEdge(&q->bottom, &q->v_bottom, area[1], area[3], v_per_pixel);
}

void PlaceTilesAt(GraphHandleData* graph, int x, int y, float xf, float yf, const DeviceQuadSink& sink,
                  float shift) {
  const DrawSettings& s = GetDrawSettings();
  const IntRect& area = s.draw_area;
  // Judged once for the whole graph from the integer position, so that a graph wholly inside skips
  // the clamp for every tile.
  const bool inside =
      x >= area.left && y >= area.top && x + graph->width <= area.right && y + graph->height <= area.bottom;
  GraphDrawTile* tiles = GraphTiles(graph);
  for (int i = 0; i < graph->tile_count; ++i) {
    const GraphDrawTile& t = tiles[i];
    DeviceQuad q{xf + shift + t.vertex_x[0], xf + shift + t.vertex_x[1], yf + shift + t.vertex_y[0],
                 yf + shift + t.vertex_y[2], t.vertex_u[0], t.vertex_u[1], t.vertex_v[0], t.vertex_v[2]};
    // One graph pixel covers one target pixel here, so a step of one pixel is one texel: 1 /
    // texture size.
    if (!inside) ClipDeviceQuad(&q, s.draw_areaf, 1.0f / t.piece->texture_width, 1.0f / t.piece->texture_height);
    sink(i, q);
  }
}

void PlaceTilesStretched(GraphHandleData* graph, int x1, int y1, int x2, int y2, float xf1, float yf1, float xf2,
                         float yf2, const DeviceQuadSink& sink) {
  const DrawSettings& s = GetDrawSettings();
  // Negative when the second corner lies before the first, which mirrors the tiles: a graph 100
  // wide from 200 to 100 has sx -1.
  const float sx = (xf2 - xf1) / graph->widthf, sy = (yf2 - yf1) / graph->heightf;
  const IntRect& area = s.draw_area;
  const bool inside = std::min(x1, x2) >= area.left && std::min(y1, y2) >= area.top &&
                      std::max(x1, x2) <= area.right && std::max(y1, y2) <= area.bottom;
  GraphDrawTile* tiles = GraphTiles(graph);
  for (int i = 0; i < graph->tile_count; ++i) {
    const GraphDrawTile& t = tiles[i];
    DeviceQuad q{t.vertex_x[0] * sx + xf1, t.vertex_x[1] * sx + xf1, t.vertex_y[0] * sy + yf1,
                 t.vertex_y[2] * sy + yf1, t.vertex_u[0],            t.vertex_u[1],
                 t.vertex_v[0],            t.vertex_v[2]};
    // A mirrored quad wholly inside skips this and reaches the sink with left greater than right.
    if (!inside) {
      // A mirrored quad has its left corner on the right: the clamp works on the ordered pair.
      if (q.left > q.right) {
        std::swap(q.left, q.right);
        std::swap(q.u_left, q.u_right);
      }
      if (q.top > q.bottom) {
        std::swap(q.top, q.bottom);
        std::swap(q.v_top, q.v_bottom);
      }
      // The slopes are taken before any edge moves. After a swap the u slope is negative, so a
      // clamped edge still moves the right way through the texture.
      ClipDeviceQuad(&q, s.draw_areaf, (q.u_right - q.u_left) / (q.right - q.left),
                     (q.v_bottom - q.v_top) / (q.bottom - q.top));
    }
    sink(i, q);
  }
}

void PlaceTurnedTiles(GraphHandleData* graph, const TurnedPlacement& p, const DeviceCornerSink& sink) {
  // Takes the offset from the pivot (half_w, half_h), scales it, turns it and moves it to (cx,
  // cy). With cosine 0 and sine 1, an offset of (10, 0) lands at (cx, cy + 10).
  const auto place = [&](float gx, float gy, float* px, float* py) {
    const float dx = (gx - p.half_w) * p.sx, dy = (gy - p.half_h) * p.sy;
    *px = p.cx + (dx * p.cosine - dy * p.sine);
    *py = p.cy + (dy * p.cosine + dx * p.sine);
  };
  GraphDrawTile* tiles = GraphTiles(graph);
  for (int i = 0; i < graph->tile_count; ++i) {
    const GraphDrawTile& t = tiles[i];
    float px[4], py[4];
    // Corners 3 and 2 are corners 0 and 1 reflected through the centre: with cx 100, a corner 0 at
    // 90 puts corner 3 at 110. This holds only for a tile centred on the pivot, hence the test for
    // a single tile.
    if (p.mirror && graph->tile_count == 1) {
      place(t.vertex_x[0], t.vertex_y[0], &px[0], &py[0]);
      place(t.vertex_x[1], t.vertex_y[1], &px[1], &py[1]);
      px[3] = p.cx - (px[0] - p.cx);
      py[3] = p.cy - (py[0] - p.cy);
      px[2] = p.cx - (px[1] - p.cx);
      py[2] = p.cy - (py[1] - p.cy);
    } else {
      for (int k = 0; k < 4; ++k) place(t.vertex_x[k], t.vertex_y[k], &px[k], &py[k]);
    }
    if (p.snap) {
      const auto fraction = [](float v) { return std::fabs(v - std::trunc(v)); };
      // Only when an edge at corner 0 is upright within 0.01 and corner 0 lies within 0.001 of a
      // whole number do all four x move: 90.0 becomes 89.5, 90.25 stays. The y values are tested
      // on their own below.
      if ((std::fabs(px[0] - px[2]) <= 0.01f || std::fabs(px[0] - px[1]) <= 0.01f) &&
          (fraction(px[0]) < 0.001f || fraction(px[0]) > 0.999f))
        for (float& v : px) v -= 0.5f;
      if ((std::fabs(py[0] - py[2]) <= 0.01f || std::fabs(py[0] - py[1]) <= 0.01f) &&
          (fraction(py[0]) < 0.001f || fraction(py[0]) > 0.999f))
        for (float& v : py) v -= 0.5f;
    }
    sink(i, px, py);
  }
}

void MapTileOntoQuad(const float p[8], const GraphDrawTile& tile, TileOnQuad* out) {
  const float x1 = p[0], y1 = p[1], x2 = p[2], y2 = p[3], x3 = p[4], y3 = p[5], x4 = p[6], y4 = p[7];
  const float tw = static_cast<float>(tile.piece->texture_width), th = static_cast<float>(tile.piece->texture_height);
  // Opposite edges that agree to within a pixel make a near parallelogram, which two triangles map
  // without a visible bend along the diagonal. Other shapes take the 8 x 8 grid; only the arrays
  // of the chosen form are filled.
  out->single = std::fabs((x2 - x1) - (x4 - x3)) < 1 && std::fabs((y2 - y1) - (y4 - y3)) < 1 &&
                std::fabs((x3 - x1) - (x4 - x2)) < 1 && std::fabs((y3 - y1) - (y4 - y2)) < 1;
  if (out->single) {
    // Texture coordinates pulled in by a sixteenth of a texel, so that edges do not sample
    // their neighbours.
    const float ul = tile.vertex_u[0] + 0.0625f / tw, ur = tile.vertex_u[1] - 0.0625f / tw;
    const float vt = tile.vertex_v[0] + 0.0625f / th, vb = tile.vertex_v[2] - 0.0625f / th;
    // Cross products at corners 1 and 4. An upright 10 x 10 square gives 100 for both, the same
    // square mirrored left to right gives -100 for both and takes the reversed order.
    const float c1 = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
    const float c2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
    const float cx[4] = {x1, x2, x3, x4}, cy[4] = {y1, y2, y3, y4};
    const float cu[4] = {ul, ur, ul, ur}, cv[4] = {vt, vt, vb, vb};
    // Both triangles wound the other way round when both corner products are not positive.
    static const int kOrder[6] = {0, 1, 2, 3, 2, 1}, kReversed[6] = {0, 2, 1, 3, 1, 2};
    const int* order = c1 > 0 || c2 > 0 ? kOrder : kReversed;
    for (int i = 0; i < 6; ++i) {
      out->x[i] = cx[order[i]];
      out->y[i] = cy[order[i]];
      out->u[i] = cu[order[i]];
      out->v[i] = cv[order[i]];
    }
    return;
  }
  float u0 = tile.vertex_u[0], u1 = tile.vertex_u[3], v0 = tile.vertex_v[0], v1 = tile.vertex_v[3];
  const float u_per_pixel = (u1 - u0) / (tile.vertex_x[3] - tile.vertex_x[0]);
  const float v_per_pixel = (v1 - v0) / (tile.vertex_y[3] - tile.vertex_y[0]);
  // Ends pulled in by a thousandth of a pixel, except at the texture's border.
  if (u0 >= 0.000001f) u0 += u_per_pixel * 0.001f;
  if (u1 <= 0.99999f) u1 -= u_per_pixel * 0.001f;
  if (v0 >= 0.000001f) v0 += v_per_pixel * 0.001f;
  if (v1 <= 0.99999f) v1 -= v_per_pixel * 0.001f;
  // The outer vertices are the corners and edge points themselves, computed as a neighbouring
  // tile computes them, so that no crack opens between the two.
  for (int r = 0; r < 8; ++r) {
    const float t = r / 7.0f;
    const float lx = r == 7 ? x3 : x1 + t * (x3 - x1), ly = r == 7 ? y3 : y1 + t * (y3 - y1);
    const float rx = r == 7 ? x4 : x2 + t * (x4 - x2), ry = r == 7 ? y4 : y2 + t * (y4 - y2);
    for (int c = 0; c < 8; ++c) {
      const float k = c / 7.0f;
      const int i = r * 8 + c;
      out->gx[i] = c == 7 ? rx : lx + k * (rx - lx);
      out->gy[i] = c == 7 ? ry : ly + k * (ry - ly);
      out->gu[i] = u0 + k * (u1 - u0);
      out->gv[i] = v0 + t * (v1 - v0);
    }
  }
}

// The float corners are filled on every route, fx and fy only for kAffine. Upright rectangles such
// as (0,0) (100,0) (0,50) (100,50) are stretched, whatever the pattern graph.
AffineQuadRoute ChooseAffineQuadRoute(const int c[8], float plain_corners[8], float fx[4], float fy[4]) {
  for (int i = 0; i < 8; ++i) plain_corners[i] = static_cast<float>(c[i]);
  if (c[0] == c[4] && c[2] == c[6] && c[1] == c[3] && c[5] == c[7]) return AffineQuadRoute::kStretched;
  if (GetDrawSettings().pattern_graph <= 0) return AffineQuadRoute::kPlainQuad;
  for (int i = 0; i < 4; ++i) {
    fx[i] = plain_corners[2 * i];
    fy[i] = plain_corners[2 * i + 1];
  }
  return AffineQuadRoute::kAffine;
}

void AffineTileCorners(const GraphDrawTile& tile, float W, float H, const float fx[4], const float fy[4], float px[4],
                       float py[4]) {
  for (int k = 0; k < 4; ++k) {
    const float gx = tile.vertex_x[k], gy = tile.vertex_y[k];
    // Each half of the quad has its own affine map, from corner 0 or back from corner 3. On the
    // diagonal gx / W + gy / H = 1 both give the same point, so the halves meet.
    if (tile.upper_left[k] != 0) {
      px[k] = fx[0] + gx * (fx[1] - fx[0]) / W + gy * (fx[2] - fx[0]) / H;
      py[k] = fy[0] + gx * (fy[1] - fy[0]) / W + gy * (fy[2] - fy[0]) / H;
    } else {
      px[k] = fx[3] + (gx - W) * (fx[3] - fx[2]) / W + (gy - H) * (fx[3] - fx[1]) / H;
      py[k] = fy[3] + (gx - W) * (fy[3] - fy[2]) / W + (gy - H) * (fy[3] - fy[1]) / H;
    }
  }
}

// Goes down the left and right sides by t, then across between them by s. Corners that tiles share
// in the graph therefore land on the same point.
void MapTileIntoQuad(const GraphHandleData* graph, const float corners[8], int index, float placed[8]) {
  const GraphDrawTile& tile = GraphTiles(const_cast<GraphHandleData*>(graph))[index];
  for (int k = 0; k < 4; ++k) {
    const double t = tile.vertex_y[k] / graph->heightf, s = tile.vertex_x[k] / graph->widthf;
    const double lx = corners[0] + t * (corners[4] - corners[0]), ly = corners[1] + t * (corners[5] - corners[1]);
    const double rx = corners[2] + t * (corners[6] - corners[2]), ry = corners[3] + t * (corners[7] - corners[3]);
    placed[k * 2] = static_cast<float>(lx + s * (rx - lx));
    placed[k * 2 + 1] = static_cast<float>(ly + s * (ry - ly));
  }
}

std::vector<std::vector<uint16_t>> GridStripIndices(int columns, int rows) {
  std::vector<std::vector<uint16_t>> lists;
  if (columns < 2 || rows < 2) return lists;
  std::vector<uint16_t> indices;
  for (int r = 0; r < rows - 1; ++r) {
    // A row adds at most 2 · columns + 2 indices, so up to 499 columns a list stays within 1,000.
    // Indices have 16 bits: the grid may hold at most 65,536 vertices.
    if (static_cast<int>(indices.size()) + (columns + 1) * 2 >= 1001) {
      lists.push_back(std::move(indices));
      indices.clear();
    }
    int i = r * columns;
    // Repeated indices join rows by triangles without area, and the two extras keep the winding. A
    // 3 x 3 grid gives 3 0 4 1 5 2 2 6 6 3 7 4 8 5.
    if (!indices.empty()) indices.push_back(static_cast<uint16_t>(i + columns));
    for (int c = 0; c < columns; ++c, ++i) {
      indices.push_back(static_cast<uint16_t>(i + columns));
      indices.push_back(static_cast<uint16_t>(i));
    }
    if (r < rows - 2) indices.push_back(indices.back());
  }
  if (!indices.empty()) lists.push_back(std::move(indices));
  return lists;
}

}  // namespace ZiDiv
