#include "media/graphics/graph_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/core/memory_arith.h"
#include "media/graphics/device_draw_scope.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/far_quad.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/movie/movie.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/base_image_ops.h"
#include "media/image/color_pack.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw.h"
#include "media/soft/mem_img_rotated.h"
#include "media/soft/mem_img_shapes.h"
#include "media/soft/mem_img_triangle.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace graph_draw_detail {

// What one software draw needs: the graph, the image it goes into and the pattern image.
struct SoftDraw {
  GraphHandleData* graph;
  MEMIMG* target;
  const MEMIMG* pattern;
};

const MEMIMG* PatternImage() {
  const int handle = GetDrawSettings().pattern_graph;
  if (handle <= 0) return nullptr;
  GraphHandleData* p = GetGraphData(handle);
  if (p == nullptr || IsMemImgValid(&p->mem_img) == 0) return nullptr;
  return &p->mem_img;
}

// The front of the common path. 1: draw with `out`; 0: return 0 at once; -1: return -1.
// Images on the device are drawn through the back end before this is reached.
int Prepare(int graph, bool needs_start, bool test_empty, bool test_pattern, SoftDraw* out) {
  if (needs_start && IsGraphicsStarted() == 0) return -1;
  if (test_empty && GetDrawSettings().area_empty != 0) return 0;
  WaitWhileInactive();
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr || g->image == nullptr) return -1;
  if (g->image->movie >= 0) UpdateMovieFrame(g->image->movie, 0);
  if (test_pattern && GetDrawSettings().pattern_graph >= 1 && CheckPatternGraphSize(g) != 0)
    return -1;
  if (g->image->format.on_device != 0 || IsMemImgValid(&g->mem_img) == 0) return -1;
  MEMIMG* target = GetSoftwareDrawTarget();
  if (target == nullptr) return -1;
  *out = SoftDraw{g, target, PatternImage()};
  return 1;
}

// Truncates toward zero; a value past a billion (or not finite) from game data saturates, and
// NaN gives 0, where a plain conversion would be undefined. The draws that check their inputs
// refuse such values from the float they keep beside it.
int Trunc(float v) {
  return v != v ? 0 : v < -1.0e9f ? -1000000000 : v > 1.0e9f ? 1000000000 : static_cast<int>(v);
}

// The graph when the draw goes to the device (a device drives the screen and the graph's
// image lives there), else null. `*skip` is set when the draw area is empty.
GraphHandleData* DeviceGraph(int graph, bool* skip) {
  if (IsHardwareImageMode() == 0) return nullptr;
  // A draw waits while the window is inactive, on the device as in software.
  WaitWhileInactive();
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr || g->image == nullptr || g->image->format.on_device == 0) return nullptr;
  // A movie's graph takes its current frame before every draw, on the device as in software.
  if (g->image->movie >= 0) UpdateMovieFrame(g->image->movie, 0);
  *skip = GetDrawSettings().area_empty != 0;
  return g;
}

// The shape work buffer that holds the colour-scaled copy of a vertex list.
constexpr int kVertexCopyBuffer = 2;

// A corner's coordinate for the software quad: truncated toward zero, and past 2^42 pixels
// (where the triangle kernel stops) saturated; NaN gives 0. Within a billion the same as Trunc.
int64_t TruncCorner(float v) {
  constexpr float kLimit = 4398046511104.0f;  // 2^42
  return v != v ? 0 : v <= -kLimit ? -(int64_t{1} << 42) : v >= kLimit ? int64_t{1} << 42
                                                                       : static_cast<int64_t>(v);
}

// A quad on the device whose corners lie beyond the reach of single precision: its two
// triangles cut in exact arithmetic to the draw area and a margin about it, each point with
// the texture position the triangle's own plane gives it, drawn tile by tile as lists of
// triangles. The device then shows the texels the software renderer shows, within its own
// half-pixel rule. `c` holds the corners as the software renderer holds them.
int DrawFarQuadOnDevice(GraphHandleData* g, const int64_t c[8], int transparent) {
  const DrawSettings& s = GetDrawSettings();
  // The margin keeps the cut's own edges off the screen.
  constexpr int kMargin = 16;
  const IntRect guard{s.draw_area.left - kMargin, s.draw_area.top - kMargin,
                      s.draw_area.right + kMargin, s.draw_area.bottom + kMargin};
  const std::vector<std::vector<FarQuadPoint>> pieces = CutFarQuad(c, g->width, g->height, guard);
  if (pieces.empty()) return 0;
  const DeviceDrawScope scope(s.draw_area);
  // The colour a device gives an image: the brightness, and the blend parameter as alpha.
  const int alpha = s.blend_mode != 0 ? std::clamp(s.blend_param, 0, 255) : 255;
  const auto red = static_cast<uint8_t>((s.brightness >> 16) & 0xFF);
  const auto green = static_cast<uint8_t>((s.brightness >> 8) & 0xFF);
  const auto blue = static_cast<uint8_t>(s.brightness & 0xFF);
  // Direct3D 9 puts pixel centres on whole coordinates: its image draws move every corner up
  // and left by half a pixel, and so does this one.
  const float shift = GetGraphicsApiType() == kGraphicsApiDirect3D9 ? -0.5f : 0.0f;
  const GraphDrawTile* tiles = GraphTiles(g);
  std::vector<Vertex2D> list;
  int result = 0;
  for (int i = 0; i < g->tile_count; ++i) {
    const GraphDrawTile& t = tiles[i];
    // The tile's texels in the graph and its texture coordinates at their edges.
    const double x0 = t.vertex_x[0], x1 = t.vertex_x[1], y0 = t.vertex_y[0], y1 = t.vertex_y[2];
    if (!(x1 > x0) || !(y1 > y0)) continue;
    const double su = (t.vertex_u[1] - t.vertex_u[0]) / (x1 - x0);
    const double sv = (t.vertex_v[2] - t.vertex_v[0]) / (y1 - y0);
    list.clear();
    // A point at its place, sampling the texture at (u, v) texels of the graph.
    const auto vertex = [&](const FarQuadPoint& p, double u, double v) {
      return Vertex2D{static_cast<float>(p.x) + shift, static_cast<float>(p.y) + shift,
                      s.depth_2d, 1.0f, blue, green, red, static_cast<uint8_t>(alpha),
                      static_cast<float>(t.vertex_u[0] + (u - x0) * su),
                      static_cast<float>(t.vertex_v[0] + (v - y0) * sv)};
    };
    const auto fan = [&](const std::vector<FarQuadPoint>& part, bool at_centre, double u, double v) {
      for (size_t k = 1; k + 1 < part.size(); ++k) {
        for (const FarQuadPoint* p : {&part[0], &part[k], &part[k + 1]})
          list.push_back(at_centre ? vertex(*p, u, v) : vertex(*p, p->u, p->v));
      }
    };
    for (const std::vector<FarQuadPoint>& piece : pieces) {
      const std::vector<FarQuadPoint> part = CutToTexels(piece, x0, x1, y0, y1);
      if (part.size() < 3) continue;
      double u_min = part[0].u, u_max = u_min, v_min = part[0].v, v_max = v_min;
      for (const FarQuadPoint& p : part) {
        u_min = std::min(u_min, p.u), u_max = std::max(u_max, p.u);
        v_min = std::min(v_min, p.v), v_max = std::max(v_max, p.v);
      }
      const double first_u = std::floor(u_min), first_v = std::floor(v_min);
      const double columns = std::max(1.0, std::ceil(u_max) - first_u);
      const double rows = std::max(1.0, std::ceil(v_max) - first_v);
      // Sampled by the nearest texel, a texel spanning thousands of pixels would take its
      // coordinates in single precision to a millionth of the texture: not enough to find
      // its edges. So each texel's part is cut out exactly and samples the texel's centre.
      // Filtered, or with texels too many to cut (they are small then), the device
      // interpolates the exact coordinates.
      constexpr double kMostTexelsCut = 4096;
      if (s.filter_mode != 0 || columns * rows > kMostTexelsCut) {
        fan(part, false, 0, 0);
        continue;
      }
      for (double cv = first_v; cv < first_v + rows; ++cv) {
        for (double cu = first_u; cu < first_u + columns; ++cu) {
          fan(CutToTexels(part, cu, cu + 1, cv, cv + 1), true, cu + 0.5, cv + 0.5);
        }
      }
    }
    if (list.empty()) continue;
    constexpr int kTriangleList = 4;
    if (Graphics_Platform_DrawVertexList2D(list.data(), static_cast<int>(list.size()), kTriangleList,
                                           g, transparent != 0 ? 1 : 0, 0, i) != 0)
      result = -1;
  }
  return result;
}

