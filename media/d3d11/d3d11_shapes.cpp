// Untextured shapes on the device: boxes, lines and triangles go into the vertex batch;
// circles and ovals are walked on the processor into single pixels (outlines) and one-pixel
// rows (fills) and sent as point and line lists.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/core/log.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_shapes.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/shape_draw.h"
#include "media/graphics/shape_walk.h"
#include "media/image/color_pack.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_shapes_detail {

struct VertexNoTex {
  float x, y, z, rhw;
  uint32_t diffuse;
};
static_assert(sizeof(VertexNoTex) == 20);

constexpr int kPointList = 1, kLineList = 2, kTriangleList = 4;
// Points and lines of the walked shapes go out this many vertices at a time.
constexpr int kChunk = 2000;

// The shape's colour: each channel of the draw colour scaled by the shape's, the draw
// colour's alpha kept, in the draw colour's byte order.
uint32_t ShapeColor(uint32_t colour) {
  int r = 0, g = 0, b = 0;
  UnpackScreenColor(colour, &r, &g, &b);
  const uint32_t draw = GetD3D11VertexBatch().color;
  const bool bgra = GetGraphicsSystemState().vertex_color_bgra != 0;
  const int first = bgra ? b : r, third = bgra ? r : b;
  const uint32_t c0 = (draw & 0xFF) * static_cast<uint32_t>(first) / 255;
  const uint32_t c1 = ((draw >> 8) & 0xFF) * static_cast<uint32_t>(g) / 255;
  const uint32_t c2 = ((draw >> 16) & 0xFF) * static_cast<uint32_t>(third) / 255;
  return (draw & 0xFF000000u) | c2 << 16 | c1 << 8 | c0;
}

// The opening of every untextured shape: 0 without a device.
bool Open() {
  if (D3D11Api_IsDeviceCreated() == 0) return false;
  if (GetD3D11BlendSettings().draw_texture != nullptr) Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
  Graphics_D3D11_PrepareDrawIfNeeded(0x20);
  return true;
}

void Append(int topology, const float* xy, int count, uint32_t colour) {
  auto* out = reinterpret_cast<VertexNoTex*>(Graphics_D3D11_BatchAppend(topology, count));
  if (out == nullptr) return;
  const float z = GetDrawSettings().depth_2d;
  for (int i = 0; i < count; ++i) out[i] = VertexNoTex{xy[i * 2], xy[i * 2 + 1], z, 1.0f, colour};
}

void AppendRect(float left, float top, float right, float bottom, uint32_t colour) {
  const float xy[12] = {left, top, right, top, left, bottom, right, bottom, left, bottom, right, top};
  Append(kTriangleList, xy, 6, colour);
}

// Points or lines collected and drawn from the general-purpose buffer.
class Collector {
 public:
  Collector(int topology, uint32_t colour) : topology_(topology), colour_(colour), z_(GetDrawSettings().depth_2d) {
    FlushPendingDrawing();
    vertices_.reserve(kChunk);
  }
  ~Collector() { Send(); }
  void Add(float x, float y) {
    vertices_.push_back(VertexNoTex{x, y, z_, 1.0f, colour_});
    if (static_cast<int>(vertices_.size()) >= kChunk) Send();
  }

 private:
  void Send() {
    if (!vertices_.empty())
      Graphics_D3D11_DrawFromCommonBuffer(VERTEX_NOTEX_2D, topology_, vertices_.data(),
                                          static_cast<int>(vertices_.size()), 1);
    vertices_.clear();
  }
  int topology_;
  uint32_t colour_;
  float z_;
  std::vector<VertexNoTex> vertices_;
};

// Outline pixels as points, at the pixel's centre (moved a little into it).
ShapePointSink Points(Collector& out) {
  return [&out](int x, int y) { out.Add(static_cast<float>(x) + 0.1f, static_cast<float>(y) + 0.1f); };
}

// Runs as one-pixel lines from the left pixel's edge past the right pixel, `dy` into the row.
ShapeRunSink Lines(Collector& out, float dy) {
  return [&out, dy](int y, int left, int right) {
    out.Add(static_cast<float>(left) + 0.1f, static_cast<float>(y) + dy);
    out.Add(static_cast<float>(right + 1) + 0.1f, static_cast<float>(y) + dy);
  };
}

}  // namespace d3d11_shapes_detail

using namespace d3d11_shapes_detail;

int Graphics_D3D11_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!Open()) return -1;
  IntRect rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  ClipRectToRect(&rect, &GetDrawSettings().draw_area);
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  AppendRect(static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.right),
             static_cast<float>(rect.bottom), ShapeColor(colour));
  return 0;
}

int Graphics_D3D11_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!Open()) return -1;
  const uint32_t c = ShapeColor(colour);
  WalkBoxOutline(x1, y1, x2, y2, GetDrawSettings().draw_area,
                 [c](float l, float t, float r, float b) { AppendRect(l, t, r, b, c); });
  return 0;
}

int Graphics_D3D11_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!Open()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  float xy[4] = {x1 + 0.5f, y1 + 0.5f, x2 + 0.5f, y2 + 0.5f};
  MoveStraightLineBack(x1, y1, x2, y2, xy);
  Append(kLineList, xy, 2, ShapeColor(colour));
  return 0;
}

int Graphics_D3D11_DrawTrianglePrimitive(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
  if (!Open()) return -1;
  float xy[12];
  const int points = TriangleShapePoints(x1, y1, x2, y2, x3, y3, fill, GetDrawSettings().cull_mode, xy);
  Append(points == 6 ? kLineList : kTriangleList, xy, points, ShapeColor(colour));
  return 0;
}

