#pragma once
// Graph textures on the Direct3D 9 device: the objects of each texture piece, the device format
// of an image, creation and release, transfers of base images into them and fills.
#include <cstdint>

#include "media/d3d9/d3d9_api.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct BASEIMAGE;
struct ColorFormat;
struct GraphHandleData;
struct GraphOrigImage;

// The back end's objects of one texture piece.
struct D3D9TextureObjects {
  IDirect3DTexture9* texture;  // plain images
  // Level 0 of the texture (the first); the six faces of a cube map.
  IDirect3DSurface9* surfaces[6];
  IDirect3DSurface9* multisample_surface;
  IDirect3DSurface9* depth_surface;
  IDirect3DCubeTexture9* cube_texture;  // cube maps, in place of the texture
  // A cube map's first face, with its levels, as a plain texture for flat draws; made on first
  // need.
  IDirect3DTexture9* face_texture;
};

// The plain texture a flat draw of a cube map reads: its first face, every level, copied afresh
// into the piece's face texture (in the cube's pool); null when it cannot be had.
IDirect3DTexture9* D3D9CubeFaceTexture(D3D9TextureObjects* objects);

// The format of an explicit texture-format index 1-22; D3DFMT_UNKNOWN for any other.
D3DFORMAT D3D9ExplicitTextureFormat(int index);
// The device format of an image: the probed format-table row of its texture-format index;
// D3DFMT_UNKNOWN when the row is empty or out of the table.
D3DFORMAT D3D9ImageTextureFormat(const GraphOrigImage* image);
// The colour layout of a device format, or null for a format without one.
const ColorFormat* Graphics_D3D9_GetFormatColorData(D3DFORMAT format);
// Makes the full-brightness volume texture of the back end (a default-pool X8R8G8B8 volume of
// the shared table, filled through a system-memory twin); 0, or -1 with the failure logged and
// nothing kept.
int Graphics_D3D9_CreateMaxBrightnessVolumeTexture();
bool D3D9IsDxtFormat(D3DFORMAT format);

// Every device call of a creation, an upload or a fill is handed to the main thread when `async`
// is non-zero: the caller runs on a loader thread (pooled transfer objects are taken and given
// back there too). 0 makes the calls here.
int Graphics_D3D9_CreateImageTextures(GraphOrigImage* image, int async);
int Graphics_D3D9_ReleaseImageTextures(GraphOrigImage* image);
// 1 when an image of compression code image_code (or alpha_code) must be decoded before its
// transfer into the image's textures.
int Graphics_D3D9_SelectTextureFormat(const GraphOrigImage* image, int image_code, int alpha_code);
int Graphics_D3D9_BltImageToTexture(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* graph,
                                    const BASEIMAGE* image, const BASEIMAGE* alpha, int blend_graph,
                                    int color_key_option, int image_coordinates, int async);
// 2 for an image that is not drawable; -1 without a device.
int Graphics_D3D9_FillImage(GraphOrigImage* image, int red, int green, int blue, int alpha, int async);
// Level 0 of a drawable graph's first texture, with its format; null for any other graph.
IDirect3DSurface9* D3D9GraphTargetSurface(GraphHandleData* graph, D3DFORMAT* format);
// The surface drawing into face `face` of a drawable graph goes to: its render target of several
// samples a pixel when it has one, else the face's level-0 surface; null for any other graph or
// face.
IDirect3DSurface9* D3D9GraphDrawSurface(GraphHandleData* graph, int face, D3DFORMAT* format);
// 0 when a graph can be the depth target (a drawable graph with a depth surface of its own) or
// none is given; -1 otherwise.
int Graphics_D3D9_CheckDrawTargetImage(int handle, GraphHandleData* graph);
// Level 0 of face `face` (0-5) of a drawable cube graph, or of a plain drawable graph for face
// 0; null for any other graph or face.
IDirect3DSurface9* D3D9GraphFaceTargetSurface(GraphHandleData* graph, int face, D3DFORMAT* format);
// Binds face `surface` at level `mip` of a drawable graph as draw target `slot`; slot 0 only,
// level 0 only. -1 for anything it cannot bind.
int Graphics_D3D9_SetShaderRenderTarget(int slot, int graph, int surface, int mip);
// Binds a drawable graph (or, for null, the screen) as the draw target.
int Graphics_D3D9_SetDrawTargets(int target, int previous_surface, int previous_mip, GraphHandleData* graph,
                                 GraphHandleData* previous_graph, void* shadow_map);
// A rectangle of a graph read back (the draw target's unlock ends it); -1 for a rectangle
// outside the graph's first texture piece.
int Graphics_D3D9_LockGraph(GraphHandleData* graph, const IntRect* rect, BASEIMAGE* out);
// A rectangle of one face (0 for a plain graph) and mip level of a graph read back, the
// rectangle in the level's own pixels (the draw target's unlock ends it); -1 for a face, level
// or rectangle the graph's first texture piece does not have.
int Graphics_D3D9_LockGraphSurface(GraphHandleData* graph, int face, int level, const IntRect* rect, BASEIMAGE* out);
// Copies a rectangle of a graph, or of the draw target (null source), into a graph.
int Graphics_D3D9_BltImageToImage(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* source,
                                  int source_surface, int source_mip, GraphHandleData* dest);
// The objects of a graph's first texture piece (the one a drawable graph has), or null.
D3D9TextureObjects* D3D9GraphObjects(const GraphHandleData* graph);
// What was drawn into a piece's render target of several samples a pixel, resolved into the
// surface of face `face` (0 for a plain texture) over the whole surface; nothing for a piece
// without one. 0.
int Graphics_D3D9_CopyRenderTargetToTextureSurface(D3D9TextureObjects* objects, int face);
// The objects go: no render-target slot keeps them as the graph drawing left.
void D3D9ForgetTargetObjects(const D3D9TextureObjects* objects);
// Every graph's image gets its device textures again (after a new device).
int Graphics_D3D9_RecreateAllImageTextures();

}  // namespace ZiDiv