// Two textured triangles over the corners top-left, top-right, bottom-left, bottom-right, as
// part of `shape`: the pixels along their shared diagonal (and, for tiles, along the edges
// shared with the tiles drawn before) are blended once. The corners are held in 64 bits: a
// picture zoomed far up reaches billions of pixels away.
void SoftDrawGraphQuadInt(const SoftDraw& d, const int64_t c[8], int transparent,
                          MemImgTriangleShape* shape) {
  const int w = d.graph->width, h = d.graph->height;
  const WideTriangleVertex first[3] = {{c[0], c[1], 0, 0}, {c[2], c[3], w, 0}, {c[4], c[5], 0, h}};
  shape->Draw(d.target, &d.graph->mem_img, first, transparent, d.pattern, 0);
  const WideTriangleVertex second[3] = {{c[2], c[3], w, 0}, {c[4], c[5], 0, h}, {c[6], c[7], w, h}};
  shape->Draw(d.target, &d.graph->mem_img, second, transparent, d.pattern, 0);
}

// The rectangle a rotated draw may touch: the turned corners of the graph about the truncated
// centre, widened by 5 pixels on each side.
IntRect RotatedBox(float x, float y, float scale, float sine, float cosine, int w, int h) {
  const int cx = Trunc(x), cy = Trunc(y);
  const int xs[2] = {-(w / 2), w - w / 2}, ys[2] = {-(h / 2), h - h / 2};
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int i = 0; i < 4; ++i) {
    const float px = static_cast<float>(xs[i & 1]), py = static_cast<float>(ys[i >> 1]);
    const float X = (px * cosine - py * sine) * scale + static_cast<float>(cx);
    const float Y = (px * sine + py * cosine) * scale + static_cast<float>(cy);
    if (i == 0 || X < min_x) min_x = X;
    if (i == 0 || X > max_x) max_x = X;
    if (i == 0 || Y < min_y) min_y = Y;
    if (i == 0 || Y > max_y) max_y = Y;
  }
  return IntRect{Trunc(min_x - 5), Trunc(min_y - 5), Trunc(max_x + 5), Trunc(max_y + 5)};
}

// The box of every corner of a quad batch, one pixel wider on each side (truncated corners); a
// batch of no quad has none.
IntRect QuadBatchBox(const QuadBatchVertex* v, int count) {
  int min_x = 0x0FFFFFFF, min_y = 0x0FFFFFFF, max_x = 0, max_y = 0;
  for (int i = 0; i < count * 4; ++i) {
    min_x = std::min(min_x, Trunc(v[i].x));
    min_y = std::min(min_y, Trunc(v[i].y));
    max_x = std::max(max_x, Trunc(v[i].x));
    max_y = std::max(max_y, Trunc(v[i].y));
  }
  return IntRect{min_x - 1, min_y - 1, max_x + 1, max_y + 1};
}

// The corners top-left, top-right, bottom-left, bottom-right of a w x h graph turned by
// `angle` and zoomed by `scale` about (cx, cy) as the software renderer's rotated blit maps
// it: pixel (x, y) takes texel u = ((x - cx) Cn - (y - cy) Sn) / (scale 2^18) + w div 2,
// v = ((y - cy) Cn + (x - cx) Sn) / (scale 2^18) + h div 2, with Cn and Sn the cosine and
// sine of minus the angle in 14.18. Each corner lies where its texture corner does, to the
// nearest pixel, within 2^42; false for a scale or angle that is not a number, or no turn.
// The software renderer's rotated blit draws about a centre within this many pixels of the
// origin, and graphs of at most this many pixels a side; the device's cut follows it.
constexpr int kRotatedBlitReach = 8191, kRotatedBlitSource = 8192;

bool RotatedBlitCorners(int cx, int cy, float angle, float scale, int w, int h, int64_t out[8]) {
  if (!std::isfinite(angle) || !std::isfinite(scale) || scale == 0.0f) return false;
  float sine = 0.0f, cosine = 1.0f;
  SinCosFloat(-angle, &sine, &cosine);
  const long double sn = static_cast<int32_t>(sine * 262144.0f), cn = static_cast<int32_t>(cosine * 262144.0f);
  const long double det = cn * cn + sn * sn;
  if (det == 0) return false;
  const long double k = static_cast<long double>(scale) * 262144.0L / det;
  const long double limit = 4398046511104.0L;  // 2^42
  const int us[4] = {0, w, 0, w}, vs[4] = {0, 0, h, h};
  for (int i = 0; i < 4; ++i) {
    const long double du = us[i] - w / 2, dv = vs[i] - h / 2;
    const long double x = cx + k * (cn * du + sn * dv), y = cy + k * (cn * dv - sn * du);
    out[i * 2] = static_cast<int64_t>(std::llround(std::clamp(x, -limit, limit)));
    out[i * 2 + 1] = static_cast<int64_t>(std::llround(std::clamp(y, -limit, limit)));
  }
  return true;
}

