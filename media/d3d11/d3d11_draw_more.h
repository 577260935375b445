#pragma once
// Further draws on the device: image quads through the blend (pattern) graph's texture,
// quads mapped affinely by int corners, and caller-made lists of coloured 2D vertices.
#include <cstdint>

namespace ZiDiv {

struct GraphHandleData;
struct GraphDrawTile;

// The blend graph of the image draws: its first texture becomes the blend texture with the
// kind (0 cross-fade by values[0], 1 border values[0] and range values[1], 2 mask) when it
// lives on the device; a null graph (or one without textures) ends blending. -1 without a
// device.
int Graphics_D3D11_SetBlendImageSettingsFor(GraphHandleData* blend, int kind, const int values[2]);

// The blend graph while blend drawing is on (a pattern graph is set and the batch draws
// with a blend texture), else null.
GraphHandleData* D3D11ActiveBlendGraph();

// Appends one quad of tile `tile_index` of the graph with a blend texture: the blend graph's
// tile that goes with it (the same index when both have as many tiles, else its first) is
// bound, and each corner gets the blend coordinates of its screen position (x, y) or of its
// place in the graph (gx, gy, in graph pixels), by the pattern's placement in the draw
// settings, measured from the blend tile's top-left corner, or with `by_corner` from its corner
// of the same place. The corners are top-left, top-right, bottom-left, bottom-right, written
// in the order 0, 1, 2, 3, 2, 1.
void D3D11AppendBlendQuad(GraphHandleData* graph, int tile_index, const float x[4], const float y[4],
                          const float u[4], const float v[4], const float gx[4], const float gy[4],
                          bool by_corner);

// A graph onto four int corners (top-left, top-right, bottom-left, bottom-right): an axis-
// parallel rectangle is a stretched draw; without a blend graph the float quad draw; else each
// tile's corners are mapped by the quad's upper-left or lower-right triangle.
int Graphics_D3D11_DrawImageQuadAffine(const int corners[8], GraphHandleData* graph, int transparent);

// Caller-made 2D vertices (x, y, z, rhw, colour in blue-green-red-alpha memory order, u, v)
// drawn in the primitive type (1 points, 2 line list, 3 line strip, 4 triangle list, 5 strip,
// 6 fan) with draw tile `tile` of the graph as texture, or untextured with a null graph. With
// `depth_and_fog` the list takes the 3D depth settings and the fog of the draw settings. The
// caller's array is left as it was.
int Graphics_D3D11_DrawVertexList2D(const void* vertices, int count, int primitive_type, GraphHandleData* graph,
                                    int flags, int depth_and_fog, int tile);

}  // namespace ZiDiv
