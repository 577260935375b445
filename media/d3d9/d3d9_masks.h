#pragma once
// The mask screen on the older device: the mask bytes in the alpha of a dynamic texture, and a
// render-target texture (the mask screen) that takes every draw while a mask is in use. Both
// are the mask screen's size raised to powers of two.
#include "media/d3d9/d3d9_api.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct D3D9MaskObjects {
  // The mask screen's size and the textures' (powers of two).
  int width, height;
  int texture_width, texture_height;
  IDirect3DTexture9* mask_texture;
  // The mask texture's format, as it was made.
  D3DFORMAT mask_format;
  IDirect3DTexture9* screen_texture;
  IDirect3DSurface9* screen_surface;
  // The previous three while a growth carries them over.
  IDirect3DTexture9* old_mask_texture;
  IDirect3DTexture9* old_screen_texture;
  IDirect3DSurface9* old_screen_surface;
  // The real draw target of the masked draw under way.
  IDirect3DSurface9* real_surface;
};
D3D9MaskObjects& GetD3D9MaskObjects();

// The surface draws go to while a mask is in use, or null when none is (or it was not made).
IDirect3DSurface9* D3D9MaskScreenSurfaceInUse();

int Graphics_D3D9_CreateMaskTextures(int width, int height);
int Graphics_D3D9_CarryOverMaskTextures(int old_width, int old_height);
int Graphics_D3D9_KeepOldMaskTextures();
int Graphics_D3D9_ReleaseMaskTextures();
int Graphics_D3D9_BeginMaskedDraw(const IntRect* rect);
int Graphics_D3D9_EndMaskedDraw(const IntRect* rect);
int Graphics_D3D9_FillMaskTexture(int flag);
int Graphics_D3D9_EnableMaskTarget();
int Graphics_D3D9_UpdateMaskTexture(const IntRect* rect);

}  // namespace ZiDiv