// The exact form hands the device its scale and angle in double precision; the box, the fast
// form and the software kernel take them in single precision.
int DrawRotated(float x, float y, double scale, double angle, float sine, float cosine, int graph,
                int transparent, int turn_x, int turn_y, bool fast) {
  const float scale_f = static_cast<float>(scale), angle_f = static_cast<float>(angle);
  bool skip = false;
  if (GraphHandleData* g = DeviceGraph(graph, &skip)) {
    if (skip) return 0;
    // A picture whose corners lie beyond the reach of single precision is cut first, on the
    // corners the software renderer maps it by (its mirrored forms, and a blend graph's draw,
    // take their own paths).
    int64_t far[8];
    if (turn_x == 0 && turn_y == 0 && GetDrawSettings().pattern_graph <= 0 && std::isfinite(x) &&
        std::isfinite(y) && std::abs(Trunc(x)) <= kRotatedBlitReach && std::abs(Trunc(y)) <= kRotatedBlitReach &&
        g->width <= kRotatedBlitSource && g->height <= kRotatedBlitSource && RotatedBlitCorners(Trunc(x), Trunc(y), angle_f, scale_f, g->width, g->height, far)) {
      float corners[8];
      for (int i = 0; i < 8; ++i) corners[i] = static_cast<float>(far[i]);
      if (IsFarQuad(corners)) return DrawFarQuadOnDevice(g, far, transparent);
    }
    const DeviceDrawScope scope(RotatedBox(x, y, scale_f, sine, cosine, g->width, g->height));
    if (fast)
      return Graphics_Platform_DrawImageRotatedFast(x, y, scale_f, sine, cosine, g, transparent,
                                                    turn_x, turn_y);
    return Graphics_Platform_DrawImageRotated(Trunc(x), Trunc(y), x, y, scale, angle, g, transparent,
                                              turn_x, turn_y);
  }
  SoftDraw d{};
  const int r = Prepare(graph, false, true, true, &d);
  if (r <= 0) return r;
  const MaskedDrawScope mask(
      RotatedBox(x, y, scale_f, sine, cosine, d.graph->width, d.graph->height));
  MemImgDrawRotated(d.target, &d.graph->mem_img, Trunc(x), Trunc(y), angle_f, scale_f, scale_f,
                    transparent, turn_x, turn_y, d.pattern);
  return 0;
}

// The most tiles a row of a tiled draw may hold, so that a scale near 0 still ends. Unturned
// tiles cost one pass over the rows and one over the columns, so their rows cover any area at
// any practical scale; turned tiles are visited one by one, so their bound is the square root
// of what a draw may visit.
constexpr double kTileRowLimit = 268435456.0;
constexpr double kTurnedTileRowLimit = 16385.0;

// Unturned tiles: every row starts at the same x, so the columns that reach the area are
// found once; only rows of some height that reach the area are drawn. The positions are those
// of the plain walk, tile by tile. A draw without a target image goes to the device.
void DrawTiledRows(const SoftDraw& d, int n, float row_x, float row_y, float ux, float vy,
                   int transparent) {
  const IntRect area = GetDrawSettings().draw_area;
  std::vector<IntRect> columns;
  float tx = row_x;
  for (int col = 0; col < n; ++col, tx += ux) {
    const int left = Trunc(tx), right = Trunc(tx + ux);
    if (right > left && right > area.left && left < area.right) columns.push_back({left, 0, right, 0});
  }
  float ty = row_y;
  for (int row = 0; row < n; ++row, ty += vy) {
    const int top = Trunc(ty), bottom = Trunc(ty + vy);
    if (bottom <= top || bottom <= area.top || top >= area.bottom) continue;
    for (IntRect rect : columns) {
      rect.top = top;
      rect.bottom = bottom;
      if (d.target == nullptr)
        Graphics_Platform_DrawImageStretched(
            rect.left, rect.top, rect.right, rect.bottom, static_cast<float>(rect.left),
            static_cast<float>(rect.top), static_cast<float>(rect.right),
            static_cast<float>(rect.bottom), d.graph, transparent, 1);
      else
        MemImgDrawScaled(d.target, &d.graph->mem_img, &rect, transparent, d.pattern);
    }
  }
}

// Turned tiles, one quad each; quads wholly outside the area are passed over.
void DrawTurnedTiles(const SoftDraw& d, int n, float row_x, float row_y, float ux, float uy,
                     float vx, float vy, int transparent) {
  const IntRect area = GetDrawSettings().draw_area;
  // On the device every corner is computed from its row and column alone, so that the tiles
  // that share it get the same point and no crack opens between them.
  const float base_x = row_x, base_y = row_y;
  const auto corner = [&](int r, int c, float* out) {
    out[0] = base_x + static_cast<float>(c) * ux + static_cast<float>(r) * vx;
    out[1] = base_y + static_cast<float>(c) * uy + static_cast<float>(r) * vy;
  };
  // In software the tiles are one shape: the pixels along the edges neighbouring tiles share
  // are blended once.
  MemImgTriangleShape tiles;
  for (int row = 0; row < n; ++row, row_x += vx, row_y += vy) {
    float tx = row_x, ty = row_y;
    for (int col = 0; col < n; ++col, tx += ux, ty += uy) {
      // Held in 64 bits: the tiles of a huge scale reach billions of pixels away.
      const int64_t c[8] = {TruncCorner(tx),           TruncCorner(ty),
                            TruncCorner(tx + ux),      TruncCorner(ty + uy),
                            TruncCorner(tx + vx),      TruncCorner(ty + vy),
                            TruncCorner(tx + ux + vx), TruncCorner(ty + uy + vy)};
      if (std::max({c[0], c[2], c[4], c[6]}) < area.left ||
          std::min({c[0], c[2], c[4], c[6]}) >= area.right ||
          std::max({c[1], c[3], c[5], c[7]}) < area.top ||
          std::min({c[1], c[3], c[5], c[7]}) >= area.bottom)
        continue;
      if (d.target == nullptr) {
        float corners[8];
        corner(row, col, &corners[0]);
        corner(row, col + 1, &corners[2]);
        corner(row + 1, col, &corners[4]);
        corner(row + 1, col + 1, &corners[6]);
        if (IsFarQuad(corners) && GetDrawSettings().pattern_graph <= 0)
          DrawFarQuadOnDevice(d.graph, c, transparent);
        else
          Graphics_Platform_DrawImageQuad(corners, d.graph, transparent);
      } else {
        SoftDrawGraphQuadInt(d, c, transparent, &tiles);
      }
    }
  }
}

}  // namespace graph_draw_detail

