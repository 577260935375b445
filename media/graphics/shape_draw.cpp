#include "media/graphics/shape_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/memory_arith.h"
#include "media/graphics/device_draw_scope.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/soft/circle_walk.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_shapes.h"
#include "media/soft/mem_img_triangle.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace shape_draw_detail {

void* g_buffers[3] = {};
int g_sizes[3] = {};
int g_failing_buffer = -1;

// The front of every shape: 1 to draw into `*target`, 2 to draw on the device, 0 to return 0.
int Prepare(MEMIMG** target) {
  if (GetDrawSettings().area_empty != 0) return 0;
  WaitWhileInactive();
  if (IsHardwareImageMode() != 0) return 2;
  *target = GetSoftwareDrawTarget();
  return *target != nullptr ? 1 : 0;
}

// Span writes. Columns are clamped one pixel beyond the area on each side so that they fit
// in 16 bits and still draw up to the area's edge.
struct SpanWriter {
  ThicknessSpanRow* rows;
  IntRect area;
  int16_t Column(int64_t x) const {
    return static_cast<int16_t>(std::clamp<int64_t>(x, area.left - 1, area.right));
  }
  bool RowIn(int64_t y) const { return y >= area.top && y < area.bottom; }
  void Outer(int64_t y, int64_t left, int64_t right) const {
    if (!RowIn(y)) return;
    ThicknessSpanRow& r = rows[y];
    const int16_t l = Column(left), rt = Column(right);
    if ((r.flags & 1) == 0 || l < r.outer_left) r.outer_left = l;
    if ((r.flags & 2) == 0 || rt > r.outer_right) r.outer_right = rt;
    r.flags = static_cast<int16_t>(r.flags | 3);
  }
  void Inner(int64_t y, int64_t left, int64_t right) const {
    if (!RowIn(y)) return;
    ThicknessSpanRow& r = rows[y];
    const int16_t l = Column(left), rt = Column(right);
    if ((r.flags & 4) == 0 || l > r.inner_left) r.inner_left = l;
    if ((r.flags & 8) == 0 || rt < r.inner_right) r.inner_right = rt;
    r.flags = static_cast<int16_t>(r.flags | 12);
  }
  void Put(bool outer, int64_t y, int64_t left, int64_t right) const {
    if (outer)
      Outer(y, left, right);
    else
      Inner(y, left, right);
  }
};

// The midpoint circle of radius r about (cx, cy), written as outer or inner points. Of a row's
// points the update rules keep only the outermost (outer outline) or the innermost (inner
// outline), so each area row takes those two from the walk's closed form: the work is the
// area's rows whatever the radius.
void WalkCircle(const SpanWriter& w, bool outer, int64_t cx, int64_t cy, int64_t r) {
  if (r < 0) {
    // A negative radius has only its axis points, and no walk.
    w.Put(outer, cy, cx - r, cx + r);
    w.Put(outer, cy + r, cx, cx);
    w.Put(outer, cy - r, cx, cx);
    return;
  }
  const circle_walk::Walk walk(r);
  for (int64_t y = w.area.top; y < w.area.bottom; ++y) {
    int64_t nearest = 0, farthest = 0;
    if (!walk.RowExtents(y >= cy ? y - cy : cy - y, &nearest, &farthest)) continue;
    const int64_t e = outer ? farthest : nearest;
    w.Put(outer, y, cx - e, cx + e);
  }
}

