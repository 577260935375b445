#pragma once
// Draw targets on the device: which texture drawing goes to (the screen, a drawable graph or
// the mask screen), its depth target, the render-target slots of user shaders, the clear of
// every bound target, the flag that makes blend mode 0 write alpha into graphs with an alpha
// channel, and the transform constant of 2D and 3D drawing. With them the mask screen: its
// textures and the brackets of a masked draw.
#include <cstdint>

#include "media/d3d11/d3d11_api.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct GraphHandleData;
struct GraphOrigImage;
struct D3D11TextureObjects;

// ---- The draw-target objects of a drawable piece ----
// The draw-target objects of a piece whose texture (and multisample texture, when sampled)
// exists, each 0 or -1 with the failure logged; with `async` set the device calls go to the
// main thread. The render-target views, one per face and mip level:
int Graphics_D3D11_CreateTargetViews(const GraphOrigImage* image, D3D11TextureObjects* objects, int async);
// The depth buffer, made anew when the piece wants one (asked for, or sampled unlike the
// screen), else released; one depth view per mip level.
int Graphics_D3D11_CreatePieceDepth(const GraphOrigImage* image, D3D11TextureObjects* objects, uint32_t count,
                                    uint32_t quality, int async);
// The depth buffer's shader-resource view when it has none (none for 16-bit depth).
int Graphics_D3D11_CreatePieceDepthView(D3D11TextureObjects* objects, int async);
// Every render-target view cleared to (0, 0, 0, 0), every depth view to 1.
void Graphics_D3D11_ClearPieceTargets(const D3D11TextureObjects* objects, int async);
void Graphics_D3D11_ReleaseTargetObjects(D3D11TextureObjects* objects);
// The view of a surface and mip level (null when the piece has none there).
d3d::ID3D11RenderTargetView* D3D11PieceTargetView(const D3D11TextureObjects* objects, int surface, int mip);
// The texture drawing at a level goes to: the multisample texture at the top level when there is one.
d3d::ID3D11Texture2D* D3D11PieceTargetTexture(const D3D11TextureObjects* objects, int mip);
d3d::ID3D11DepthStencilView* D3D11PieceDepthView(const D3D11TextureObjects* objects, int mip);
int Graphics_D3D11_ResolveTextureSubresource(const D3D11TextureObjects* objects, int subresource, int format);
// Resolves a multisampled piece's drawing into its texture (nothing for other pieces).
int D3D11ResolvePiece(const D3D11TextureObjects* objects);
// Records the piece (at the level) now bound to a render-target slot; a multisampled piece the
// slot leaves is resolved.
void D3D11NoteSlotPiece(int slot, D3D11TextureObjects* objects, int mip);
// Forgets every bound piece without resolving (the device is going).
void D3D11ForgetSlotPieces();

int Graphics_D3D11_SetDrawTargets(int target, int previous_surface, int previous_mip, GraphHandleData* graph,
                                  GraphHandleData* previous_graph, void* shadow_map);
// Binds the depth target that goes with the current draw target; 0.
int Graphics_D3D11_SetDepthTarget();
int Graphics_D3D11_ApplyDrawTargetDepth();
int Graphics_D3D11_SetShaderRenderTarget(int slot, int graph, int surface, int mip);
int Graphics_D3D11_UpdateDrawTargetFlag();
int Graphics_D3D11_AfterSetDrawTarget(int target);
int Graphics_D3D11_ApplyProjectionMatrix();

// ---- The mask screen ----
struct D3D11MaskObjects {
  int width, height;
  // The mask bytes, one channel.
  d3d::ID3D11Texture2D* mask_texture;
  d3d::ID3D11ShaderResourceView* mask_view;
  // What drawing goes to while the mask is in use.
  d3d::ID3D11Texture2D* screen_texture;
  d3d::ID3D11ShaderResourceView* screen_view;
  d3d::ID3D11RenderTargetView* screen_target_view;
  // The previous mask screen while a growth carries it over.
  d3d::ID3D11Texture2D* old_screen_texture;
  d3d::ID3D11ShaderResourceView* old_screen_view;
  d3d::ID3D11RenderTargetView* old_screen_target_view;
  // The real target of the masked draw in progress.
  d3d::ID3D11Texture2D* real_texture;
  d3d::ID3D11RenderTargetView* real_target_view;
  // The pixel shader that copies the mask screen back where the mask is 0.
  d3d::ID3D11PixelShader* mask_shader;
};
D3D11MaskObjects& GetD3D11MaskObjects();

int Graphics_D3D11_CreateMaskTextures(int width, int height);
int Graphics_D3D11_CarryOverMaskTextures(int old_width, int old_height);
int Graphics_D3D11_KeepOldMaskTextures();
int Graphics_D3D11_ReleaseMaskTextures();
int Graphics_D3D11_BeginMaskedDraw(const IntRect* rect);
// Makes the view a masked draw into a cube map's face (or a level below the top) reads through
// fail to be made, as if the device refused it.
void FailMaskedDrawFaceViewForTest(bool fail);
int Graphics_D3D11_EndMaskedDraw(const IntRect* rect);
int Graphics_D3D11_FillMaskTexture(int flag);
int Graphics_D3D11_EnableMaskTarget();
int Graphics_D3D11_UpdateMaskTexture(const IntRect* rect);

}  // namespace ZiDiv
