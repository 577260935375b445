// Untextured shapes on the older device. Boxes, lines and triangles go into the vertex batch;
// a quadrangle is drawn at once; circles and ovals are walked on the processor into single
// pixels (outlines) and one-pixel rows (fills and rings) and drawn from a work buffer as point
// and line lists, 2,000 vertices a call.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/shape_draw.h"
#include "media/graphics/shape_walk.h"
#include "media/image/color_pack.h"
#include "media/model/model_layer.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_shapes_detail {

// Points and lines of the walked shapes go out this many vertices at a time.
constexpr int kChunk = 2000;

// The shapes' vertices are untextured: x, y, z, rhw and the colour (20 bytes).
using ShapeVertex = D3D9PlainVertex;
constexpr int kShapeStride = kD3D9PlainStride;
constexpr uint32_t kShapeFvf = kD3D9PlainFvf;
static_assert(kShapeFvf == (D3DFVF_XYZRHW | D3DFVF_DIFFUSE));

// A shape's colour: each channel of the draw colour scaled by the shape's, the draw colour's
// alpha kept.
uint32_t ShapeColor(uint32_t colour) {
  int r = 0, g = 0, b = 0;
  UnpackScreenColor(colour, &r, &g, &b);
  const uint32_t draw = GetD3D9DrawState().color;
  const uint32_t red = ((draw >> 16) & 0xFF) * static_cast<uint32_t>(r) / 255;
  const uint32_t green = ((draw >> 8) & 0xFF) * static_cast<uint32_t>(g) / 255;
  const uint32_t blue = (draw & 0xFF) * static_cast<uint32_t>(b) / 255;
  return (draw & 0xFF000000u) | red << 16 | green << 8 | blue;
}

// The opening of an untextured shape: false without a device.
bool OpenShape() {
  if (D3D9Api_IsDeviceCreated() == 0) return false;
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_SetDrawTexture(nullptr);
  Graphics_D3D9_PrepareDrawIfNeeded(0x20);
  return true;
}

void Append(uint32_t primitive, const float* xy, int count, uint32_t colour) {
  ShapeVertex* out = Graphics_D3D9_ReservePlainBatch(primitive, count);
  if (out == nullptr) return;
  const float z = GetDrawSettings().depth_2d;
  for (int i = 0; i < count; ++i) out[i] = ShapeVertex{xy[i * 2], xy[i * 2 + 1], z, 1.0f, colour};
}

// A box on its whole corners as they are: pixel centres lie on whole coordinates, and the
// device's fill rule takes the centres on the top and left edges and leaves those on the bottom
// and right ones, so the box covers the pixels from its top-left corner up to, not including,
// its bottom-right one.
void AppendRect(float left, float top, float right, float bottom, uint32_t colour) {
  const float xy[12] = {left, top, right, top, left, bottom, right, bottom, left, bottom, right, top};
  Append(D3DPT_TRIANGLELIST, xy, 6, colour);
}

// Points or lines collected in work buffer 0 and drawn when it is full and at the end.
class Chunks {
 public:
  Chunks(uint32_t primitive, uint32_t colour, ShapeVertex* buffer)
      : primitive_(primitive), colour_(colour), z_(GetDrawSettings().depth_2d), buffer_(buffer) {}
  ~Chunks() { Send(); }
  void Add(float x, float y) {
    buffer_[count_++] = ShapeVertex{x, y, z_, 1.0f, colour_};
    if (count_ >= kChunk) Send();
  }

 private:
  void Send() {
    if (count_ > 0 && GetD3D9DrawState().draw_suppressed == 0) {
      const int per_primitive = primitive_ == D3DPT_LINELIST ? 2 : 1;
      D3D9Api_DrawPrimitiveUP(primitive_, static_cast<uint32_t>(count_ / per_primitive), buffer_, kShapeStride);
      ++GetD3D9DrawState().draw_calls;
    }
    count_ = 0;
  }
  uint32_t primitive_;
  uint32_t colour_;
  float z_;
  ShapeVertex* buffer_;
  int count_ = 0;
};

// The opening of a walked shape, after the batch has been drawn: the work buffer, or null
// without a device or when the buffer cannot grow.
ShapeVertex* OpenWalk() {
  if (D3D9Api_IsDeviceCreated() == 0) return nullptr;
  if (ReserveShapeWorkBuffer(0, kChunk * kShapeStride) != 0) return nullptr;
  if (!OpenShape()) return nullptr;
  Graphics_D3D9_StateCache_SetFVF(kShapeFvf);
  return static_cast<ShapeVertex*>(GetShapeWorkBuffer(0));
}