// An ellipse of radii a, b: each row gets the widest x with x^2 b^2 + dy^2 a^2 <= a^2 b^2,
// that is x^2 <= floor(a^2 (b^2 - dy^2) / b^2), taken exactly in 128 bits. Only the area's
// rows are computed. Equal radii take the circle's walk, so a round oval is the circle.
void WalkEllipse(const SpanWriter& w, bool outer, int64_t cx, int64_t cy, int64_t a, int64_t b) {
  if (a == b) {
    WalkCircle(w, outer, cx, cy, a);
    return;
  }
  using circle_walk::Wide;
  const Wide aa = Wide{a} * a, bb = Wide{b} * b;
  const int64_t top = std::max<int64_t>(cy - b, w.area.top);
  const int64_t bottom = std::min<int64_t>(cy + b, int64_t{w.area.bottom} - 1);
  for (int64_t y = top; y <= bottom; ++y) {
    const Wide dy = y - cy;
    const int64_t x = circle_walk::SquareRoot(aa * (bb - dy * dy) / bb);
    w.Put(outer, y, cx - x, cx + x);
  }
}

// Draws a filled span buffer's rows as segments with both ends included.
void DrawSpans(MEMIMG* target, const ThicknessSpanRow* rows, const IntRect& area,
               uint32_t colour) {
  for (int y = area.top; y < area.bottom; ++y) {
    const ThicknessSpanRow& r = rows[y];
    if (r.flags == 0) continue;
    if ((r.flags & 12) != 0 && r.inner_left < r.inner_right) {
      MemImgDrawLine(target, r.outer_left, y, r.inner_left + 1, y, colour);
      MemImgDrawLine(target, r.inner_right, y, r.outer_right + 1, y, colour);
    } else {
      MemImgDrawLine(target, r.outer_left, y, r.outer_right + 1, y, colour);
    }
  }
}

// The affected rectangle of a circle or oval: its radius box and one pixel more on each side.
// The sides are taken in 64 bits and held within 2^30, far past any area, so that a radius or
// centre near the end of the int range does not wrap the box.
IntRect RadiusBox(int cx, int cy, int rx, int ry) {
  const auto side = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30));
  };
  return IntRect{side(int64_t{cx} - rx - 1), side(int64_t{cy} - ry - 1), side(int64_t{cx} + rx + 1),
                 side(int64_t{cy} + ry + 1)};
}

// The span buffer of the current area (work buffer 1), cleared; null when it cannot grow.
ThicknessSpanRow* SpanBuffer(const IntRect& area) {
  const int64_t bytes = int64_t{area.bottom} * static_cast<int64_t>(sizeof(ThicknessSpanRow));
  if (bytes <= 0 || bytes > INT32_MAX || ReserveShapeWorkBuffer(1, static_cast<int>(bytes)) != 0)
    return nullptr;
  auto* rows = static_cast<ThicknessSpanRow*>(g_buffers[1]);
  std::memset(rows, 0, static_cast<size_t>(bytes));
  return rows;
}

}  // namespace shape_draw_detail

int ReserveShapeWorkBuffer(int index, int size) {
  using namespace shape_draw_detail;
  if (index < 0 || index > 2) return -1;
  if (g_sizes[index] >= size) return 0;
  void* grown = index == g_failing_buffer
                    ? nullptr
                    : ReallocTrackedMemory(g_buffers[index], static_cast<size_t>(size), __FILE__, __LINE__);
  if (grown == nullptr) {
    FreeTrackedMemory(g_buffers[index]);
    g_buffers[index] = nullptr;
    g_sizes[index] = 0;
    return -1;
  }
  g_buffers[index] = grown;
  g_sizes[index] = size;
  return 0;
}

void FailShapeWorkBufferGrowthForTest(int index) { shape_draw_detail::g_failing_buffer = index; }

uint8_t* DeviceFillRowMap(int area_bottom) {
  const int rows = std::max(area_bottom, 1);
  if (ReserveShapeWorkBuffer(1, rows) != 0) {
    LogAddUtf16Text(u"メモリの確保に失敗しました in G_D3D_DrawCircle");
    return nullptr;
  }
  auto* map = static_cast<uint8_t*>(GetShapeWorkBuffer(1));
  std::fill(map, map + rows, uint8_t{0});
  return map;
}

void* GetShapeWorkBuffer(int index) {
  return index >= 0 && index <= 2 ? shape_draw_detail::g_buffers[index] : nullptr;
}

