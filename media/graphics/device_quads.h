#pragma once
// Where the draw tiles of a graph land on the screen in the device back ends' image draws:
// placed at a position and cut to the draw area, stretched between two corners, turned about
// a centre, or spread over four free corners. The back ends write the vertices; the corner
// arithmetic, the clipping of the texture coordinates and the grid of a free quad are here.
#include <cstdint>
#include <functional>
#include <vector>

namespace ZiDiv {

struct GraphHandleData;
struct GraphDrawTile;
struct IntRect;

// An axis-aligned quad: its edges and the texture coordinates at them.
struct DeviceQuad {
  float left, right, top, bottom;
  float u_left, u_right, v_top, v_bottom;
};

// The flags an image draw prepares with: transparent 0x1, integer position 0x2, textured
// 0x8000, the graph's alpha channel 0x10000 and its alpha test 0x20000.
uint32_t ImageDrawFlags(const GraphHandleData* graph, int transparent, bool integer);

// Moves the quad's edges into the float draw area (left, top, right, bottom), each texture
// coordinate following its edge at so much a pixel.
void ClipDeviceQuad(DeviceQuad* q, const float area[4], float u_per_pixel, float v_per_pixel);

// Tile `index` of the graph and its quad.
using DeviceQuadSink = std::function<void(int index, const DeviceQuad& quad)>;
// The tiles of a graph at (xf, yf), each corner moved by `shift` (a back end's half-pixel
// offset) before the cut; cut to the draw area unless the whole graph at the integer position
// (x, y) lies inside it.
void PlaceTilesAt(GraphHandleData* graph, int x, int y, float xf, float yf, const DeviceQuadSink& sink,
                  float shift = 0.0f);
// The tiles stretched from (xf1, yf1) to (xf2, yf2); mirrored when a pair is reversed. Cut to
// the draw area unless the integer rectangle lies inside it.
void PlaceTilesStretched(GraphHandleData* graph, int x1, int y1, int x2, int y2, float xf1, float yf1, float xf2,
                         float yf2, const DeviceQuadSink& sink);

// A turned draw: the centre and half size in the back end's pixel coordinates, the signed
// scales (negative for a turn flag), the sine and cosine; `mirror` lets a graph of one tile
// take its bottom corners as the top ones mirrored about the centre; `snap` moves the corners
// by half a pixel back where a vertical or horizontal edge lies on a whole coordinate.
struct TurnedPlacement {
  float cx, cy, half_w, half_h, sx, sy, sine, cosine;
  bool mirror, snap;
};
// Corners top-left, top-right, bottom-left, bottom-right of tile `index`.
using DeviceCornerSink = std::function<void(int index, const float x[4], const float y[4])>;
void PlaceTurnedTiles(GraphHandleData* graph, const TurnedPlacement& placement, const DeviceCornerSink& sink);

// A tile mapped onto four corners (top-left, top-right, bottom-left, bottom-right): one quad
// when the corners form a parallelogram (opposite edges within a pixel of each other), else
// an 8 x 8 grid of vertices spread bilinearly over the corners.
struct TileOnQuad {
  bool single;
  // One quad: six vertices in drawing order (two triangles wound alike).
  float x[6], y[6], u[6], v[6];
  // The grid, row by row.
  float gx[64], gy[64], gu[64], gv[64];
};
void MapTileOntoQuad(const float corners[8], const GraphDrawTile& tile, TileOnQuad* out);
// The corners of tile `index` placed bilinearly inside the graph's quad.
void MapTileIntoQuad(const GraphHandleData* graph, const float corners[8], int index, float placed[8]);
// The corners of a tile of a W x H graph drawn affinely onto the corners fx, fy (top-left,
// top-right, bottom-left, bottom-right): each by the triangle it lies in, the upper-left one
// from the top-left corner, the lower-right one from the bottom-right corner.
void AffineTileCorners(const GraphDrawTile& tile, float W, float H, const float fx[4], const float fy[4], float px[4],
                       float py[4]);

// How a device draws a quad of whole-pixel corners c (x1, y1 .. x4, y4: top-left, top-right,
// bottom-left, bottom-right): an upright rectangle as a stretched draw, any quad without a blend
// graph as a plain quad of the corners (`plain_corners` as floats), else by the affine path over
// the corners as floats (`fx`, `fy`).
enum class AffineQuadRoute { kStretched, kPlainQuad, kAffine };
AffineQuadRoute ChooseAffineQuadRoute(const int c[8], float plain_corners[8], float fx[4], float fy[4]);

// The triangle-strip index lists of a grid of columns x rows vertices (one strip per pair of
// rows, the rows joined by repeated indices), each list below 1,001 indices.
std::vector<std::vector<uint16_t>> GridStripIndices(int columns, int rows);

}  // namespace ZiDiv
