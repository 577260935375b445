#pragma once
// Ordinary draws on the older device: the scene bracket, draw preparation (the blend choice and
// the render states a 2D draw needs, sent through the state mirror), the draw colour, the
// vertex batch flushed in one call per run of equal state, and the image draws.
#include <cstdint>

#include "media/d3d9/d3d9_api.h"

namespace ZiDiv {

struct GraphHandleData;
struct GraphOrigImage;

// One vertex of the batch.
struct D3D9BatchVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};

// A vertex of a pattern-blend draw: the blend graph's coordinates (the set the stage programs
// read the blend texture with), then the graph's.
struct D3D9BlendVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float blend_u, blend_v, u, v;
};
inline constexpr int kD3D9BlendStride = 40;
inline constexpr uint32_t kD3D9BlendFvf = 0x2C4;

// Vertices of one textured 2D quad kind: x, y, z, rhw, diffuse, u, v.
inline constexpr int kD3D9BatchStride = 28;
inline constexpr int kD3D9BatchLimit = 2340;
inline constexpr uint32_t kD3D9BatchFvf = 0x144;

// A vertex of the untextured shapes: x, y, z, rhw, diffuse (D3DFVF_XYZRHW | D3DFVF_DIFFUSE).
struct D3D9PlainVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
};
inline constexpr int kD3D9PlainStride = 20;
inline constexpr int kD3D9PlainBatchLimit = 3225;
inline constexpr uint32_t kD3D9PlainFvf = 0x44;
static_assert(sizeof(D3D9PlainVertex) == kD3D9PlainStride);
static_assert(kD3D9PlainBatchLimit * kD3D9PlainStride <= kD3D9BatchLimit * kD3D9BatchStride);

struct D3D9DrawState {
  // Flags of the last preparation (0 after a scene begins).
  uint32_t prepared_flags;
  // The texture of the draws, and the blend choice made for it.
  IDirect3DTexture9* draw_texture;
  int draw_suppressed;
  // The last preparation chose to modulate the texture by the vertex colour.
  int prepared_modulate;
  uint32_t color;
  // Batch: vertices written, how many, and their primitive (a triangle or a line list).
  uint8_t vertices[kD3D9BatchLimit * kD3D9BatchStride];
  int count;
  uint32_t primitive;
  // Draw calls sent (for the tests of the batch).
  int draw_calls;
  int preparations;
  // The blend graph of pattern-blend draws: its texture, kind (0 cross-fade, 1 threshold wipe,
  // 2 mask) and values, the width and height of its texture, and whether the last preparation
  // chose vertices with the blend texture's coordinates (the batch then holds those).
  IDirect3DTexture9* blend_texture;
  int blend_kind;
  int blend_values[2];
  float blend_inverse_width, blend_inverse_height;
  int blend_vertices;
  // The batch holds pattern-blend vertices (batch_blend) or untextured ones (batch_plain);
  // neither: textured ones.
  int batch_blend;
  int batch_plain;
  // The draw target is a device graph with an alpha channel alone: blend mode 0 writes alpha.
  int draw_target_flag;
};
D3D9DrawState& GetD3D9DrawState();
void ResetD3D9DrawForTest();

