// The draw-target objects of a drawable graph's texture piece: the multisample texture its top
// level is drawn into (resolved into the texture as drawing leaves it and before a read-back),
// a render-target view per face (six for a cube map) and mip level, and the depth buffer with a
// depth view per mip level.
#include <algorithm>
#include <cstdint>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_target_textures_detail {

// The multisampled pieces bound to each render-target slot: the one a slot leaves is resolved.
D3D11TextureObjects* g_bound[8] = {};

// The zeroed memory makes a null entry mean a view that is not made, so a set that failed half way
// can still be completed, cleared or released entry by entry.
template <class View>
View** AllocViews(int count) {
  return static_cast<View**>(ZIDIV_ALLOC_ZEROED(sizeof(View*) * static_cast<size_t>(count)));
}

// Walks level_count entries, so that count must still be the one the array was made with. Entries
// may be null, since a multisampled depth buffer fills only the first.
void ReleaseDepth(D3D11TextureObjects* o) {
  if (o->depth_views != nullptr) {
    for (int k = 0; k < o->level_count; ++k) ReleaseWith(o->depth_views[k], D3D11Api_ReleaseDepthStencilView);
    ZIDIV_FREE(o->depth_views);
    o->depth_views = nullptr;
  }
  if (o->depth_shader_view != nullptr) Graphics_D3D11_ReleaseShaderResourceView(o->depth_shader_view);
  // Graphics_D3D11_CreatePieceDepthView takes a non-null pointer here as a view already made, so
  // it must not outlive the old depth texture.
  o->depth_shader_view = nullptr;
  ReleaseWith(o->depth_texture, D3D11Api_ReleaseTexture2D);
}

// Whether the piece wants a depth buffer: asked for, or needed because its sampling differs
// from the screen's so that the screen's depth buffer cannot serve it.
bool WantsDepth(const GraphOrigImage* image, uint32_t count) {
  // With a screen count of 4, a piece of count 1 gets its own depth buffer; with a screen count of
  // 1, so does a piece of count 4. D3D11 needs the colour and depth targets bound together to have
  // the same sampling.
  const int screen = GetGraphicsSystemState().screen_multisample_count;
  if (image->depth_buffer != 0) return true;
  if (screen <= 1 && count >= 2) return true;
  return screen >= 2 && count == 1 && image->format.multisample_count == 1;
}

}  // namespace d3d11_target_textures_detail

using namespace d3d11_target_textures_detail;