int Graphics_D3D11_DrawCircle(int cx, int cy, int r, uint32_t colour, int fill) {
  if (!Open()) return -1;
  if (r < 0) return -1;
  const IntRect area = GetDrawSettings().draw_area;
  if (area.right <= area.left || area.bottom <= area.top) return 0;
  const uint32_t c = ShapeColor(colour);
  if (fill == 0) {
    Collector out(kPointList, c);
    WalkCircleOutline(cx, cy, r, area, Points(out));
    return 0;
  }
  uint8_t* row_map = DeviceFillRowMap(area.bottom);
  if (row_map == nullptr) return -1;
  Collector out(kLineList, c);
  ShapeRowRuns runs(area, Lines(out, 0.2f), row_map);
  WalkCircleFill(cx, cy, r, runs);
  return 0;
}

int Graphics_D3D11_DrawOval(int cx, int cy, int rx, int ry, uint32_t colour, int fill) {
  rx = rx == INT32_MIN ? INT32_MAX : std::abs(rx);
  ry = ry == INT32_MIN ? INT32_MAX : std::abs(ry);
  // Beyond the largest radius the walk's R * R / s overflows: refused as the software oval does.
  if (rx == 0 || ry == 0 || rx > kShapeWalkMaxRadius || ry > kShapeWalkMaxRadius) return -1;
  if (!Open()) return -1;
  const IntRect area = GetDrawSettings().draw_area;
  if (area.right <= area.left || area.bottom <= area.top) return 0;
  const uint32_t c = ShapeColor(colour);
  if (fill == 0) {
    Collector out(kPointList, c);
    WalkOvalOutline(cx, cy, rx, ry, area, Points(out));
    return 0;
  }
  uint8_t* row_map = DeviceFillRowMap(area.bottom);
  if (row_map == nullptr) return -1;
  Collector out(kLineList, c);
  ShapeRowRuns runs(area, Lines(out, 0.2f), row_map);
  WalkOvalFill(cx, cy, rx, ry, runs);
  return 0;
}

namespace d3d11_shapes_detail {

// The rows of a span table (work buffer 1, filled by the front end) drawn as one-pixel lines:
// two per row with a hole, else one, each clipped to the draw area's columns.
void DrawSpanRows(const ThicknessSpanRow* rows, const IntRect& area, uint32_t colour) {
  Collector out(kLineList, colour);
  WalkThicknessSpans(rows, area, Lines(out, 0.1f));
}

// The span table of the current draw area, cleared; null when the area is empty or the
// buffer cannot grow.
ThicknessSpanRow* SpanTable(const IntRect& area) {
  if (area.right <= area.left || area.bottom <= area.top || area.bottom <= 0) return nullptr;
  const int64_t bytes = int64_t{area.bottom} * static_cast<int64_t>(sizeof(ThicknessSpanRow));
  if (bytes > INT32_MAX || ReserveShapeWorkBuffer(1, static_cast<int>(bytes)) != 0) return nullptr;
  auto* rows = static_cast<ThicknessSpanRow*>(GetShapeWorkBuffer(1));
  std::fill(rows, rows + area.bottom, ThicknessSpanRow{});
  return rows;
}

}  // namespace d3d11_shapes_detail

int Graphics_D3D11_DrawQuadShape(const float corners[8], uint32_t colour, int fill) {
  if (!Open()) return -1;
  const uint32_t c = ShapeColor(colour);
  const float* p = corners;
  if (fill == 0) {
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      const float xy[4] = {p[i * 2], p[i * 2 + 1], p[j * 2], p[j * 2 + 1]};
      Append(kLineList, xy, 2, c);
    }
    return 0;
  }
  // P1, P2, P4 and P3, P4, P2.
  const float xy[12] = {p[0], p[1], p[2], p[3], p[6], p[7], p[4], p[5], p[6], p[7], p[2], p[3]};
  Append(kTriangleList, xy, 6, c);
  return 0;
}

int Graphics_D3D11_DrawThickCircle(int cx, int cy, int r, uint32_t colour, int thickness) {
  // Any radius: the span table takes each area row from the walk's closed form.
  if (thickness < 2 || r < 0) return -1;
  if (!Open()) return -1;
  const IntRect area = GetDrawSettings().draw_area;
  ThicknessSpanRow* rows = SpanTable(area);
  if (rows == nullptr) return area.right <= area.left || area.bottom <= area.top ? 0 : -1;
  const uint32_t c = ShapeColor(colour);
  ComputeCircleThicknessSpans(cx, cy, r, thickness, rows);
  DrawSpanRows(rows, area, c);
  return 0;
}

int Graphics_D3D11_DrawThickOval(int cx, int cy, int rx, int ry, uint32_t colour, int thickness) {
  if (thickness <= 1 || std::abs(int64_t{rx}) > kShapeWalkMaxRadius ||
      std::abs(int64_t{ry}) > kShapeWalkMaxRadius) return -1;
  if (!Open()) return -1;
  const IntRect area = GetDrawSettings().draw_area;
  ThicknessSpanRow* rows = SpanTable(area);
  if (rows == nullptr) return area.right <= area.left || area.bottom <= area.top ? 0 : -1;
  const uint32_t c = ShapeColor(colour);
  if (ComputeOvalThicknessSpans(cx, cy, rx, ry, thickness, rows) < 0) return -1;
  DrawSpanRows(rows, area, c);
  return 0;
}

}  // namespace ZiDiv
