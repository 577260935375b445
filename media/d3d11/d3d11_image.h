#pragma once
// Graph images on the device: the textures of each piece, the transfer of base images into
// them, the image draws that turn a graph's draw tiles into textured quads of the vertex
// batch, and the read-back of the draw target through a staging texture.
#include <cstdint>

#include "media/d3d11/d3d11_api.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct BASEIMAGE;
struct GraphOrigImage;
struct GraphHandleData;

// The device objects of one texture piece (the back end's block behind the piece array).
struct D3D11TextureObjects {
  // One slice, or for a cube-map image the six faces (+x, -x, +y, -y, +z, -z), each with the
  // image's mip levels; subresource face x level_count + level.
  d3d::ID3D11Texture2D* texture;
  // The texture's shader-resource view: all its levels, a cube map as a cube.
  d3d::ID3D11ShaderResourceView* shader_view;
  // What the graph's 2D draws read: `shader_view`, or for a cube map face 0 (its levels) as a
  // plain two-dimensional texture, the face a cube graph shows wherever it is read as a picture.
  d3d::ID3D11ShaderResourceView* view;
  // Drawable images: the view drawing at the top level goes to (on the multisample texture
  // when there is one), and the rest of the draw-target objects.
  d3d::ID3D11RenderTargetView* target_view;
  // Where the top level is drawn when the image is multisampled; resolved into `texture`.
  d3d::ID3D11Texture2D* multisample_texture;
  // One view per face and mip level, index face x level_count + level (index 0 is
  // `target_view`), `face_count` x `level_count` of them.
  d3d::ID3D11RenderTargetView** target_views;
  // The depth buffer of a drawable image, one depth view per mip level, and its shader view
  // (none for 16-bit depth).
  d3d::ID3D11Texture2D* depth_texture;
  d3d::ID3D11DepthStencilView** depth_views;
  d3d::ID3D11ShaderResourceView* depth_shader_view;
  int32_t level_count;
  int32_t face_count;  // 6 for a cube map, else 1 (0 before the draw-target objects are made)
};

// Makes each piece's objects (textures, views, depth buffer) that it lacks; 0, or -1 at the first
// failure, logged, with what was made kept. With `async` set (a loader thread) every device call
// is handed to the main thread.
int Graphics_D3D11_CreateOrigImageTextures(GraphOrigImage* image, int async);
// Releases a shader-resource view, unbinding it first from every pixel-shader slot that holds it
// (the pending draws drawn before) and as the draw texture.
int Graphics_D3D11_ReleaseShaderResourceView(d3d::ID3D11ShaderResourceView* view);
int Graphics_D3D11_ReleaseOrigImageTextures(GraphOrigImage* image);
int Graphics_D3D11_SelectTextureFormat(const GraphOrigImage* image, int image_code, int alpha_code);
// Writes a rectangle of the image (and of the alpha image, whose blue channel is the alpha)
// into the textures of the graph at the destination. A piece whose used part ends at the image's
// edge inside a larger texture gets the last column and row once more, so that filtering at
// the edge does not read what lies beyond.
int Graphics_D3D11_BltImageToTexture(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* graph,
                                     const BASEIMAGE* image, const BASEIMAGE* alpha, int blend_graph,
                                     int color_key_option, int image_coordinates, int async);
// Clears the textures of a drawable image to the colour; 2 for an image that is not drawable.
int Graphics_D3D11_FillImage(GraphOrigImage* image, int red, int green, int blue, int alpha, int async);

int Graphics_D3D11_DrawImage(int x, int y, float xf, float yf, GraphHandleData* graph, int transparent,
                             int integer);
int Graphics_D3D11_DrawImageStretched(int x1, int y1, int x2, int y2, float xf1, float yf1, float xf2, float yf2,
                                      GraphHandleData* graph, int transparent, int integer);
int Graphics_D3D11_DrawImageRotated(int x, int y, float xf, float yf, double scale, double angle,
                                    GraphHandleData* graph, int transparent, int turn_x, int turn_y);
// The fast turn: centre (xf, yf) and half the float size always, the sine and cosine given (the
// front end's table), the one-tile shortcut whenever one tile, no snapping. Only a turn flag of
// 1 mirrors.
int Graphics_D3D11_DrawImageRotatedFast(float xf, float yf, float scale, float sine, float cosine,
                                        GraphHandleData* graph, int transparent, int turn_x, int turn_y);
// A graph onto four corners (top-left, top-right, bottom-left, bottom-right): a parallelogram
// as one quad, any other shape as a grid of 8 x 8 vertices spread over it.
int Graphics_D3D11_DrawImageQuad(const float corners[8], GraphHandleData* graph, int transparent);
// Quads of a one-texture graph, 16 floats each (x, y, u, v of the four corners in that order).
int Graphics_D3D11_DrawImageQuadBatch(const float* quads, int quad_count, GraphHandleData* graph, int transparent);
struct GraphDrawTile;
void Graphics_D3D11_DrawTileOnQuad(const float corners[8], const GraphDrawTile* tile);
// Draws columns x rows 2D vertices, row by row, as strips joined by repeated indices.
void Graphics_D3D11_DrawVertexGrid(const void* vertices, int columns, int rows);

// The draw target (the screen, or a drawable graph) copied into a staging texture and mapped;
// `out` describes the rectangle in the mapped memory until the unlock.
int Graphics_D3D11_LockDrawTarget(const IntRect* rect, BASEIMAGE* out);
// A rectangle of the back screen read back, whatever the draw target is; the unlock ends it.
int Graphics_D3D11_LockBackScreen(const IntRect* rect, BASEIMAGE* out);
// A rectangle of a graph (in graph coordinates) read back the same way; the unlock is shared.
int Graphics_D3D11_LockGraph(GraphHandleData* graph, const IntRect* rect, BASEIMAGE* out);
// Mip level `mip` of a graph's first texture read back (the rectangle in the level's pixels,
// null: the whole level); the unlock is shared.
int Graphics_D3D11_LockGraphLevel(GraphHandleData* graph, int mip, const IntRect* rect, BASEIMAGE* out);
// The same for face `surface` of a cube-map graph (0 for any other graph).
int Graphics_D3D11_LockGraphSurface(GraphHandleData* graph, int surface, int mip, const IntRect* rect,
                                    BASEIMAGE* out);
int Graphics_D3D11_UnlockDrawTarget();
// One pixel of the draw target read back through the front end's lock, as 0xFFRRGGBB (float
// channels clamped to 0..1, a missing one counting as 1.0); -1 when it cannot be locked.
int Graphics_D3D11_GetPixel(int x, int y);
// Copies a rectangle of a graph (or of the draw target) into a graph: drawn by one quad into a
// drawable graph, else read back and sent into the graph's textures.
int Graphics_D3D11_BltImageToImage(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* source,
                                   int source_surface, int source_mip, GraphHandleData* dest);

}  // namespace ZiDiv
