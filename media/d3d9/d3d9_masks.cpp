// The mask screen on the older device. While a mask is in use every draw goes into the mask
// screen texture; a masked draw first copies the real target's rectangle there, and its end
// draws the rectangle back onto the real target through two texture stages: the drawn pixels
// from the mask screen, and the mask texture's alpha (the mask byte) tested against 0, so only
// the pixels whose mask byte is 0 change.
#include "media/d3d9/d3d9_masks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/model/model_layer.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_masks_detail {

D3D9MaskObjects g_mask{};

int MaskTextureSide(int side) {
  int p = 1;
  while (p < side && p < (1 << 30)) p <<= 1;
  return p;
}

template <class Object>
void Release(Object*& object) {
  D3D9ReleaseAndClear(object);
}

// The real draw target: the surface drawing into the draw-target graph goes to, or the screen's.
IDirect3DSurface9* RealTarget() {
  const DrawSettings& s = GetDrawSettings();
  const int target = s.draw_target;
  if (target > 0 && HandleTypeOf(target) == HandleType::Graph) {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    return D3D9GraphDrawSurface(GetGraphData(target, 1), s.target_surface, &format);
  }
  return D3D9ScreenSurface();
}

// A rectangle cut to a surface.
IntRect ClipToSurface(const IntRect& r, IDirect3DSurface9* surface) {
  D3DSURFACE_DESC desc{};
  if (surface == nullptr || surface->GetDesc(&desc) != S_OK) return IntRect{0, 0, 0, 0};
  IntRect c = r;
  c.left = std::max(c.left, 0);
  c.top = std::max(c.top, 0);
  c.right = std::min(c.right, static_cast<int>(desc.width));
  c.bottom = std::min(c.bottom, static_cast<int>(desc.height));
  return c;
}

bool Empty(const IntRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Bytes of one mask texel: four for A8R8G8B8, two for the 16-bit formats.
size_t MaskTexelBytes() { return g_mask.mask_format == D3DFMT_A8R8G8B8 ? 4 : 2; }

// Writes a rectangle of the front end's mask bytes into the mask texture's alpha (colour 0).
void Upload(IDirect3DTexture9* texture, const IntRect& r) {
  int pitch = 0, width = 0, height = 0;
  const uint8_t* bytes = GetMaskScreenBuffer(&pitch, &width, &height);
  if (bytes == nullptr || texture == nullptr) return;
  IntRect c = r;
  c.left = std::max(c.left, 0);
  c.top = std::max(c.top, 0);
  c.right = std::min({c.right, width, g_mask.texture_width});
  c.bottom = std::min({c.bottom, height, g_mask.texture_height});
  if (Empty(c)) return;
  IDirect3DSurface9* level = nullptr;
  if (D3D9Api_GetSurfaceLevel(texture, 0, &level) != S_OK || level == nullptr) return;
  const RECT rect{c.left, c.top, c.right, c.bottom};
  D3DLOCKED_RECT locked{};
  if (D3D9Api_SurfaceLockRect(level, &locked, &rect, 0) == S_OK) {
    for (int y = c.top; y < c.bottom; ++y) {
      const uint8_t* from = bytes + static_cast<size_t>(y) * static_cast<size_t>(pitch) + c.left;
      auto* to = static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y - c.top) * static_cast<size_t>(locked.pitch);
      // The mask byte goes into the texel's highest byte, where its alpha lies; the rest is 0.
      // A 16-bit texel's alpha is only the top bit or the top four bits of that byte, which a
      // small mask byte would leave 0 (drawing let through): there any byte but 0 is written
      // as 255, so that it protects its pixel as it does in the 32-bit texel.
      const size_t bytes = MaskTexelBytes();
      for (int x = 0; x < c.right - c.left; ++x) {
        uint8_t* texel = to + bytes * static_cast<size_t>(x);
        std::memset(texel, 0, bytes);
        texel[bytes - 1] = bytes == 4 || from[x] == 0 ? from[x] : 0xFF;
      }
    }
    D3D9Api_SurfaceUnlockRect(level);
  }
  D3DApi_Release9(level);
}

