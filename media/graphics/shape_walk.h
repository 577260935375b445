#pragma once
// The integer walks that turn circles, ovals and thick rings into single pixels (outlines)
// and one-pixel-high runs (fills) on the processor, for the device back ends that draw the
// chosen pixels as point and line lists. Each back end places the vertices; the walks here
// decide which pixels there are, clipped to the draw area.
#include <cstdint>
#include <functional>
#include <vector>

#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct ThicknessSpanRow;

// Oval radii beyond this overflow the oval's step arithmetic: every path refuses such ovals
// (thin and thick alike). Circles and rings take any radius.
inline constexpr int kShapeWalkMaxRadius = 32767;

// A pixel inside the draw area.
using ShapePointSink = std::function<void(int x, int y)>;
// A run on row y from left to right (both included), already cut to the draw area.
using ShapeRunSink = std::function<void(int y, int left, int right)>;

// Runs of a fill: each row of the draw area takes its first run only (the widest, in the
// order the walks give them); rows outside the area and runs beside it are dropped.
class ShapeRowRuns {
 public:
  ShapeRowRuns(const IntRect& area, ShapeRunSink sink);
  // The same with a row map the caller holds: one zeroed byte for every row from 0 to the
  // area's bottom (exclusive).
  ShapeRowRuns(const IntRect& area, ShapeRunSink sink, uint8_t* row_map);
  void Add(int y, int left, int right);
  const IntRect& area() const { return area_; }

 private:
  IntRect area_;
  ShapeRunSink sink_;
  std::vector<uint8_t> done_;
  uint8_t* map_;
  int first_row_;  // the row whose mark is map_[0]
};

// Keeps a pixel when it lies inside the area.
void AddShapePoint(const IntRect& area, const ShapePointSink& sink, int64_t x, int64_t y);

// The midpoint circle: its outline pixels, or its fill as runs. Either costs the area's rows
// and columns, whatever the radius: only the columns of the walk whose points can land in the
// area are walked, and a fill takes each area row's widest run from the walk's closed form.
void WalkCircleOutline(int cx, int cy, int r, const IntRect& area, const ShapePointSink& sink);
void WalkCircleFill(int cx, int cy, int r, ShapeRowRuns& runs);
// The oval of radii rx and ry (both positive and at most kShapeWalkMaxRadius).
void WalkOvalOutline(int cx, int cy, int rx, int ry, const IntRect& area, const ShapePointSink& sink);
void WalkOvalFill(int cx, int cy, int rx, int ry, ShapeRowRuns& runs);

// The runs of a span table filled by the front end's thickness calculation, rows top to
// bottom of the area: two runs on a row with a hole, else one. Each run is cut to the area's
// columns; a run wholly beside the area is dropped.
void WalkThicknessSpans(const ThicknessSpanRow* rows, const IntRect& area, const ShapeRunSink& sink);

// A straight line's two points (`xy`, already placed by the caller) moved back a tenth along the
// line: its end stops short of its last pixel's centre, so that pixel is not drawn, and its start
// lies behind its first pixel's centre, so that pixel is drawn whichever way the line runs.
// A slanted line is left as it is.
void MoveStraightLineBack(int x1, int y1, int x2, int y2, float xy[4]);

// The points of a triangle shape: unfilled, its three sides as a line list (six points); filled,
// the triangle wound so that the culling mode in force (1 or 2) lets it through (three points).
// Returns how many points `xy` holds.
int TriangleShapePoints(int x1, int y1, int x2, int y2, int x3, int y3, int fill, int cull_mode, float xy[12]);

// The sides of a box outline as up to four rectangles (left, top, right, bottom, on pixel
// edges): the top row, the right column, the left column and the bottom row between them. Each
// axis is put in order on its own (one reversed axis alone would put the sides outside the
// box), no pixel is covered twice, and each side is cut to the draw area; sides left empty
// are dropped.
using ShapeRectSink = std::function<void(float left, float top, float right, float bottom)>;
void WalkBoxOutline(int x1, int y1, int x2, int y2, const IntRect& area, const ShapeRectSink& sink);

}  // namespace ZiDiv