using graph_draw_detail::Prepare;
using graph_draw_detail::SoftDraw;
using graph_draw_detail::Trunc;
using graph_draw_detail::DeviceGraph;
using graph_draw_detail::kVertexCopyBuffer;

// Tiles and sprites come here by the hundred thousand a frame: every check before the kernel
// (Prepare and the lookups it makes) is inlined into it.
__attribute__((flatten)) int DrawGraphAt(int x, int y, int graph, int transparent) {
  bool skip = false;
  if (GraphHandleData* g = DeviceGraph(graph, &skip)) {
    if (skip) return 0;
    const DeviceDrawScope scope(IntRect{x, y, x + g->width, y + g->height});
    return Graphics_Platform_DrawImage(x, y, static_cast<float>(x), static_cast<float>(y), g,
                                       transparent, 1);
  }
  SoftDraw d{};
  const int r = Prepare(graph, true, true, true, &d);
  if (r <= 0) return r;
  const MaskedDrawScope mask(IntRect{x, y, x + d.graph->width, y + d.graph->height});
  MemImgDraw(d.target, &d.graph->mem_img, x, y, transparent, d.pattern);
  return 0;
}

int DrawGraphAtF(float x, float y, int graph, int transparent) {
  bool skip = false;
  if (GraphHandleData* g = DeviceGraph(graph, &skip)) {
    if (skip) return 0;
    const DeviceDrawScope scope(IntRect{Trunc(x), Trunc(y), Trunc(x) + g->width, Trunc(y) + g->height});
    return Graphics_Platform_DrawImage(Trunc(x), Trunc(y), x, y, g, transparent, 0);
  }
  SoftDraw d{};
  const int r = Prepare(graph, false, true, true, &d);
  if (r <= 0) return r;
  const int ix = Trunc(x), iy = Trunc(y);
  const MaskedDrawScope mask(IntRect{ix, iy, ix + d.graph->width, iy + d.graph->height});
  MemImgDraw(d.target, &d.graph->mem_img, ix, iy, transparent, d.pattern);
  return 0;
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
  bool skip = false;
  if (GraphHandleData* g = DeviceGraph(graph, &skip)) {
    if (skip) return 0;
    const DeviceDrawScope scope(IntRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
    return Graphics_Platform_DrawImageStretched(
        x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
        static_cast<float>(y2), g, transparent, 1);
  }
  SoftDraw d{};
  const int r = Prepare(graph, false, true, true, &d);
  if (r <= 0) return r;
  const IntRect rect{x1, y1, x2, y2};
  const MaskedDrawScope mask(IntRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                                     std::max(y1, y2)});
  MemImgDrawScaled(d.target, &d.graph->mem_img, &rect, transparent, d.pattern);
  return 0;
}

int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent) {
  bool skip = false;
  if (GraphHandleData* g = DeviceGraph(graph, &skip)) {
    if (skip) return 0;
    const DeviceDrawScope scope(IntRect{std::min(Trunc(x1), Trunc(x2)), std::min(Trunc(y1), Trunc(y2)),
                                        std::max(Trunc(x1), Trunc(x2)), std::max(Trunc(y1), Trunc(y2))});
    return Graphics_Platform_DrawImageStretched(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), x1, y1,
                                                x2, y2, g, transparent, 0);
  }
  return DrawGraphStretched(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), graph, transparent);
}

int DrawGraphAtTurned(int x, int y, int graph, int transparent, int turn_x, int turn_y) {
  if (turn_x == 0 && turn_y == 0) return DrawGraphAt(x, y, graph, transparent);
  int w = 0, h = 0;
  if (GetGraphDimensions(graph, &w, &h) != 0) return -1;
  if (turn_x == 0) return DrawGraphStretched(x, y + h, x + w, y, graph, transparent);
  return DrawGraphStretched(x + w, turn_y != 0 ? y + h : y, x, turn_y != 0 ? y : y + h, graph,
                            transparent);
}

int DrawGraphAtTurnedF(float x, float y, int graph, int transparent, int turn_x, int turn_y) {
  if (turn_x == 0 && turn_y == 0) return DrawGraphAtF(x, y, graph, transparent);
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr) return -1;
  const float w = g->widthf, h = g->heightf;
  if (turn_x == 0) return DrawGraphStretchedF(x, y + h, x + w, y, graph, transparent);
  return DrawGraphStretchedF(x + w, turn_y != 0 ? y + h : y, x, turn_y != 0 ? y : y + h, graph,
                             transparent);
}

int DrawGraphSubRect(int x, int y, int source_x, int source_y, int width, int height, int graph,
                     int transparent, int turn_x, int turn_y) {
  if (width <= 0 || height <= 0) return -1;
  const IntRect kept = GetDrawSettings().draw_area;
  IntRect narrow{x, y, x + width, y + height};
  ClipRectToRect(&narrow, &kept);
  SetDrawAreaStored(&narrow);
  int result;
  if (turn_x == 0 && turn_y == 0) {
    result = DrawGraphAt(x - source_x, y - source_y, graph, transparent);
  } else {
    int gw = 0, gh = 0;
    if (GetGraphDimensions(graph, &gw, &gh) != 0) {
      result = -1;
    } else if (turn_x != 0) {
      result = DrawGraphAtTurned(x + source_x + width - gw,
                                 turn_y != 0 ? y + source_y + height - gh : y - source_y, graph,
                                 transparent, 1, turn_y);
    } else {
      result = DrawGraphAtTurned(x - source_x, y + source_y + height - gh, graph, transparent, 0, 1);
    }
  }
  if (IsMaskScreenActive() != 0)
    SetDrawAreaRect(kept.left, kept.top, kept.right, kept.bottom);
  else
    SetDrawAreaStored(&kept);
  return result;
}

int DrawGraphSubRectStretchedF(float x1, float y1, float x2, float y2, int source_x,
                               int source_y, int width, int height, int graph, int transparent) {
  if (width <= 0 || height <= 0) return -1;
  const int part = MakeDerivedGraph(source_x, source_y, width, height, graph);
  if (part < 0) return -1;
  DrawGraphStretchedF(x1, y1, x2, y2, part, transparent);
  ReleaseGraphHandle(part);
  return 0;
}