// The two stages of the copy back: the mask screen's colour, the mask texture's alpha; the
// alpha test passes where that alpha is 0.
D3D9BlendInfo CopyBackRecord() {
  D3D9BlendInfo r{};
  r.alpha_test_enable = 1;
  r.alpha_ref = 0;
  r.alpha_func = 3;  // equal
  r.alpha_blend_enable = 0;
  r.texture_factor = 0xFFFFFFFFu;
  r.src_blend = 2;   // one
  r.dest_blend = 1;  // zero
  r.blend_op = 1;    // add
  r.src_blend_alpha = r.dest_blend_alpha = r.blend_op_alpha = -1;
  r.stage_count = 3;
  D3D9StageEntry& colour = r.stages[0];
  colour.texture = 2;
  colour.coord_index = 0;
  colour.result = -1;
  colour.color_arg1 = kTaTexture, colour.color_arg2 = kTaDiffuse, colour.color_op = kTopSelectArg1;
  colour.alpha_arg1 = kTaTexture, colour.alpha_arg2 = kTaDiffuse, colour.alpha_op = kTopSelectArg1;
  D3D9StageEntry& mask = r.stages[1];
  mask.coord_index = 0;
  mask.result = -1;
  mask.color_arg1 = kTaTexture, mask.color_arg2 = kTaCurrent, mask.color_op = kTopSelectArg2;
  mask.alpha_arg1 = kTaTexture, mask.alpha_arg2 = kTaCurrent, mask.alpha_op = kTopSelectArg1;
  D3D9StageEntry& close = r.stages[2];
  close.coord_index = 0;
  close.result = -1;
  close.color_arg1 = kTaTexture, close.color_arg2 = kTaCurrent, close.color_op = kTopDisable;
  close.alpha_arg1 = kTaTexture, close.alpha_arg2 = kTaCurrent, close.alpha_op = kTopDisable;
  r.textures[0] = g_mask.screen_texture;
  r.textures[1] = g_mask.mask_texture;
  return r;
}

}  // namespace d3d9_masks_detail

using namespace d3d9_masks_detail;

D3D9MaskObjects& GetD3D9MaskObjects() { return g_mask; }

IDirect3DSurface9* D3D9MaskScreenSurfaceInUse() {
  return IsMaskScreenActive() != 0 ? g_mask.screen_surface : nullptr;
}

int Graphics_D3D9_CreateMaskTextures(int width, int height) {
  if (D3D9Api_IsDeviceCreated() == 0 || width <= 0 || height <= 0) return -1;
  const D3D9BackendState& backend = GetD3D9BackendState();
  if (CheckMaskTextureFormats(backend.mask_color_format != D3DFMT_UNKNOWN,
                              backend.mask_alpha_format != D3DFMT_UNKNOWN) != 0)
    return -1;
  g_mask.width = width;
  g_mask.height = height;
  g_mask.texture_width = MaskTextureSide(width);
  g_mask.texture_height = MaskTextureSide(height);
  const uint32_t tw = static_cast<uint32_t>(g_mask.texture_width), th = static_cast<uint32_t>(g_mask.texture_height);
  if (g_mask.mask_texture == nullptr) {
    if (D3D9Api_CreateTexture(tw, th, 1, D3DUSAGE_DYNAMIC, backend.mask_alpha_format, D3DPOOL_DEFAULT, &g_mask.mask_texture,
                              nullptr) != S_OK) {
      g_mask.mask_texture = nullptr;
      LogAddUtf16Text(u"マスク用イメージテクスチャの作成に失敗しました");
      return -1;
    }
    g_mask.mask_format = backend.mask_alpha_format;
    // Every texel starts at 0, then the buffer's bytes go in (after a new device too).
    IDirect3DSurface9* level = nullptr;
    D3DLOCKED_RECT locked{};
    if (D3D9Api_GetSurfaceLevel(g_mask.mask_texture, 0, &level) == S_OK && level != nullptr) {
      if (D3D9Api_SurfaceLockRect(level, &locked, nullptr, 0) == S_OK) {
        for (uint32_t y = 0; y < th; ++y)
          std::memset(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch),
                      0, static_cast<size_t>(tw) * MaskTexelBytes());
        D3D9Api_SurfaceUnlockRect(level);
      }
      D3DApi_Release9(level);
    }
    Upload(g_mask.mask_texture, IntRect{0, 0, width, height});
  }
  if (g_mask.screen_texture == nullptr) {
    if (D3D9Api_CreateTexture(tw, th, 1, D3DUSAGE_RENDERTARGET, backend.mask_color_format, D3DPOOL_DEFAULT,
                              &g_mask.screen_texture, nullptr) != S_OK) {
      g_mask.screen_texture = nullptr;
      LogAddUtf16Text(u"マスク用スクリーンテクスチャの作成に失敗しました");
      return -1;
    }
    if (D3D9Api_GetSurfaceLevel(g_mask.screen_texture, 0, &g_mask.screen_surface) != S_OK) {
      g_mask.screen_surface = nullptr;
      Release(g_mask.screen_texture);
      LogAddUtf16Text(u"マスク用スクリーンテクスチャの作成に失敗しました");
      return -1;
    }
  }
  return 0;
}

