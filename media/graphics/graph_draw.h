#pragma once
// Drawing graphs onto the current draw target: at a point, stretched, mirrored, cut from a
// sub-rectangle, mapped onto four corners, tiled over a rectangle, through a pattern graph;
// and the pixel-level access to the draw target: clearing, reading one pixel, filling a
// rectangle of a graph.
//
// Every draw returns 0 without drawing while the draw area is empty, -1 for a handle that
// names no graph. Software images are drawn by the software renderer into the software draw
// image (the draw-target graph's image or the software screen).
#include <cstdint>

#include "media/soft/clip_rect.h"

namespace ZiDiv {

int DrawGraphAt(int x, int y, int graph, int transparent);
int DrawGraphAtF(float x, float y, int graph, int transparent);
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent);
int DrawGraphAtTurned(int x, int y, int graph, int transparent, int turn_x, int turn_y);
int DrawGraphAtTurnedF(float x, float y, int graph, int transparent, int turn_x, int turn_y);
int DrawGraphSubRect(int x, int y, int source_x, int source_y, int width, int height, int graph,
                     int transparent, int turn_x, int turn_y);
// The source rectangle drawn at a point in float coordinates, as DrawGraphAtF would draw a
// graph of just that rectangle.
int DrawGraphSubRectAtF(float x, float y, int source_x, int source_y, int width, int height,
                        int graph, int transparent, int turn_x, int turn_y);

// Textured quads of one graph in one call: corners top-left, top-right, bottom-left,
// bottom-right, each with texture coordinates as fractions of the graph's image.
struct QuadBatchVertex {
  float x, y, u, v;
};
struct QuadBatch {
  int32_t quad_count;
  const QuadBatchVertex* vertices;
  int32_t graph;
  int32_t transparent;
};
int DrawGraphQuadBatch(const QuadBatch* batch);

// A 2D vertex of a coloured vertex list: position, 1 / w, colour bytes blue, green, red,
// alpha, texture coordinates.
struct Vertex2D {
  float x, y, z, rhw;
  uint8_t b, g, r, a;
  float u, v;
};
inline constexpr int kNoGraphForVertices = -5;
// A list of vertices with the graph (or kNoGraphForVertices) as texture. The colours are
// scaled by the brightness and, in blend modes other than 0, the alpha by the blend parameter,
// in a copy. Only a device draws such lists: in software mode nothing is drawn and the result
// is 0; -1 for a bad graph, or no memory for the copy.
int DrawPrimitive2DWithGraph(const Vertex2D* vertices, int count, int primitive_type, int graph,
                             int transparent);

int DrawGraphSubRectStretchedF(float x1, float y1, float x2, float y2, int source_x,
                               int source_y, int width, int height, int graph, int transparent);
// Corners top-left, top-right, bottom-right, bottom-left.
int DrawGraphOnQuadCore(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, int graph, int transparent, int integer_position);
int DrawGraphOnQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                     float y4, int graph, int transparent);
// Tiles the graph over the rectangle, scaled and turned about the rectangle's centre and
// shifted by the offsets. A scale of 0 or less draws nothing and returns -1.
int DrawGraphTiledInRect(int x1, int y1, int x2, int y2, int offset_x, int offset_y,
                         double scale, double angle, int graph, int transparent);
// The graph with its centre on (x, y), scaled and turned clockwise by `angle` radians about
// that centre, mirrored by the turn flags. The fast form takes the sine and cosine of angles in
// -10..10 from the table.
int DrawGraphRotatedTurnF(float x, float y, double scale, double angle, int graph, int transparent,
                          int turn_x, int turn_y);
int DrawGraphRotatedTurnFastF(float x, float y, float scale, float angle, int graph,
                              int transparent, int turn_x, int turn_y);
// The graph placed so that its point (pivot x, pivot y) lands on (x, y), scaled and turned
// about that point: a quad when both scale and angle apply, the rotated draw for a turn at
// scale 1, else the stretched or the plain form.
int TransformGraphAroundPoint(float x, float y, float pivot_x, float pivot_y, double scale_x,
                              double scale_y, double angle, int graph, int transparent,
                              int turn_x, int turn_y, int integer_position);
int DrawGraphRotatedAroundPoint(int x, int y, int pivot_x, int pivot_y, double scale_x,
                                double scale_y, double angle, int graph, int transparent,
                                int turn_x, int turn_y);
// The same in single precision, the sine and cosine of angles in -10..10 from the table.
int TransformGraphAroundPointFast(float x, float y, float pivot_x, float pivot_y, float scale_x,
                                  float scale_y, float angle, int graph, int transparent,
                                  int turn_x, int turn_y, int integer_position);
int DrawGraphRotatedAroundPointFastF(int x, int y, int pivot_x, int pivot_y, float scale_x,
                                     float scale_y, float angle, int graph, int transparent,
                                     int turn_x, int turn_y);
int DrawGraphThroughPattern(int x, int y, int graph, int transparent, int pattern_graph,
                            int border_value, int border_range);

// The pattern graph (0 or less: none). Kind 0 takes one value, kind 1 a border value and a
// border range (0..255 each); kind 2 none. -1 for an unknown kind or a bad handle.
int ApplyPatternGraph(int graph, int kind, int value1, int value2);
int SetPatternGraphWithParams(int graph, int kind, int value1, int value2);
int SetPatternGraphBorder(int graph, int border_value, int border_range);
// Hands the pattern graph set, with its kind and values, to a device made again (after the
// graphs were refilled); a pattern graph that did not survive the loss is cleared. 0.
int ReapplyPatternGraph();

// Clears a rectangle of the draw target (null, or a negative left or top: all of it) to the
// background colour.
int ClearDrawTargetRect(const IntRect* rect);
int ClearDrawTarget();
// The raw pixel at (x, y) of the draw target, or -1 outside it.
int GetDrawScreenPixel(int x, int y);
// Fills (x, y, width, height) of a graph with a colour; -1 for a bad graph, a negative size
// or a rectangle that leaves the graph.
int FillGraphRect(int graph, int x, int y, int width, int height, int red, int green,
                  int blue, int alpha);

}  // namespace ZiDiv