void ReleaseShapeWorkBuffers() {
  using namespace shape_draw_detail;
  for (int i = 0; i < 3; ++i) {
    if (g_buffers[i] != nullptr) FreeTrackedMemory(g_buffers[i]);
    g_buffers[i] = nullptr;
    g_sizes[i] = 0;
  }
}

int ComputeCircleThicknessSpans(int cx, int cy, int r, int thickness, ThicknessSpanRow* rows) {
  using namespace shape_draw_detail;
  if (thickness <= 0) return -1;
  const SpanWriter w{rows, GetDrawSettings().draw_area};
  const int64_t outer = int64_t{r} + thickness / 2;
  const int64_t inner = int64_t{r} - thickness / 2 + (thickness % 2 == 0 ? 1 : 0);
  WalkCircle(w, true, cx, cy, outer);
  if (inner >= 0) WalkCircle(w, false, cx, cy, inner);
  return 0;
}

int ComputeOvalThicknessSpans(int cx, int cy, int rx, int ry, int thickness,
                              ThicknessSpanRow* rows) {
  using namespace shape_draw_detail;
  if (thickness <= 0) return -1;
  const int even = thickness % 2 == 0 ? 1 : 0;
  const int64_t outer_x = int64_t{rx} + thickness / 2, outer_y = int64_t{ry} + thickness / 2;
  const int64_t inner_x = int64_t{rx} - thickness / 2 + even;
  const int64_t inner_y = int64_t{ry} - thickness / 2 + even;
  if (outer_x <= 0 || outer_y <= 0 || inner_x <= 0 || inner_y <= 0) return -1;
  // Larger radii are refused, as the devices refuse them.
  if (outer_x > 32767 || outer_y > 32767) return -1;
  const SpanWriter w{rows, GetDrawSettings().draw_area};
  WalkEllipse(w, true, cx, cy, outer_x, outer_y);
  WalkEllipse(w, false, cx, cy, inner_x, inner_y);
  return 0;
}

int DrawFilledBoxShape(int x1, int y1, int x2, int y2, uint32_t colour) {
  MEMIMG* target = nullptr;
  const int how = shape_draw_detail::Prepare(&target);
  if (how == 0) return 0;
  if (how == 2) {
    const DeviceDrawScope scope(IntRect{x1, y1, x2, y2});
    return Graphics_Platform_DrawFilledBox(x1, y1, x2, y2, colour);
  }
  const IntRect rect{x1, y1, x2, y2};
  const MaskedDrawScope mask(rect);
  MemImgFillBox(target, &rect, colour);
  return 0;
}

int DrawBoxOutlineShape(int x1, int y1, int x2, int y2, uint32_t colour) {
  MEMIMG* target = nullptr;
  const int how = shape_draw_detail::Prepare(&target);
  if (how == 0) return 0;
  if (how == 2) {
    const DeviceDrawScope scope(IntRect{x1, y1, x2, y2});
    return Graphics_Platform_DrawBoxOutline(x1, y1, x2, y2, colour);
  }
  const int param = GetDrawSettings().blend_param;
  const MemImgLineRecord lines[4] = {{x1, y1, x2 - 1, y1, colour, param},
                                     {x2 - 1, y1, x2 - 1, y2 - 1, colour, param},
                                     {x2 - 1, y2 - 1, x1, y2 - 1, colour, param},
                                     {x1, y2 - 1, x1, y1, colour, param}};
  const MaskedDrawScope mask(IntRect{x1, y1, x2, y2});
  MemImgDrawLineList(target, lines, 4);
  return 0;
}

int DrawBoxShape(int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
  return fill != 0 ? DrawFilledBoxShape(x1, y1, x2, y2, colour)
                   : DrawBoxOutlineShape(x1, y1, x2, y2, colour);
}