int Graphics_D3D9_KeepOldMaskTextures() {
  Release(g_mask.old_screen_surface);
  Release(g_mask.old_screen_texture);
  Release(g_mask.old_mask_texture);
  g_mask.old_mask_texture = g_mask.mask_texture;
  g_mask.old_screen_texture = g_mask.screen_texture;
  g_mask.old_screen_surface = g_mask.screen_surface;
  g_mask.mask_texture = nullptr;
  g_mask.screen_texture = nullptr;
  g_mask.screen_surface = nullptr;
  return 0;
}

int Graphics_D3D9_CarryOverMaskTextures(int old_width, int old_height) {
  Upload(g_mask.mask_texture, IntRect{0, 0, old_width, old_height});
  Release(g_mask.old_mask_texture);
  if (g_mask.old_screen_surface != nullptr && g_mask.screen_surface != nullptr && D3D9Api_IsDeviceCreated() != 0) {
    FlushPendingDrawing();
    Graphics_D3D9_EndSceneIfNeeded();
    const IntRect r = ClipToSurface(ClipToSurface(IntRect{0, 0, old_width, old_height}, g_mask.old_screen_surface),
                                    g_mask.screen_surface);
    if (!Empty(r)) {
      const RECT rect{r.left, r.top, r.right, r.bottom};
      D3D9Api_StretchRect(g_mask.old_screen_surface, &rect, g_mask.screen_surface, &rect, D3DTEXF_NONE);
    }
    D3D9StateCache& cache = GetD3D9StateCache();
    for (int slot = 0; slot < 8; ++slot)
      if (cache.render_targets[slot] == g_mask.old_screen_surface) {
        Graphics_D3D9_StateCache_SetRenderTarget(g_mask.screen_surface, slot);
        if (slot == 0) GetD3D9BackendState().bound_target = g_mask.screen_surface;
      }
  }
  Release(g_mask.old_screen_surface);
  Release(g_mask.old_screen_texture);
  return 0;
}

int Graphics_D3D9_ReleaseMaskTextures() {
  D3D9StateCache& cache = GetD3D9StateCache();
  if (D3D9Api_IsDeviceCreated() != 0) {
    FlushPendingDrawing();
    // Drawing goes back to the real target before the mask screen goes; no stage keeps a
    // texture about to be released.
    if (g_mask.screen_surface != nullptr && cache.render_targets[0] == g_mask.screen_surface) {
      Graphics_D3D9_EndSceneIfNeeded();
      D3D9BindRenderTarget(RealTarget());
    }
    Graphics_D3D9_ForgetTexture(g_mask.screen_texture);
    Graphics_D3D9_ForgetTexture(g_mask.mask_texture);
  }
  Release(g_mask.old_screen_surface);
  Release(g_mask.old_screen_texture);
  Release(g_mask.old_mask_texture);
  Release(g_mask.screen_surface);
  Release(g_mask.screen_texture);
  Release(g_mask.mask_texture);
  g_mask.real_surface = nullptr;
  return 0;
}

int Graphics_D3D9_BeginMaskedDraw(const IntRect* rect) {
  if (IsMaskScreenActive() == 0 || g_mask.screen_surface == nullptr || rect == nullptr ||
      D3D9Api_IsDeviceCreated() == 0)
    return 0;
  g_mask.real_surface = RealTarget();
  if (g_mask.real_surface == nullptr) return 0;
  const IntRect r = ClipToSurface(ClipToSurface(*rect, g_mask.real_surface), g_mask.screen_surface);
  if (Empty(r)) return 0;
  FlushPendingDrawing();
  MV1_FlushPendingDraw();
  Graphics_D3D9_EndSceneIfNeeded();
  const RECT copy{r.left, r.top, r.right, r.bottom};
  D3D9Api_StretchRect(g_mask.real_surface, &copy, g_mask.screen_surface, &copy, D3DTEXF_NONE);
  return 0;
}