int DrawGraphSubRectAtF(float x, float y, int source_x, int source_y, int width, int height,
                        int graph, int transparent, int turn_x, int turn_y) {
  if (width <= 0 || height <= 0) return -1;
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr || g->image == nullptr) return -1;
  if (g->tile_count == 1) {
    // One texture: a batch of one quad over the rectangle's texels.
    const GraphDrawTile& tile = GraphTiles(g)[0];
    const float tw = static_cast<float>(tile.piece->texture_width);
    const float th = static_cast<float>(tile.piece->texture_height);
    float left = x, right = x + width, top = y, bottom = y + height;
    if (turn_x != 0) std::swap(left, right);
    if (turn_y != 0) std::swap(top, bottom);
    const float u0 = (source_x + tile.source_xf) / tw, u1 = (source_x + tile.source_xf + width) / tw;
    const float v0 = (source_y + tile.source_yf) / th, v1 = (source_y + tile.source_yf + height) / th;
    const QuadBatchVertex quad[4] = {{left, top, u0, v0}, {right, top, u1, v0},
                                     {left, bottom, u0, v1}, {right, bottom, u1, v1}};
    const QuadBatch batch{1, quad, graph, transparent};
    DrawGraphQuadBatch(&batch);
    return 0;
  }
  const int part = MakeDerivedGraph(source_x, source_y, width, height, graph);
  if (part < 0) return -1;
  const int result = turn_x == 0 && turn_y == 0
                         ? DrawGraphAtF(x, y, part, transparent)
                         : DrawGraphAtTurnedF(x, y, part, transparent, turn_x, turn_y);
  ReleaseGraphHandle(part);
  return result;
}

int DrawGraphQuadBatch(const QuadBatch* batch) {
  if (IsGraphicsStarted() == 0) return -1;
  if (GetDrawSettings().area_empty != 0) return 0;
  bool skip = false;
  if (GraphHandleData* g = DeviceGraph(batch->graph, &skip)) {
    static_assert(sizeof(QuadBatchVertex) == 4 * sizeof(float));
    const DeviceDrawScope scope(graph_draw_detail::QuadBatchBox(batch->vertices, batch->quad_count), false);
    return Graphics_Platform_DrawImageQuadBatch(reinterpret_cast<const float*>(batch->vertices),
                                                batch->quad_count, g, batch->transparent);
  }
  SoftDraw d{};
  const int r = Prepare(batch->graph, false, false, true, &d);
  if (r <= 0) return r;
  const QuadBatchVertex* v = batch->vertices;
  const int count = batch->quad_count;
  const MaskedDrawScope mask(graph_draw_detail::QuadBatchBox(v, count));
  // Texture coordinates are fractions of the whole image, which is one texture here.
  const MEMIMG* image = &d.graph->image->mem_img;
  const float iw = static_cast<float>(image->width), ih = static_cast<float>(image->height);
  for (int q = 0; q < count; ++q, v += 4) {
    TriangleVertex c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = TriangleVertex{Trunc(v[k].x), Trunc(v[k].y), Trunc(v[k].u * iw), Trunc(v[k].v * ih)};
    const TriangleVertex first[3] = {c[0], c[1], c[2]}, second[3] = {c[1], c[2], c[3]};
    // Each quad is one shape (its diagonal blended once); quads of a batch overlap as they lie.
    MemImgTriangleShape quad;
    quad.Draw(d.target, image, first, batch->transparent, d.pattern, 0);
    quad.Draw(d.target, image, second, batch->transparent, d.pattern, 0);
  }
  return 0;
}

int DrawPrimitive2DWithGraph(const Vertex2D* vertices, int count, int primitive_type, int graph,
                             int transparent) {
  WaitWhileInactive();
  bool on_device = IsHardwareImageMode() != 0;
  if (graph != kNoGraphForVertices) {
    GraphHandleData* g = GetGraphData(graph);
    if (g == nullptr || g->image == nullptr) return -1;
    // A movie's graph takes its current frame before it is drawn, as in every other draw.
    if (g->image->movie >= 0) UpdateMovieFrame(g->image->movie, 0);
    on_device = g->image->format.on_device != 0;
  }
  // Brightness and blend parameter scale a copy of the colours; the caller's stay as they are.
  const DrawSettings& s = GetDrawSettings();
  const bool white = IsWhiteBrightness(s.brightness);
  if (count > 0 && (!white || (s.blend_mode != 0 && s.blend_param != 255))) {
    const int64_t bytes = int64_t{count} * static_cast<int64_t>(sizeof(Vertex2D));
    if (bytes > INT32_MAX || ReserveShapeWorkBuffer(kVertexCopyBuffer, static_cast<int>(bytes)) != 0)
      return -1;
    auto* copy = static_cast<Vertex2D*>(GetShapeWorkBuffer(kVertexCopyBuffer));
    const int br = static_cast<int>((s.brightness >> 16) & 0xFF);
    const int bg = static_cast<int>((s.brightness >> 8) & 0xFF);
    const int bb = static_cast<int>(s.brightness & 0xFF);
    for (int i = 0; i < count; ++i) {
      copy[i] = vertices[i];
      copy[i].r = static_cast<uint8_t>(copy[i].r * br / 255);
      copy[i].g = static_cast<uint8_t>(copy[i].g * bg / 255);
      copy[i].b = static_cast<uint8_t>(copy[i].b * bb / 255);
      if (s.blend_mode != 0) copy[i].a = static_cast<uint8_t>(copy[i].a * s.blend_param / 255);
    }
    vertices = copy;
  }
  // Coloured vertex lists are a device's work: the software renderer has no kernel for them,
  // so without a device nothing is drawn.
  if (!on_device) return 0;
  GraphHandleData* g = graph != kNoGraphForVertices ? GetGraphData(graph) : nullptr;
  static_assert(sizeof(Vertex2D) == 28);
  // The list may reach anywhere in the draw area.
  const DeviceDrawScope scope(GetDrawSettings().draw_area);
  return Graphics_Platform_DrawVertexList2D(vertices, count, primitive_type, g, transparent != 0 ? 1 : 0, 0, 0);
}