void DrawBatchFirst() {
  FlushPendingDrawing();
  MV1_FlushPendingDraw();
}

ShapePointSink Points(Chunks& out) {
  return [&out](int x, int y) { out.Add(static_cast<float>(x), static_cast<float>(y)); };
}

// A fill's rows: each from its left pixel to past its right one, the ends moved by the span
// offsets the device start measured so that the device draws both end pixels.
ShapeRunSink FillRows(Chunks& out) {
  const D3D9BackendState& b = GetD3D9BackendState();
  const float start = b.span_start_offset, end = b.span_end_offset;
  // Each end moves a tenth further into its pixel, so that no end lies on a pixel's edge where
  // the rasteriser's choice would hang on rounding.
  return [&out, start, end](int y, int left, int right) {
    out.Add(static_cast<float>(left) + start + 0.1f, static_cast<float>(y));
    out.Add(static_cast<float>(right + 1) + end + 0.1f, static_cast<float>(y));
  };
}

// A ring's rows, from the left pixel's centre to the centre past the right one.
ShapeRunSink RingRows(Chunks& out) {
  return [&out](int y, int left, int right) {
    out.Add(static_cast<float>(left), static_cast<float>(y));
    out.Add(static_cast<float>(right + 1), static_cast<float>(y));
  };
}

// The span table of the draw area's rows (10 bytes a row from row 0), cleared; null when the
// buffer cannot grow.
ThicknessSpanRow* SpanTable(const IntRect& area) {
  const int64_t bytes = int64_t{std::max(area.bottom, 1)} * static_cast<int64_t>(sizeof(ThicknessSpanRow));
  if (bytes > INT32_MAX || ReserveShapeWorkBuffer(1, static_cast<int>(bytes)) != 0) return nullptr;
  auto* rows = static_cast<ThicknessSpanRow*>(GetShapeWorkBuffer(1));
  std::fill(rows, rows + std::max(area.bottom, 1), ThicknessSpanRow{});
  return rows;
}

}  // namespace d3d9_shapes_detail

using namespace d3d9_shapes_detail;

int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!OpenShape()) return -1;
  IntRect rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  ClipRectToRect(&rect, &GetDrawSettings().draw_area);
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  AppendRect(static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.right),
             static_cast<float>(rect.bottom), ShapeColor(colour));
  return 0;
}

int Graphics_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!OpenShape()) return -1;
  const uint32_t c = ShapeColor(colour);
  WalkBoxOutline(x1, y1, x2, y2, GetDrawSettings().draw_area,
                 [c](float l, float t, float r, float b) { AppendRect(l, t, r, b, c); });
  return 0;
}

int Graphics_D3D9_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!OpenShape()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  float xy[4] = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)};
  MoveStraightLineBack(x1, y1, x2, y2, xy);
  Append(D3DPT_LINELIST, xy, 2, ShapeColor(colour));
  return 0;
}

int Graphics_D3D9_DrawTrianglePrimitive(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
  if (!OpenShape()) return -1;
  float xy[12];
  const int points = TriangleShapePoints(x1, y1, x2, y2, x3, y3, fill, GetDrawSettings().cull_mode, xy);
  Append(points == 6 ? D3DPT_LINELIST : D3DPT_TRIANGLELIST, xy, points, ShapeColor(colour));
  return 0;
}

int Graphics_D3D9_DrawQuadShape(const float corners[8], uint32_t colour, int fill) {
  DrawBatchFirst();
  if (!OpenShape()) return -1;
  const uint32_t c = ShapeColor(colour);
  const float z = GetDrawSettings().depth_2d;
  // The corners lie on pixel edges, half a pixel before the centres.
  const auto vertex = [&](int i) {
    return ShapeVertex{corners[i * 2] - 0.5f, corners[i * 2 + 1] - 0.5f, z, 1.0f, c};
  };
  Graphics_D3D9_StateCache_SetFVF(kShapeFvf);
  if (GetD3D9DrawState().draw_suppressed != 0) return 0;
  if (fill == 0) {
    const ShapeVertex loop[5] = {vertex(0), vertex(1), vertex(2), vertex(3), vertex(0)};
    D3D9Api_DrawPrimitiveUP(D3DPT_LINESTRIP, 4, loop, kShapeStride);
  } else {
    const float x1 = corners[0], y1 = corners[1], x2 = corners[2], y2 = corners[3], x3 = corners[4],
                y3 = corners[5], x4 = corners[6], y4 = corners[7];
    const float c1 = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
    const float c2 = (y2 - y3) * (x4 - x3) - (x2 - x3) * (y4 - y3);
    const bool swap = (c1 <= 0 && c2 <= 0) || (c1 < 0 && c2 > 0);
    const ShapeVertex strip[4] = {vertex(0), swap ? vertex(3) : vertex(1), swap ? vertex(1) : vertex(3), vertex(2)};
    D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, kShapeStride);
  }
  ++GetD3D9DrawState().draw_calls;
  return 0;
}