// Needs the texture first, because format, size, level count and face count are read back from it.
// After a failure it can be called again: the views already made are kept and only null entries
// are tried.
int Graphics_D3D11_CreateTargetViews(const GraphOrigImage* image, D3D11TextureObjects* o, int async) {
  if (image == nullptr || o == nullptr || o->texture == nullptr) return -1;
  D3D11_TEXTURE2D_DESC colour{};
  D3D11Api_Texture2DGetDesc(o->texture, &colour);
  o->level_count = static_cast<int32_t>(std::max<UINT>(1, colour.mip_levels));
  const bool cube = colour.array_size == 6;
  o->face_count = cube ? 6 : 1;
  // The views lie face by face, each face's levels together, the same order D3D11 numbers
  // subresources in.
  const int view_count = o->face_count * o->level_count;
  if (o->target_views == nullptr) {
    o->target_views = AllocViews<ID3D11RenderTargetView>(view_count);
    if (o->target_views == nullptr) {
      LogAddUtf16Text(u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
      return -1;
    }
  }
  for (int i = 0; i < view_count; ++i) {
    if (o->target_views[i] != nullptr) continue;
    // For a cube map with 3 levels there are 18 views, and i = 7 is face 2, level 1.
    const int face = i / o->level_count, k = i % o->level_count;
    // The top level of a multisampled image is drawn in its multisample texture; a cube's faces
    // are drawn one face and level at a time.
    const bool multisample = k == 0 && o->multisample_texture != nullptr;
    // The format comes from the plain texture even when the view is made on the multisample
    // texture, so the two must have compatible formats. A cube's view is an array slice of one,
    // starting at the face.
    D3D11_RENDER_TARGET_VIEW_DESC view{colour.format,
                                       cube          ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY
                                       : multisample ? D3D11_RTV_DIMENSION_TEXTURE2DMS
                                                     : D3D11_RTV_DIMENSION_TEXTURE2D,
                                       static_cast<UINT>(multisample ? 0 : k), static_cast<UINT>(face), 1};
    if (D3D11Api_CreateRenderTargetViewAsync(multisample ? o->multisample_texture : o->texture, &view,
                                             &o->target_views[i], async) != S_OK) {
      o->target_views[i] = nullptr;
      LogFormatUtf16(u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                     static_cast<int>(colour.format), static_cast<int>(colour.width),
                     static_cast<int>(colour.height));
      return -1;
    }
  }
  // This is a second pointer to the first view, not a view of its own, so it must not be released
  // separately while the array exists.
  o->target_view = o->target_views[0];
  return 0;
}

// Returns 0 both when the buffer is made and when none is wanted. After a failure the parts
// already made stay in the piece until the next call here or Graphics_D3D11_ReleaseTargetObjects.
int Graphics_D3D11_CreatePieceDepth(const GraphOrigImage* image, D3D11TextureObjects* o, uint32_t count,
                                    uint32_t quality, int async) {
  if (image == nullptr || o == nullptr || o->texture == nullptr) return -1;
  if (!WantsDepth(image, count)) {
    ReleaseDepth(o);
    return 0;
  }
  // The old views go before level_count is set below, because the release counts its entries with
  // it.
  ReleaseDepth(o);
  D3D11_TEXTURE2D_DESC colour{};
  D3D11Api_Texture2DGetDesc(o->texture, &colour);
  const int levels = static_cast<int>(std::max<UINT>(1, colour.mip_levels));
  o->level_count = levels;
  // A depth format outside 0 to 2 is treated as 0.
  const int index = image->depth_format >= 0 && image->depth_format <= 2 ? image->depth_format : 0;
  // When the format table has no texture format for the entry, plain 16-bit depth stands in.
  const D3D11DepthFormat f = GetD3D11Formats().depth[index].texture != DXGI_FORMAT_UNKNOWN
                                 ? GetD3D11Formats().depth[index]
                                 : D3D11DepthFormat{DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
  const bool sixteen = f.depth_view == DXGI_FORMAT_D16_UNORM;
  // Starting from the colour texture's description gives the depth buffer the same width and
  // height; the fields that must differ are replaced below.
  D3D11_TEXTURE2D_DESC desc = colour;
  // A multisampled texture has one level.
  desc.mip_levels = count > 1 ? 1 : static_cast<UINT>(levels);
  desc.array_size = 1;
  desc.format = f.texture;
  desc.sample_desc = {count, count > 1 ? quality : 0};
  desc.usage = D3D11_USAGE_DEFAULT;
  // A 16-bit depth texture is made without shader access, which
  // Graphics_D3D11_CreatePieceDepthView checks before it makes a view.
  desc.bind_flags = D3D11_BIND_DEPTH_STENCIL | (sixteen ? 0 : D3D11_BIND_SHADER_RESOURCE);
  desc.cpu_access_flags = 0;
  desc.misc_flags = 0;
  if (D3D11Api_CreateTexture2DAsync(&desc, nullptr, &o->depth_texture, async) != S_OK) {
    // The second try gives up reading the depth in shaders: a depth buffer that can only be drawn
    // with is still better than none. The missing flag later makes the shader view a quiet no-op.
    desc.bind_flags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11Api_CreateTexture2DAsync(&desc, nullptr, &o->depth_texture, async) != S_OK) {
      o->depth_texture = nullptr;
      LogAddUtf16Text(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  // The array has an entry for each level of the colour texture, even if the depth texture has
  // only one. A 4-level piece with count 4 gets one view and three nulls, so loops over
  // level_count stay inside the array.
  o->depth_views = AllocViews<ID3D11DepthStencilView>(levels);
  if (o->depth_views == nullptr) {
    LogAddUtf16Text(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  for (int k = 0; k < static_cast<int>(desc.mip_levels); ++k) {
    D3D11_DEPTH_STENCIL_VIEW_DESC view{f.depth_view,
                                       count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D, 0,
                                       static_cast<UINT>(k), 0, 1};
    if (D3D11Api_CreateDepthStencilViewAsync(o->depth_texture, &view, &o->depth_views[k], async) != S_OK) {
      o->depth_views[k] = nullptr;
      LogAddUtf16Text(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  return 0;
}

// Returns 0 in every case, so a caller learns whether there is a view only from depth_shader_view,
// which is null after a failed creation.
int Graphics_D3D11_CreatePieceDepthView(D3D11TextureObjects* o, int async) {
  if (o == nullptr || o->depth_texture == nullptr || o->depth_shader_view != nullptr) return 0;
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Api_Texture2DGetDesc(o->depth_texture, &desc);
  // 16-bit depth is written only, never read.
  if ((desc.bind_flags & D3D11_BIND_SHADER_RESOURCE) == 0 || desc.format == DXGI_FORMAT_D16_UNORM) return 0;
  // The depth texture's own format cannot serve as the view's, so the readable one is looked up by
  // the texture format in the table; R16_UNORM stays if no entry matches.
  DXGI_FORMAT view_format = DXGI_FORMAT_R16_UNORM;
  for (const D3D11DepthFormat& f : GetD3D11Formats().depth)
    if (f.texture == desc.format) view_format = f.view;
  const bool multisample = desc.sample_desc.count > 1;
  D3D11_SHADER_RESOURCE_VIEW_DESC view{
      view_format, multisample ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D, 0, desc.mip_levels,
      0, 1};
  if (D3D11Api_CreateShaderResourceViewAsync(o->depth_texture, &view, &o->depth_shader_view, async) != S_OK)
    o->depth_shader_view = nullptr;
  return 0;
}

void Graphics_D3D11_ClearPieceTargets(const D3D11TextureObjects* o, int async) {
  if (o == nullptr) return;
  // A new target starts clear, its depth at the far end.
  const float clear[4] = {0, 0, 0, 0};
  // A face count of 0 is taken as one face, as in the release and the lookup, while a level count
  // of 0 clears nothing.
  if (o->target_views != nullptr)
    for (int i = 0; i < std::max(1, o->face_count) * o->level_count; ++i)
      if (o->target_views[i] != nullptr) D3D11Api_ClearRenderTargetViewAsync(o->target_views[i], clear, async);
  // Only the depth is cleared; the stencil value passed is not used without the stencil flag.
  if (o->depth_views != nullptr)
    for (int k = 0; k < o->level_count; ++k)
      if (o->depth_views[k] != nullptr)
        D3D11Api_ClearDepthStencilViewAsync(o->depth_views[k], D3D11_CLEAR_DEPTH, 1.0f, 0, async);
}

// Leaves the texture itself and the level and face counts alone. Drawing not yet resolved from the
// multisample texture is lost, as nothing is resolved here.
void Graphics_D3D11_ReleaseTargetObjects(D3D11TextureObjects* o) {
  if (o == nullptr) return;
  // The slots hold plain pointers. One left behind would make the next D3D11NoteSlotPiece on that
  // slot resolve a piece whose objects are gone.
  for (D3D11TextureObjects*& bound : g_bound)
    if (bound == o) bound = nullptr;
  if (o->target_views != nullptr) {
    for (int i = 0; i < std::max(1, o->face_count) * o->level_count; ++i)
      ReleaseWith(o->target_views[i], D3D11Api_ReleaseRenderTargetView);
    ZIDIV_FREE(o->target_views);
    o->target_views = nullptr;
  } else {
    // Without the array, target_view is the piece's only view and is released here; with it, entry
    // 0 has already covered the same view.
    ReleaseWith(o->target_view, D3D11Api_ReleaseRenderTargetView);
  }
  o->target_view = nullptr;
  ReleaseWith(o->multisample_texture, D3D11Api_ReleaseTexture2D);
  ReleaseDepth(o);
}

ID3D11RenderTargetView* D3D11PieceTargetView(const D3D11TextureObjects* o, int surface, int mip) {
  // A cube map has six surfaces (its faces), any other image one.
  if (o == nullptr || surface < 0 || surface >= std::max(1, o->face_count) || mip < 0) return nullptr;
  // A piece without the array can still have a single view, which stands for surface 0, level 0.
  if (o->target_views == nullptr) return surface == 0 && mip == 0 ? o->target_view : nullptr;
  // Same order as in Graphics_D3D11_CreateTargetViews: surface 2, level 1 of a cube map with 3
  // levels is entry 7.
  return mip < o->level_count ? o->target_views[surface * o->level_count + mip] : nullptr;
}

ID3D11Texture2D* D3D11PieceTargetTexture(const D3D11TextureObjects* o, int mip) {
  if (o == nullptr) return nullptr;
  return mip == 0 && o->multisample_texture != nullptr ? o->multisample_texture : o->texture;
}

// Null can also mean a level below the top of a multisampled depth buffer, where the entry exists
// but holds no view.
ID3D11DepthStencilView* D3D11PieceDepthView(const D3D11TextureObjects* o, int mip) {
  if (o == nullptr || o->depth_views == nullptr || mip < 0 || mip >= o->level_count) return nullptr;
  return o->depth_views[mip];
}

int Graphics_D3D11_ResolveTextureSubresource(const D3D11TextureObjects* o, int subresource, int format) {
  if (o == nullptr || o->multisample_texture == nullptr || o->texture == nullptr) return 0;
  // Drawing still waiting must reach the multisample texture before it is resolved, or it would be
  // missing from the result.
  FlushPendingDrawing();
  D3D11Api_ResolveSubresource(o->texture, static_cast<uint32_t>(subresource), o->multisample_texture,
                              static_cast<uint32_t>(subresource), static_cast<DXGI_FORMAT>(format));
  return 0;
}

// Only subresource 0 is resolved, as only the top level is drawn in the multisample texture. The
// format is the one the destination texture reports.
int D3D11ResolvePiece(const D3D11TextureObjects* o) {
  if (o == nullptr || o->multisample_texture == nullptr) return 0;
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Api_Texture2DGetDesc(o->texture, &desc);
  return Graphics_D3D11_ResolveTextureSubresource(o, 0, desc.format);
}

void D3D11NoteSlotPiece(int slot, D3D11TextureObjects* o, int mip) {
  if (slot < 0 || slot > 7) return;
  // Only a multisampled piece drawn at its top level is remembered. Moving a slot from level 0 to
  // level 1 of the same piece thus gives null here and resolves the piece.
  D3D11TextureObjects* next = o != nullptr && o->multisample_texture != nullptr && mip == 0 ? o : nullptr;
  // Binding the same piece again skips the resolve, since its drawing goes on.
  if (g_bound[slot] != nullptr && g_bound[slot] != next) D3D11ResolvePiece(g_bound[slot]);
  g_bound[slot] = next;
}

void D3D11ForgetSlotPieces() {
  // The slots own nothing, so dropping the pointers releases no object.
  for (D3D11TextureObjects*& bound : g_bound) bound = nullptr;
}

}  // namespace ZiDiv