int DrawGraphOnQuadCore(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, int graph, int transparent, int integer_position) {
  (void)integer_position;
  bool skip = false;
  if (GraphHandleData* g = DeviceGraph(graph, &skip)) {
    if (skip) return 0;
    // The device takes the corners top-left, top-right, bottom-left, bottom-right.
    const float corners[8] = {x1, y1, x2, y2, x4, y4, x3, y3};
    // Corners beyond the reach of single precision are cut first, as the software renderer
    // holds them (a blend graph's draw takes its own path on whole-pixel corners).
    if (IsFarQuad(corners) && GetDrawSettings().pattern_graph <= 0) {
      const int64_t wide[8] = {graph_draw_detail::TruncCorner(x1), graph_draw_detail::TruncCorner(y1),
                               graph_draw_detail::TruncCorner(x2), graph_draw_detail::TruncCorner(y2),
                               graph_draw_detail::TruncCorner(x4), graph_draw_detail::TruncCorner(y4),
                               graph_draw_detail::TruncCorner(x3), graph_draw_detail::TruncCorner(y3)};
      return graph_draw_detail::DrawFarQuadOnDevice(g, wide, transparent);
    }
    const DeviceDrawScope scope(IntRect{std::min({Trunc(x1), Trunc(x2), Trunc(x3), Trunc(x4)}),
                                        std::min({Trunc(y1), Trunc(y2), Trunc(y3), Trunc(y4)}),
                                        std::max({Trunc(x1), Trunc(x2), Trunc(x3), Trunc(x4)}),
                                        std::max({Trunc(y1), Trunc(y2), Trunc(y3), Trunc(y4)})},
                                false);
    return Graphics_Platform_DrawImageQuad(corners, g, transparent);
  }
  SoftDraw d{};
  const int r = Prepare(graph, false, true, true, &d);
  if (r <= 0) return r;
  // The kernel takes the corners top-left, top-right, bottom-left, bottom-right.
  const int corners[8] = {Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2),
                          Trunc(x4), Trunc(y4), Trunc(x3), Trunc(y3)};
  const MaskedDrawScope mask(IntRect{
      std::min({corners[0], corners[2], corners[4], corners[6]}),
      std::min({corners[1], corners[3], corners[5], corners[7]}),
      std::max({corners[0], corners[2], corners[4], corners[6]}),
      std::max({corners[1], corners[3], corners[5], corners[7]})});
  // The kernel takes corners far past the 32-bit range: a picture zoomed near the largest
  // scale still shows the part of it that covers the screen.
  const int64_t wide[8] = {graph_draw_detail::TruncCorner(x1), graph_draw_detail::TruncCorner(y1),
                           graph_draw_detail::TruncCorner(x2), graph_draw_detail::TruncCorner(y2),
                           graph_draw_detail::TruncCorner(x4), graph_draw_detail::TruncCorner(y4),
                           graph_draw_detail::TruncCorner(x3), graph_draw_detail::TruncCorner(y3)};
  MemImgTriangleShape quad;
  graph_draw_detail::SoftDrawGraphQuadInt(d, wide, transparent, &quad);
  return 0;
}

int DrawGraphOnQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                     float y4, int graph, int transparent) {
  return DrawGraphOnQuadCore(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent, 0);
}

int DrawGraphTiledInRect(int x1, int y1, int x2, int y2, int offset_x, int offset_y,
                         double scale, double angle, int graph, int transparent) {
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr) return -1;
  if (x1 == x2 || y1 == y2) return 0;
  // A scale of 0 or less would need an unbounded number of tiles.
  if (!(scale > 0.0)) return -1;
  // On the device every tile is a stretched draw or a quad of the graph (no target image).
  SoftDraw d{};
  bool skip = false;
  if (GraphHandleData* device = DeviceGraph(graph, &skip)) {
    d = SoftDraw{device, nullptr, nullptr};
  } else {
    const int r = Prepare(graph, false, false, false, &d);
    if (r <= 0) return r;
  }
  const int w = g->width, h = g->height;
  if (w <= 0 || h <= 0) return -1;
  offset_x %= w;
  offset_y %= h;
  const float s = static_cast<float>(scale);
  float sine = 0.0f, cosine = 0.0f;
  SinCosFloat(static_cast<float>(angle), &sine, &cosine);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const float width = static_cast<float>(x2 - x1), height = static_cast<float>(y2 - y1);
  const float diagonal = SqrtFloat(width * width + height * height);
  double count = static_cast<double>(diagonal) / (std::min(w, h) * scale) + 2.0;
  const double limit = angle != 0.0 ? graph_draw_detail::kTurnedTileRowLimit
                                    : graph_draw_detail::kTileRowLimit;
  if (!(count <= limit)) count = limit;
  int n = static_cast<int>(count);
  if (n % 2 == 0) ++n;
  const IntRect kept = GetDrawSettings().draw_area;
  SetDrawAreaRect(x1, y1, x2, y2);
  const float ux = w * cosine * s, uy = w * sine * s;
  const float vx = -h * sine * s, vy = h * cosine * s;
  const float px = static_cast<float>(-offset_x - (int64_t{w} * n) / 2) * s;
  const float py = static_cast<float>(-offset_y - (int64_t{h} * n) / 2) * s;
  const float row_x = (x1 + x2) * 0.5f + (px * cosine - py * sine);
  const float row_y = (y1 + y2) * 0.5f + (px * sine + py * cosine);
  if (GetDrawSettings().area_empty == 0) {
    const auto draw = [&] {
      // Unturned, the sine is 0: rows do not move sideways and tiles do not slant.
      if (angle == 0.0)
        graph_draw_detail::DrawTiledRows(d, n, row_x, row_y, ux, vy, transparent);
      else
        graph_draw_detail::DrawTurnedTiles(d, n, row_x, row_y, ux, uy, vx, vy, transparent);
    };
    if (d.target == nullptr) {
      const DeviceDrawScope scope(IntRect{x1, y1, x2, y2});
      draw();
    } else {
      const MaskedDrawScope mask(IntRect{x1, y1, x2, y2});
      draw();
    }
  }
  SetDrawAreaRect(kept.left, kept.top, kept.right, kept.bottom);
  return 0;
}

int DrawGraphRotatedTurnF(float x, float y, double scale, double angle, int graph, int transparent,
                          int turn_x, int turn_y) {
  float sine = 0.0f, cosine = 1.0f;
  if (angle != 0.0) SinCosFloat(static_cast<float>(angle), &sine, &cosine);
  return graph_draw_detail::DrawRotated(x, y, scale, angle, sine, cosine, graph, transparent, turn_x,
                                        turn_y, false);
}

int DrawGraphRotatedTurnFastF(float x, float y, float scale, float angle, int graph,
                              int transparent, int turn_x, int turn_y) {
  // An angle of exactly 0 turns nothing: the table is not consulted.
  float sine = 0.0f, cosine = 1.0f;
  if (angle != 0.0f) LookupSinCos(angle, &sine, &cosine);
  return graph_draw_detail::DrawRotated(x, y, scale, angle, sine, cosine, graph, transparent,
                                        turn_x, turn_y, true);
}