int Graphics_D3D9_FillOrOutlineCircle(int cx, int cy, int r, uint32_t colour, int fill) {
  DrawBatchFirst();
  ShapeVertex* buffer = OpenWalk();
  if (buffer == nullptr) return -1;
  const IntRect area = GetDrawSettings().draw_area;
  const uint32_t c = ShapeColor(colour);
  if (fill == 0) {
    Chunks out(D3DPT_POINTLIST, c, buffer);
    WalkCircleOutline(cx, cy, r, area, Points(out));
    return 0;
  }
  uint8_t* row_map = DeviceFillRowMap(area.bottom);
  if (row_map == nullptr) return -1;
  Chunks out(D3DPT_LINELIST, c, buffer);
  ShapeRowRuns runs(area, FillRows(out), row_map);
  WalkCircleFill(cx, cy, r, runs);
  return 0;
}

int Graphics_D3D9_DrawEllipse(int cx, int cy, int rx, int ry, uint32_t colour, int fill) {
  DrawBatchFirst();
  rx = rx == INT32_MIN ? INT32_MAX : std::abs(rx);
  ry = ry == INT32_MIN ? INT32_MAX : std::abs(ry);
  // Beyond the largest radius the walk's R * R / s overflows: refused as the software oval does.
  if (rx == 0 || ry == 0 || rx > kShapeWalkMaxRadius || ry > kShapeWalkMaxRadius) return -1;
  ShapeVertex* buffer = OpenWalk();
  if (buffer == nullptr) return -1;
  const IntRect area = GetDrawSettings().draw_area;
  const uint32_t c = ShapeColor(colour);
  if (fill == 0) {
    Chunks out(D3DPT_POINTLIST, c, buffer);
    WalkOvalOutline(cx, cy, rx, ry, area, Points(out));
    return 0;
  }
  uint8_t* row_map = DeviceFillRowMap(area.bottom);
  if (row_map == nullptr) return -1;
  Chunks out(D3DPT_LINELIST, c, buffer);
  ShapeRowRuns runs(area, FillRows(out), row_map);
  WalkOvalFill(cx, cy, rx, ry, runs);
  return 0;
}

int Graphics_D3D9_DrawThickCircle(int cx, int cy, int r, uint32_t colour, int thickness) {
  if (thickness < 2) return -1;
  DrawBatchFirst();
  // Any radius: the span table takes each area row from the walk's closed form.
  if (r < 0) return -1;
  ShapeVertex* buffer = OpenWalk();
  if (buffer == nullptr) return -1;
  const IntRect area = GetDrawSettings().draw_area;
  ThicknessSpanRow* rows = SpanTable(area);
  if (rows == nullptr) return -1;
  const uint32_t c = ShapeColor(colour);
  ComputeCircleThicknessSpans(cx, cy, r, thickness, rows);
  Chunks out(D3DPT_LINELIST, c, buffer);
  WalkThicknessSpans(rows, area, RingRows(out));
  return 0;
}

int Graphics_D3D9_DrawThickEllipse(int cx, int cy, int rx, int ry, uint32_t colour, int thickness) {
  if (thickness < 2) return -1;
  DrawBatchFirst();
  if (std::abs(int64_t{rx}) > kShapeWalkMaxRadius || std::abs(int64_t{ry}) > kShapeWalkMaxRadius) return -1;
  ShapeVertex* buffer = OpenWalk();
  if (buffer == nullptr) return -1;
  const IntRect area = GetDrawSettings().draw_area;
  ThicknessSpanRow* rows = SpanTable(area);
  if (rows == nullptr) return -1;
  const uint32_t c = ShapeColor(colour);
  if (ComputeOvalThicknessSpans(cx, cy, rx, ry, thickness, rows) < 0) return -1;
  Chunks out(D3DPT_LINELIST, c, buffer);
  WalkThicknessSpans(rows, area, RingRows(out));
  return 0;
}

}  // namespace ZiDiv