void Graphics_D3D9_BeginSceneIfNeeded();
void Graphics_D3D9_EndSceneIfNeeded();
// Sends the batch (one DrawPrimitiveUP) and empties it; -1 without a device.
int Graphics_D3D9_FlushVertexBatch(int async);
int Graphics_D3D9_ApplyDrawColor();
// Room for `count` vertices of the primitive (a triangle or line list) at the batch's end: what
// is batched of another primitive, or what would leave no room, is drawn first. Null when the
// draw is suppressed.
D3D9BatchVertex* Graphics_D3D9_ReserveBatch(uint32_t primitive, int count);
// The same for untextured vertices, which the batch holds 3,225 of at most.
D3D9PlainVertex* Graphics_D3D9_ReservePlainBatch(uint32_t primitive, int count);
void Graphics_D3D9_SetDrawTexture(IDirect3DTexture9* texture);
// The blend graph of the draws that follow (null: none), with its kind and values; -1 without
// a device.
int Graphics_D3D9_SetBlendImageSettingsFor(GraphHandleData* blend, int kind, const int values[2]);
// The texture is going away: nothing keeps using it.
void Graphics_D3D9_ForgetTexture(IDirect3DTexture9* texture);
void Graphics_D3D9_PrepareDraw(uint32_t flags);
void Graphics_D3D9_PrepareDrawIfNeeded(uint32_t flags);
// Prepares a draw with the user shaders the front end selected and its 16 shader-texture slots:
// no draw texture; draw preparation that keeps the bound shaders and the blend (flags | 0x7500);
// constant sets 0 and 1 in force (constant_sets != 0) or 0 and 3; the alpha test of the front
// end's mode (none: above 0) and the blend of its mode's row, the slots' textures on stages 0-15;
// then, for declaration -1, no vertex shader and the FVF of pre-transformed vertices with one
// (vertex_shader 0) or two texture sets, or the user vertex format of declaration 0 or 1 with the
// selected vertex shader. Returns the result of binding the selected pixel shader.
int Graphics_D3D9_PrepareShaderDraw(uint32_t flags, int declaration, int vertex_shader, int constant_sets);
// Draws `count` 28-byte 2D vertices (x, y, z, rhw, colour, u, v) in a primitive type with texture
// piece `piece` of an image (or, with `handle`, the texture of ShadowMap handle `shadow_map`),
// past the vertex batch, for a filter pass; filter kind 1 draws every six vertices as the two
// triangles of the piece's rectangle (mirrored by the flips), and `depth` 0 leaves depth and fog
// out. 0, -1 without a device.
int Graphics_D3D9_DrawVerticesForFilter(const void* vertices, int count, int primitive_type, const GraphOrigImage* image,
                                        int shadow_map, uint32_t flags, int kind, int depth, int flip_u, int flip_v,
                                        int piece, int handle);

int Graphics_D3D9_DrawImage(int x, int y, float xf, float yf, GraphHandleData* graph, int transparent, int integer);
int Graphics_D3D9_DrawImageStretched(int x1, int y1, int x2, int y2, float xf1, float yf1, float xf2, float yf2,
                                     GraphHandleData* graph, int transparent, int integer);

// Graphs turned about a centre (the precise form with the ints for the placement rules, and
// the fast form), spread over four corners, and a batch of quads of one texture.
int Graphics_D3D9_DrawImageRotated(int x, int y, float xf, float yf, double scale, double angle,
                                   GraphHandleData* graph, int transparent, int turn_x, int turn_y);
int Graphics_D3D9_DrawImageRotatedFast(float xf, float yf, float scale, float sine, float cosine,
                                       GraphHandleData* graph, int transparent, int turn_x, int turn_y);
int Graphics_D3D9_DrawImageQuad(const float corners[8], GraphHandleData* graph, int transparent);
// Four whole-pixel corners; under a blend graph each tile's corners are placed by the triangle
// they lie in (the upper-left one from the top-left corner, the lower-right one from the
// bottom-right corner).
int Graphics_D3D9_DrawImageQuadInt(const int c[8], GraphHandleData* graph, int transparent);
int Graphics_D3D9_DrawImageQuadBatch(const float* quads, int quad_count, GraphHandleData* graph, int transparent);
// Caller-made 2D vertices (x, y, z, rhw, colour, u, v; 28 bytes) drawn at once in the primitive
// type (1 points, 2 line list, 3 line strip, 4 triangle list, 5 strip, 6 fan), smoothly shaded,
// with the draw settings' address modes and culling, textured by draw tile `tile` of the graph
// or untextured with a null graph; flags 1 draws it transparent; `depth_and_fog` draws it with
// the 3D depth settings and the fog of the draw settings. -1 without a device, for a bad list or
// a tile without a texture.
int Graphics_D3D9_DrawVertexList2D(const void* vertices, int count, int primitive_type, GraphHandleData* graph,
                                   int flags, int depth_and_fog, int tile);
// A grid of columns x rows vertices sent as joined triangle strips; -1 for fewer than two
// columns or rows, 0 without a device.
int Graphics_D3D9_DrawVertexGrid(const D3D9BatchVertex* vertices, int columns, int rows);

// Untextured shapes in packed screen colours: boxes filled and outlined, lines, triangles,
// quadrangles, and circles and ovals walked into pixels and rows.
int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawTrianglePrimitive(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
int Graphics_D3D9_DrawQuadShape(const float corners[8], uint32_t colour, int fill);
int Graphics_D3D9_FillOrOutlineCircle(int cx, int cy, int r, uint32_t colour, int fill);
int Graphics_D3D9_DrawEllipse(int cx, int cy, int rx, int ry, uint32_t colour, int fill);
int Graphics_D3D9_DrawThickCircle(int cx, int cy, int r, uint32_t colour, int thickness);
int Graphics_D3D9_DrawThickEllipse(int cx, int cy, int rx, int ry, uint32_t colour, int thickness);

}  // namespace ZiDiv