namespace graph_draw_detail {

// The exact form computes in double precision with the sine of the angle in single precision;
// the fast form in single precision with the sine from the table.
template <typename Real>
int TransformAroundPoint(float x, float y, float pivot_x, float pivot_y, Real scale_x,
                         Real scale_y, Real angle, int graph, int transparent, int turn_x,
                         int turn_y, int integer_position) {
  constexpr bool kFast = sizeof(Real) == sizeof(float);
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr) return -1;
  const Real w = static_cast<Real>(g->width), h = static_cast<Real>(g->height);
  const bool unit = scale_x == 1 && scale_y == 1;
  float sine = 0.0f, cosine = 0.0f;
  if (kFast)
    LookupSinCos(static_cast<float>(angle), &sine, &cosine);
  else
    SinCosFloat(static_cast<float>(angle), &sine, &cosine);
  if (angle != 0 && !unit) {
    Real left = -pivot_x * scale_x, right = (w - pivot_x) * scale_x;
    Real top = -pivot_y * scale_y, bottom = (h - pivot_y) * scale_y;
    if (turn_x != 0) std::swap(left, right);
    if (turn_y != 0) std::swap(top, bottom);
    float c[8];
    const Real px[4] = {left, right, right, left}, py[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
      c[i * 2] = static_cast<float>(px[i] * cosine - py[i] * sine + x);
      c[i * 2 + 1] = static_cast<float>(px[i] * sine + py[i] * cosine + y);
    }
    if (integer_position != 0 && GetNoHalfPixelOffset() == 0)
      for (float& v : c) v -= 0.5f;
    return DrawGraphOnQuadCore(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph,
                               transparent, 1);
  }
  if (angle != 0) {
    // The graph's centre, turned about the pivot, is where the rotated draw puts it.
    const Real cx = w * static_cast<Real>(0.5) - pivot_x, cy = h * static_cast<Real>(0.5) - pivot_y;
    const float at_x = static_cast<float>(cx * cosine - cy * sine + x);
    const float at_y = static_cast<float>(cx * sine + cy * cosine + y);
    if (kFast)
      return DrawGraphRotatedTurnFastF(at_x, at_y, 1.0f, static_cast<float>(angle), graph,
                                       transparent, turn_x, turn_y);
    return DrawGraphRotatedTurnF(at_x, at_y, 1.0, static_cast<double>(angle), graph, transparent,
                                 turn_x, turn_y);
  }
  if (!unit) {
    float left = static_cast<float>(x - pivot_x * scale_x);
    float right = static_cast<float>(left + w * scale_x);
    float top = static_cast<float>(y - pivot_y * scale_y);
    float bottom = static_cast<float>(top + h * scale_y);
    if (turn_x != 0) std::swap(left, right);
    if (turn_y != 0) std::swap(top, bottom);
    return DrawGraphStretchedF(left, top, right, bottom, graph, transparent);
  }
  return DrawGraphAtTurnedF(x - pivot_x, y - pivot_y, graph, transparent, turn_x, turn_y);
}

}  // namespace graph_draw_detail

int TransformGraphAroundPoint(float x, float y, float pivot_x, float pivot_y, double scale_x,
                              double scale_y, double angle, int graph, int transparent,
                              int turn_x, int turn_y, int integer_position) {
  return graph_draw_detail::TransformAroundPoint<double>(x, y, pivot_x, pivot_y, scale_x, scale_y,
                                                         angle, graph, transparent, turn_x,
                                                         turn_y, integer_position);
}

int TransformGraphAroundPointFast(float x, float y, float pivot_x, float pivot_y, float scale_x,
                                  float scale_y, float angle, int graph, int transparent,
                                  int turn_x, int turn_y, int integer_position) {
  return graph_draw_detail::TransformAroundPoint<float>(x, y, pivot_x, pivot_y, scale_x, scale_y,
                                                        angle, graph, transparent, turn_x, turn_y,
                                                        integer_position);
}

int DrawGraphRotatedAroundPointFastF(int x, int y, int pivot_x, int pivot_y, float scale_x,
                                     float scale_y, float angle, int graph, int transparent,
                                     int turn_x, int turn_y) {
  if (angle == 0.0f && scale_x == 1.0f && scale_y == 1.0f)
    return DrawGraphAtTurned(x - pivot_x, y - pivot_y, graph, transparent, turn_x, turn_y);
  return TransformGraphAroundPointFast(static_cast<float>(x), static_cast<float>(y),
                                       static_cast<float>(pivot_x), static_cast<float>(pivot_y),
                                       scale_x, scale_y, angle, graph, transparent, turn_x, turn_y,
                                       1);
}

int DrawGraphRotatedAroundPoint(int x, int y, int pivot_x, int pivot_y, double scale_x,
                                double scale_y, double angle, int graph, int transparent,
                                int turn_x, int turn_y) {
  if (angle == 0.0 && scale_x == 1.0 && scale_y == 1.0)
    return DrawGraphAtTurned(x - pivot_x, y - pivot_y, graph, transparent, turn_x, turn_y);
  return TransformGraphAroundPoint(static_cast<float>(x), static_cast<float>(y),
                                   static_cast<float>(pivot_x), static_cast<float>(pivot_y),
                                   scale_x, scale_y, angle, graph, transparent, turn_x, turn_y,
                                   1);
}

int ApplyPatternGraph(int graph, int kind, int value1, int value2) {
  if (graph > 0 && GetGraphData(graph) == nullptr) return -1;
  SetPatternGraphStored(graph > 0 ? graph : -1, -1, -1);
  WaitWhileInactive();
  const bool device = IsHardwareImageMode() != 0;
  if (graph <= 0) {
    // The device forgets its blend texture too.
    if (device) Graphics_Platform_SetBlendImageSettings(nullptr, kind, nullptr);
    return 0;
  }
  const auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  int values[2] = {0, 0};
  if (kind == 0) values[0] = clamp(value1);
  // Kept for a device made again (the restore hands them over once more).
  SetPatternKindStored(kind, kind == 0 ? values[0] : -1);
  if (kind == 1) {
    const int border = clamp(value1), range = clamp(value2);
    SetPatternGraphStored(graph, border, range);
    if (!device) BuildPatternThresholdTable(border, range);
    values[0] = border;
    values[1] = range;
  } else if (!device) {
    // The software renderer weights by the threshold table alone, and the table a border wipe
    // left (or none at all: every weight 0) would rule these kinds too. A mask weights each
    // pixel by the blend value (the identity table). A cross-fade needs the blend graph's
    // colour, which the software blend image (its one value channel) does not hold: the graph
    // is drawn unweighted.
    if (kind == 2) BuildPatternThresholdTable(128, 255);
    if (kind == 0) BuildPatternThresholdTable(0, 0);
  }
  if (device) Graphics_Platform_SetBlendImageSettings(GetGraphData(graph), kind, values);
  return 0;
}

int ReapplyPatternGraph() {
  const DrawSettings& s = GetDrawSettings();
  if (s.pattern_graph <= 0 || IsHardwareImageMode() == 0) return 0;
  GraphHandleData* blend = GetGraphData(s.pattern_graph);
  if (blend == nullptr) {
    // The graph went with the old device (deleted on loss): no blend graph is left.
    SetPatternGraphStored(-1, -1, -1);
    Graphics_Platform_SetBlendImageSettings(nullptr, s.pattern_kind, nullptr);
    return 0;
  }
  const int values[2] = {s.pattern_kind == 0 ? s.pattern_fade : s.pattern_kind == 1 ? s.pattern_border : 0,
                         s.pattern_kind == 1 ? s.pattern_range : 0};
  return Graphics_Platform_SetBlendImageSettings(blend, s.pattern_kind, values);
}