int Graphics_D3D9_EndMaskedDraw(const IntRect* rect) {
  if (IsMaskScreenActive() == 0 || g_mask.screen_surface == nullptr || rect == nullptr ||
      g_mask.real_surface == nullptr || g_mask.mask_texture == nullptr || D3D9Api_IsDeviceCreated() == 0)
    return 0;
  const IntRect r = ClipToSurface(*rect, g_mask.screen_surface);
  if (Empty(r)) return 0;
  FlushPendingDrawing();
  MV1_FlushPendingDraw();
  D3D9BindRenderTarget(g_mask.real_surface);
  Graphics_D3D9_BeginSceneIfNeeded();
  D3D9StateCache& cache = GetD3D9StateCache();
  Graphics_D3D9_StateCache_SetZEnable(0);
  Graphics_D3D9_StateCache_SetZWriteEnable(0);
  Graphics_D3D9_StateCache_SetCullMode(0);
  Graphics_D3D9_StateCache_SetFogEnable(0);
  Graphics_D3D9_StateCache_SetLighting(0);
  Graphics_D3D9_StateCache_ClearVertexShader(1);
  // Texel for pixel: the copy filters nothing.
  Graphics_D3D9_StateCache_SetDrawMode(0);
  const D3D9BlendInfo record = CopyBackRecord();
  Graphics_D3D9_StateCache_SetBlendInfo(&record, 0, 0, 0);
  const IntRect& area = GetDrawSettings().draw_area;
  Graphics_D3D9_ApplyDrawArea(&area);
  const float tw = static_cast<float>(g_mask.texture_width), th = static_cast<float>(g_mask.texture_height);
  const float x1 = static_cast<float>(r.left), y1 = static_cast<float>(r.top);
  const float x2 = static_cast<float>(r.right), y2 = static_cast<float>(r.bottom);
  const D3D9BatchVertex quad[4] = {
      {x1 - 0.5f, y1 - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, x1 / tw, y1 / th},
      {x2 - 0.5f, y1 - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, x2 / tw, y1 / th},
      {x1 - 0.5f, y2 - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, x1 / tw, y2 / th},
      {x2 - 0.5f, y2 - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, x2 / tw, y2 / th},
  };
  Graphics_D3D9_StateCache_SetFVF(kD3D9BatchFvf);
  D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, kD3D9BatchStride);
  // Drawing goes on into the mask screen, under the states of its own draws.
  D3D9BindRenderTarget(g_mask.screen_surface);
  Graphics_D3D9_ApplyDrawArea(&area);
  cache.prepare_needed = 1;
  g_mask.real_surface = nullptr;
  return 0;
}

int Graphics_D3D9_FillMaskTexture(int) {
  // The buffer was filled already: it goes in whole.
  Upload(g_mask.mask_texture, IntRect{0, 0, g_mask.width, g_mask.height});
  return 0;
}

int Graphics_D3D9_EnableMaskTarget() {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  const DrawSettings& s = GetDrawSettings();
  GraphHandleData* graph =
      s.draw_target > 0 && HandleTypeOf(s.draw_target) == HandleType::Graph ? GetGraphData(s.draw_target, 1) : nullptr;
  Graphics_D3D9_SetDrawTargets(s.draw_target, s.target_surface, s.target_mip, graph, nullptr, nullptr);
  ReapplyDrawTarget();
  D3D9StateCache& cache = GetD3D9StateCache();
  const int reapply = cache.reapply;
  cache.reapply = 1;
  const IntRect& a = s.draw_area;
  if (a.right > a.left && a.bottom > a.top) Graphics_D3D9_ApplyDrawArea(&a);
  cache.reapply = reapply;
  return 0;
}

int Graphics_D3D9_UpdateMaskTexture(const IntRect* rect) {
  // The whole rectangle the front end changed goes in (not only its part in the draw area), so
  // that a later, wider draw area finds the same mask as the buffer holds.
  if (rect != nullptr) Upload(g_mask.mask_texture, *rect);
  return 0;
}

}  // namespace ZiDiv