int DrawLineShape(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
  if (GetDrawSettings().area_empty != 0) return 0;
  if (thickness > 1) return DrawThickLineShape(x1, y1, x2, y2, colour, thickness);
  MEMIMG* target = nullptr;
  const int how = shape_draw_detail::Prepare(&target);
  if (how == 0) return 0;
  if (how == 2) {
    const DeviceDrawScope scope(
        IntRect{std::min(x1, x2) - 1, std::min(y1, y2) - 1, std::max(x1, x2) + 2, std::max(y1, y2) + 2});
    return Graphics_Platform_DrawLineSegment(x1, y1, x2, y2, colour);
  }
  const MaskedDrawScope mask(IntRect{std::min(x1, x2) - 1, std::min(y1, y2) - 1,
                                     std::max(x1, x2) + 2, std::max(y1, y2) + 2});
  MemImgDrawLine(target, x1, y1, x2, y2, colour);
  return 0;
}

int DrawThickLineShape(int x1, int y1, int x2, int y2, uint32_t colour, int t) {
  if (t <= 1) return DrawLineShape(x1, y1, x2, y2, colour, 1);
  // A line along an axis of odd thickness is a box. Its sides are held within 2^29 pixels, far
  // past any screen, so that a line near the end of the int range keeps its pixels and its box's
  // sides and width stay within the int range.
  const auto side = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, -(int64_t{1} << 29), int64_t{1} << 29));
  };
  if (t % 2 == 1 && x1 == x2)
    return DrawFilledBoxShape(side(int64_t{x1} - t / 2), y1, side(int64_t{x1} + t - t / 2), y2, colour);
  if (t % 2 == 1 && y1 == y2)
    return DrawFilledBoxShape(x1, side(int64_t{y1} - t / 2), x2, side(int64_t{y1} + t - t / 2), colour);
  MEMIMG* target = nullptr;
  const int how = shape_draw_detail::Prepare(&target);
  if (how == 0) return 0;
  const float dx = static_cast<float>(int64_t{x1} - x2), dy = static_cast<float>(int64_t{y2} - y1);
  const float length = SqrtFloat(dx * dx + dy * dy);
  if (!(length > 0.0f)) return 0;
  const float k = (1.0f / length) * (static_cast<float>(t) * 0.5f);
  const float ox = k * dy, oy = k * dx;
  if (how == 2) {
    // A thick line takes the 2D transform, without the masked-draw bracket or the subtraction.
    Enter2DDrawTransform();
    const float quad[8] = {x1 + ox, y1 + oy, x2 + ox, y2 + oy, x2 - ox, y2 - oy, x1 - ox, y1 - oy};
    Graphics_Platform_DrawQuadShape(quad, colour, 1);
    return 0;
  }
  // The corners are cut toward zero from their float places into 64 bits: a line near the end of
  // the int range, or thick past it, has corners beyond it (at most 2^31 plus half the thickness).
  const int64_t p[8] = {static_cast<int64_t>(x1 + ox), static_cast<int64_t>(y1 + oy),
                        static_cast<int64_t>(x2 + ox), static_cast<int64_t>(y2 + oy),
                        static_cast<int64_t>(x2 - ox), static_cast<int64_t>(y2 - oy),
                        static_cast<int64_t>(x1 - ox), static_cast<int64_t>(y1 - oy)};
  // Two flat triangles of one shape, (p1, p2, p4) and (p3, p4, p2): the pixels along the
  // edge they share are blended once.
  const WideTriangleVertex a[3] = {{p[0], p[1], 0, 0}, {p[2], p[3], 0, 0}, {p[6], p[7], 0, 0}};
  const WideTriangleVertex b[3] = {{p[4], p[5], 0, 0}, {p[6], p[7], 0, 0}, {p[2], p[3], 0, 0}};
  MemImgTriangleShape quad;
  quad.Draw(target, nullptr, a, 0, nullptr, colour);
  quad.Draw(target, nullptr, b, 0, nullptr, colour);
  return 0;
}