int SetPatternGraphWithParams(int graph, int kind, int value1, int value2) {
  if (kind > 2) return -1;
  return ApplyPatternGraph(graph, kind, value1, value2);
}

int SetPatternGraphBorder(int graph, int border_value, int border_range) {
  return SetPatternGraphWithParams(graph, 1, border_value, border_range);
}

int DrawGraphThroughPattern(int x, int y, int graph, int transparent, int pattern_graph,
                            int border_value, int border_range) {
  const DrawSettings& s = GetDrawSettings();
  const int kept_graph = s.pattern_graph, kept_kind = s.pattern_kind, kept_border = s.pattern_border,
            kept_range = s.pattern_range, kept_fade = s.pattern_fade;
  SetPatternGraphWithParams(pattern_graph, 1, border_value, border_range);
  DrawGraphAt(x, y, graph, transparent);
  // The blend graph set before comes back with its own kind (a cross-fade stays one).
  SetPatternGraphWithParams(kept_graph, kept_kind, kept_kind == 0 ? kept_fade : kept_border, kept_range);
  return 0;
}

int ClearDrawTargetRect(const IntRect* rect) {
  EndPendingMaskedDraw();
  if (rect != nullptr && (rect->left < 0 || rect->top < 0)) rect = nullptr;
  const DrawSettings& s = GetDrawSettings();
  if (IsHardwareImageMode() != 0) {
    const IntRect whole{0, 0, s.target_width, s.target_height};
    return Graphics_Platform_ClearDrawScreen(rect != nullptr ? rect : &whole);
  }
  MEMIMG* target = GetDrawTargetImage();
  if (target == nullptr) return 0;
  const uint32_t value = PackColorInFormat(target->base->color_data, s.background[0],
                                           s.background[1], s.background[2], s.background[3]);
  FillMemImgRect(target, rect, value);
  return 0;
}

int ClearDrawTarget() { return ClearDrawTargetRect(nullptr); }

int GetDrawScreenPixel(int x, int y) {
  const DrawSettings& s = GetDrawSettings();
  if (x < 0 || y < 0 || x >= s.target_width || y >= s.target_height) return -1;
  if (IsHardwareImageMode() != 0) return Graphics_Platform_GetPixel(x, y);
  MEMIMG* target = GetDrawTargetImage();
  if (target == nullptr || x >= target->width || y >= target->height) return -1;
  const uint8_t* row = target->pixels + static_cast<ptrdiff_t>(y) * target->base->pitch;
  int bits = 0;
  GetScreenSize(nullptr, nullptr, &bits);
  if (bits == 16 && MemImgPixelSize(target) >= 2) {
    uint16_t v;
    std::memcpy(&v, row + static_cast<ptrdiff_t>(x) * MemImgPixelSize(target), 2);
    return v;
  }
  if (bits == 32 && MemImgPixelSize(target) == 4) {
    uint32_t v;
    std::memcpy(&v, row + static_cast<ptrdiff_t>(x) * 4, 4);
    return static_cast<int>(v);
  }
  return -1;
}

int FillGraphRect(int graph, int x, int y, int width, int height, int red, int green,
                  int blue, int alpha) {
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr || g->image == nullptr) return -1;
  // A negative size would pass the edge test and fill outside the rectangle asked for.
  if (width < 0 || height < 0) return -1;
  if (x < 0 || y < 0 || static_cast<int64_t>(x) + width > g->width ||
      static_cast<int64_t>(y) + height > g->height)
    return -1;
  const auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  red = clamp(red);
  green = clamp(green);
  blue = clamp(blue);
  alpha = clamp(alpha);
  if (x == 0 && y == 0 && width == g->width && height == g->height && g->x == 0 && g->y == 0 &&
      g->width == g->image->width && g->height == g->image->height)
    return FillGraph(graph, red, green, blue, alpha);
  if (g->image->format.on_device == 0 && IsMemImgValid(&g->mem_img) != 0) {
    // The rectangle takes the colour as it is, as a whole-graph fill does: the draw target's
    // area, blend mode and brightness are not the graph's. A palette image holds indices, not
    // colours: the box kernel leaves it as it is.
    const IntRect rect{x, y, x + width, y + height};
    if (g->mem_img.base->use_palette != 0) {
      MemImgFillBox(&g->mem_img, &rect, PackScreenColor(red, green, blue));
    } else {
      FillMemImgRect(&g->mem_img, &rect, PackScreenColor(red, green, blue));
    }
    return 0;
  }
  if (g->image->format.on_device != 0 && g->image->format.drawable != 0 && g->x == 0 && g->y == 0 &&
      g->width == g->image->width && g->height == g->image->height) {
    // A draw target on the device is drawn into: blend mode 14 writes the colour and the alpha
    // as they are.
    // The brightness and the additive colour are not in the snapshot: they are put aside
    // too, so that they do not tint the fill, and so is the use of the mask screen, which
    // masks the screen's drawing, not a graph's pixels.
    const int graph_width = g->width, graph_height = g->height;
    const int mask_use = IsMaskScreenEnabled();
    EnableMaskScreen(0);
    DrawSettingsSnapshot kept;
    SaveDrawSettings(&kept);
    int bright[3] = {0, 0, 0}, added[3] = {0, 0, 0};
    GetBrightnessRGB(&bright[0], &bright[1], &bright[2]);
    GetAdditiveColor(&added[0], &added[1], &added[2]);
    SetBrightnessRGB(255, 255, 255);
    SetAdditiveColor(0, 0, 0);
    SetDrawTargetScreen(graph);
    SetDrawAreaRect(0, 0, graph_width, graph_height);
    SetBlendModeAndParam(14, alpha);
    DrawFilledBoxShape(x, y, x + width, y + height, PackScreenColor(red, green, blue));
    RestoreDrawSettings(&kept);
    SetBrightnessRGB(bright[0], bright[1], bright[2]);
    SetAdditiveColor(added[0], added[1], added[2]);
    EnableMaskScreen(mask_use);
    return 0;
  }
  BASEIMAGE fill{};
  if (CreateBaseImageARGB8(width, height, &fill) != 0) return -1;
  FillBaseImage(&fill, red, green, blue, alpha);
  const IntRect source{0, 0, width, height};
  BltBaseImageToGraphRect(&source, x, y, graph, &fill, nullptr, 0, 0, 0);
  ReleaseBaseImage(&fill);
  return 0;
}

}  // namespace ZiDiv
