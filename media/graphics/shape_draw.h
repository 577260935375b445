#pragma once
// The untextured shapes in the caller's colour (already packed for the screen), blended with
// the current draw settings: boxes, lines of any thickness, circles and ovals (filled,
// outlined or as rings), triangles; and the span builders that turn a ring into one or two
// horizontal segments per row.
//
// Every shape returns 0, also without drawing while the draw area is empty.
#include <cstdint>

namespace ZiDiv {

int DrawBoxShape(int x1, int y1, int x2, int y2, uint32_t colour, int fill);
int DrawFilledBoxShape(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawBoxOutlineShape(int x1, int y1, int x2, int y2, uint32_t colour);
// The end point (x2, y2) is not drawn. Thickness above 1 draws a filled band.
int DrawLineShape(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
int DrawThickLineShape(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
// Thickness 1 draws the plain circle (filled or outlined); any other thickness a ring of
// that width, and a thickness of 0 or less nothing.
int DrawCircleShape(int cx, int cy, int r, uint32_t colour, int fill, int thickness);
int DrawOvalShape(int cx, int cy, int rx, int ry, uint32_t colour, int fill, int thickness);
int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                      int fill);

// One row of a ring: outer left and right, inner left and right, and which of the four are
// set (1, 2, 4, 8). Entry y of a span buffer is row y.
struct ThicknessSpanRow {
  int16_t outer_left, outer_right, inner_left, inner_right, flags;
};
// Fill the rows of the current draw area (entries from area top to area bottom - 1 of a
// buffer at least area bottom long, cleared before). Points are clamped into the area's
// columns, one pixel beyond each side. The oval returns -1 when a radius comes out at 0 or
// less; both return -1 for a thickness of 0 or less.
int ComputeCircleThicknessSpans(int cx, int cy, int r, int thickness, ThicknessSpanRow* rows);
int ComputeOvalThicknessSpans(int cx, int cy, int rx, int ry, int thickness,
                              ThicknessSpanRow* rows);
// Grows work buffer `index` (0..2) to at least `size` bytes; -1 for a bad index or no memory
// (the buffer is then empty).
int ReserveShapeWorkBuffer(int index, int size);
// Tests: makes every growth of work buffer `index` fail as if no memory were left (-1: none).
void FailShapeWorkBufferGrowthForTest(int index);
void* GetShapeWorkBuffer(int index);
// The row map of a device's filled circle or oval (work buffer 1): one zeroed byte for every
// row down to the draw area's bottom. Null, with the failure logged, when the buffer cannot grow.
uint8_t* DeviceFillRowMap(int area_bottom);
// Frees the three buffers (graphics end).
void ReleaseShapeWorkBuffers();

}  // namespace ZiDiv