int DrawCircleShape(int cx, int cy, int r, uint32_t colour, int fill, int thickness) {
  MEMIMG* target = nullptr;
  const int how = shape_draw_detail::Prepare(&target);
  // A negative radius draws nothing on any path (a radius of 0 draws).
  if (how == 0 || r < 0) return 0;
  if (how == 2) {
    const DeviceDrawScope scope(shape_draw_detail::RadiusBox(cx, cy, r, r));
    return thickness == 1 ? G_D3D_DrawCircle(cx, cy, r, colour, fill)
                          : Graphics_Platform_DrawThickCircle(cx, cy, r, colour, thickness);
  }
  const MaskedDrawScope mask(shape_draw_detail::RadiusBox(cx, cy, r, r));
  if (thickness == 1) {
    MemImgDrawCircle(target, cx, cy, r, colour, fill, 0, 0);
    return 0;
  }
  // A ring of no width has no outline to draw.
  if (thickness <= 0) return 0;
  const IntRect area = GetDrawSettings().draw_area;
  ThicknessSpanRow* rows = shape_draw_detail::SpanBuffer(area);
  if (rows == nullptr) return -1;
  ComputeCircleThicknessSpans(cx, cy, r, thickness, rows);
  shape_draw_detail::DrawSpans(target, rows, area, colour);
  return 0;
}

int DrawOvalShape(int cx, int cy, int rx, int ry, uint32_t colour, int fill, int thickness) {
  MEMIMG* target = nullptr;
  const int how = shape_draw_detail::Prepare(&target);
  // An oval without width or height draws nothing on any path.
  if (how == 0 || rx <= 0 || ry <= 0) return 0;
  if (how == 2) {
    const DeviceDrawScope scope(shape_draw_detail::RadiusBox(cx, cy, rx, ry));
    return thickness == 1 ? Graphics_Platform_DrawOval(cx, cy, rx, ry, colour, fill)
                          : Graphics_Platform_DrawThickOval(cx, cy, rx, ry, colour, thickness);
  }
  const MaskedDrawScope mask(shape_draw_detail::RadiusBox(cx, cy, rx, ry));
  if (thickness == 1) {
    MemImgDrawEllipse(target, cx, cy, rx, ry, colour, fill, 0, 0);
    return 0;
  }
  if (thickness <= 0) return 0;
  const IntRect area = GetDrawSettings().draw_area;
  ThicknessSpanRow* rows = shape_draw_detail::SpanBuffer(area);
  if (rows == nullptr) return -1;
  if (ComputeOvalThicknessSpans(cx, cy, rx, ry, thickness, rows) != 0) return -1;
  shape_draw_detail::DrawSpans(target, rows, area, colour);
  return 0;
}

int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                      int fill) {
  MEMIMG* target = nullptr;
  const int how = shape_draw_detail::Prepare(&target);
  if (how == 0) return 0;
  // The smallest corner from 0xFFFFFF on, the largest from 0 on, on every path.
  const IntRect affected{std::min({0xFFFFFF, x1, x2, x3}), std::min({0xFFFFFF, y1, y2, y3}),
                         std::max({0, x1, x2, x3}), std::max({0, y1, y2, y3})};
  if (how == 2) {
    const DeviceDrawScope scope(affected);
    return Graphics_Platform_DrawTrianglePrimitive(x1, y1, x2, y2, x3, y3, colour, fill);
  }
  IntRect clamped = affected;
  const IntRect area = GetDrawSettings().draw_area;
  ClipRectToRect(&clamped, &area);
  const MaskedDrawScope mask(clamped);
  if (fill != 0) {
    const TriangleVertex v[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
    MemImgDrawTriangle(target, nullptr, v, 0, nullptr, colour);
    return 0;
  }
  const int param = GetDrawSettings().blend_param;
  const MemImgLineRecord lines[3] = {{x1, y1, x2, y2, colour, param},
                                     {x2, y2, x3, y3, colour, param},
                                     {x3, y3, x1, y1, colour, param}};
  MemImgDrawLineList(target, lines, 3);
  return 0;
}

}  // namespace ZiDiv
