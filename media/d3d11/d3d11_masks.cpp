// The mask screen on the device. The mask bytes live in a one-channel texture; while a mask is
// in use everything is drawn into the mask screen texture, which a masked draw first fills
// with the real target's rectangle and afterwards copies back onto the real target through
// the mask, so that only the pixels whose mask byte is 0 change.
#include <cstdint>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"

namespace ZiDiv {

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_masks_detail {

D3D11MaskObjects g_mask{};
bool g_fail_face_view = false;

// The mask screen's pixel where the mask byte (texture 1, over the target from its corner) is
// 0; the target keeps its own pixel elsewhere.
const char kMaskCopyShader[] =
    "//!stage pixel\n"
    "//!texture 0 texture0\n"
    "//!texture 1 texture1\n"
    "#version 330 core\n"
    "uniform sampler2D texture0;\n"
    "uniform sampler2D texture1;\n"
    "in vec2 uv;\n"
    "in vec2 uv2;\n"
    "layout(location = 0) out vec4 target0;\n"
    "void main() {\n"
    "  if (texture(texture1, uv2).r > 0.0) discard;\n"
    "  target0 = texture(texture0, uv);\n"
    "}\n";

// Sends a rectangle of the front end's mask bytes into the mask texture.
void Upload(const IntRect& r) {
  int pitch = 0, width = 0, height = 0;
  const uint8_t* bytes = GetMaskScreenBuffer(&pitch, &width, &height);
  if (bytes == nullptr || g_mask.mask_texture == nullptr) return;
  IntRect c = r;
  if (c.left < 0) c.left = 0;
  if (c.top < 0) c.top = 0;
  if (c.right > width) c.right = width;
  if (c.bottom > height) c.bottom = height;
  if (c.right > g_mask.width) c.right = g_mask.width;
  if (c.bottom > g_mask.height) c.bottom = g_mask.height;
  if (c.right <= c.left || c.bottom <= c.top) return;
  const D3D11_BOX box{static_cast<UINT>(c.left), static_cast<UINT>(c.top), 0, static_cast<UINT>(c.right),
                      static_cast<UINT>(c.bottom), 1};
  D3D11Api_UpdateSubresource(g_mask.mask_texture, 0, &box,
                             bytes + static_cast<size_t>(c.top) * static_cast<size_t>(pitch) + c.left,
                             static_cast<uint32_t>(pitch), 0);
}

void ReleaseScreen(ID3D11Texture2D*& texture, ID3D11ShaderResourceView*& view, ID3D11RenderTargetView*& target) {
  ReleaseWith(target, D3D11Api_ReleaseRenderTargetView);
  ReleaseWith(view, D3D11Api_ReleaseShaderResourceView);
  ReleaseWith(texture, D3D11Api_ReleaseTexture2D);
}

// The device objects of the draw-target graph, or null when the screen is the target.
const D3D11TextureObjects* DrawTargetPiece() {
  const int target = GetDrawSettings().draw_target;
  if (target <= 0 || HandleTypeOf(target) != HandleType::Graph) return nullptr;
  const GraphHandleData* g = GetGraphData(target);
  if (g == nullptr || g->image == nullptr || g->image->piece_count <= 0) return nullptr;
  return static_cast<const D3D11TextureObjects*>(g->image->pieces[0].objects);
}

// The real draw target: the draw-target graph's texture, or the screen's. For a graph, drawing
// goes to one face (the draw target's surface index: a cube map's face) at one level (its mip
// level); `face` and `level` tell which, and `source_view` is left null for any but the first
// face's top level, which the graph's own view does not read alone.
ID3D11Texture2D* RealTarget(ID3D11RenderTargetView** view, ID3D11ShaderResourceView** source_view, int* face,
                            int* level) {
  const DrawSettings& s = GetDrawSettings();
  const int target = s.draw_target;
  *face = 0;
  *level = 0;
  if (target > 0 && HandleTypeOf(target) == HandleType::Graph) {
    if (const D3D11TextureObjects* o = DrawTargetPiece()) {
      ID3D11RenderTargetView* face_view = D3D11PieceTargetView(o, s.target_surface, s.target_mip);
      if (face_view != nullptr) {
        *view = face_view;
        *face = s.target_surface;
        *level = s.target_mip;
        *source_view = s.target_surface == 0 && s.target_mip == 0 ? o->view : nullptr;
        return o->texture;
      }
    }
    return nullptr;
  }
  const D3D11ScreenResources& screen = GetD3D11ScreenResources();
  if (screen.sub_rtv != nullptr) {
    *view = screen.sub_rtv;
    *source_view = screen.sub_multisample_texture == nullptr ? screen.sub_srv : nullptr;
    return screen.sub_multisample_texture != nullptr ? screen.sub_multisample_texture : screen.sub_texture;
  }
  // The swap chain's buffers are made for shader input too, so that a rectangle of a single-
  // sampled back buffer is copied whatever the mask screen's size.
  const D3D11OutputWindow& window = GetD3D11OutputWindows().records[0];
  *view = window.back_buffer_rtv;
  *source_view = window.back_buffer_desc.sample_desc.count <= 1 ? window.back_buffer_srv : nullptr;
  return window.back_buffer;
}

int TextureWidth(ID3D11Texture2D* texture, int* height) {
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Api_Texture2DGetDesc(texture, &desc);
  *height = static_cast<int>(desc.height);
  return static_cast<int>(desc.width);
}

}  // namespace d3d11_masks_detail

using namespace d3d11_masks_detail;

D3D11MaskObjects& GetD3D11MaskObjects() { return g_mask; }

int Graphics_D3D11_CreateMaskTextures(int width, int height) {
  if (D3D11Api_IsDeviceCreated() == 0 || width <= 0 || height <= 0) return -1;
  const D3D11Formats& formats = GetD3D11Formats();
  if (CheckMaskTextureFormats(formats.mask_color != DXGI_FORMAT_UNKNOWN, formats.mask_alpha != DXGI_FORMAT_UNKNOWN) != 0)
    return -1;
  g_mask.width = width;
  g_mask.height = height;
  if (g_mask.mask_shader == nullptr &&
      D3D11Api_CreatePixelShader(kMaskCopyShader, sizeof kMaskCopyShader - 1, &g_mask.mask_shader) != S_OK)
    g_mask.mask_shader = nullptr;
  if (g_mask.mask_texture == nullptr) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.width = static_cast<UINT>(width);
    desc.height = static_cast<UINT>(height);
    desc.mip_levels = desc.array_size = 1;
    desc.format = formats.mask_alpha;
    desc.sample_desc.count = 1;
    desc.usage = D3D11_USAGE_DEFAULT;
    desc.bind_flags = D3D11_BIND_SHADER_RESOURCE;
    if (D3D11Api_CreateTexture2D(&desc, nullptr, &g_mask.mask_texture) != S_OK) {
      g_mask.mask_texture = nullptr;
      Log(u"マスクイメージ用テクスチャの作成に失敗しました");
      return -1;
    }
    if (D3D11Api_CreateShaderResourceView(g_mask.mask_texture, nullptr, &g_mask.mask_view) != S_OK) {
      g_mask.mask_view = nullptr;
      Log(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました");
      return -1;
    }
    Upload(IntRect{0, 0, width, height});
  }
  if (g_mask.screen_texture == nullptr) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.width = static_cast<UINT>(width);
    desc.height = static_cast<UINT>(height);
    desc.mip_levels = desc.array_size = 1;
    desc.format = formats.mask_color;
    desc.sample_desc.count = 1;
    desc.usage = D3D11_USAGE_DEFAULT;
    desc.bind_flags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if (D3D11Api_CreateTexture2D(&desc, nullptr, &g_mask.screen_texture) != S_OK) {
      g_mask.screen_texture = nullptr;
      Log(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
      return -1;
    }
    if (D3D11Api_CreateShaderResourceView(g_mask.screen_texture, nullptr, &g_mask.screen_view) != S_OK) {
      g_mask.screen_view = nullptr;
      Log(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました");
      return -1;
    }
    if (D3D11Api_CreateRenderTargetView(g_mask.screen_texture, nullptr, &g_mask.screen_target_view) != S_OK) {
      g_mask.screen_target_view = nullptr;
      Log(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
      return -1;
    }
  }
  return 0;
}

int Graphics_D3D11_KeepOldMaskTextures() {
  ReleaseScreen(g_mask.old_screen_texture, g_mask.old_screen_view, g_mask.old_screen_target_view);
  g_mask.old_screen_texture = g_mask.screen_texture;
  g_mask.old_screen_view = g_mask.screen_view;
  g_mask.old_screen_target_view = g_mask.screen_target_view;
  g_mask.screen_texture = nullptr;
  g_mask.screen_view = nullptr;
  g_mask.screen_target_view = nullptr;
  ReleaseWith(g_mask.mask_view, D3D11Api_ReleaseShaderResourceView);
  ReleaseWith(g_mask.mask_texture, D3D11Api_ReleaseTexture2D);
  return 0;
}

int Graphics_D3D11_CarryOverMaskTextures(int old_width, int old_height) {
  Upload(IntRect{0, 0, old_width, old_height});
  if (g_mask.old_screen_texture != nullptr && g_mask.screen_texture != nullptr) {
    const D3D11CopyRect r{0, 0, old_width, old_height};
    Graphics_D3D11_StretchRect(g_mask.old_screen_texture, g_mask.old_screen_view, &r, g_mask.screen_texture,
                               g_mask.screen_target_view, &r, 0, 0);
    const D3D11StateCache& cache = GetD3D11StateCache();
    for (int slot = 0; slot < 8; ++slot)
      if (cache.targets[slot].texture == g_mask.old_screen_texture)
        Graphics_D3D11_SetRenderTargetSlot(g_mask.screen_texture, g_mask.screen_target_view, slot);
  }
  ReleaseScreen(g_mask.old_screen_texture, g_mask.old_screen_view, g_mask.old_screen_target_view);
  return 0;
}

int Graphics_D3D11_ReleaseMaskTextures() {
  const D3D11StateCache& cache = GetD3D11StateCache();
  if (D3D11Api_IsDeviceCreated() != 0 && g_mask.screen_texture != nullptr &&
      cache.targets[0].texture == g_mask.screen_texture) {
    // Drawing goes back to the real target before the texture goes.
    ID3D11RenderTargetView* view = nullptr;
    ID3D11ShaderResourceView* source_view = nullptr;
    int face = 0, level = 0;
    ID3D11Texture2D* real = RealTarget(&view, &source_view, &face, &level);
    Graphics_D3D11_SetRenderTargetSlot(real, view, 0);
  }
  ReleaseScreen(g_mask.old_screen_texture, g_mask.old_screen_view, g_mask.old_screen_target_view);
  ReleaseScreen(g_mask.screen_texture, g_mask.screen_view, g_mask.screen_target_view);
  ReleaseWith(g_mask.mask_view, D3D11Api_ReleaseShaderResourceView);
  ReleaseWith(g_mask.mask_texture, D3D11Api_ReleaseTexture2D);
  ReleaseWith(g_mask.mask_shader, D3D11Api_ReleasePixelShader);
  g_mask.real_texture = nullptr;
  g_mask.real_target_view = nullptr;
  return 0;
}

void FailMaskedDrawFaceViewForTest(bool fail) { g_fail_face_view = fail; }

int Graphics_D3D11_BeginMaskedDraw(const IntRect* rect) {
  if (IsMaskScreenActive() == 0 || g_mask.screen_texture == nullptr || rect == nullptr) return 0;
  ID3D11ShaderResourceView* source_view = nullptr;
  int face = 0, level = 0;
  g_mask.real_texture = RealTarget(&g_mask.real_target_view, &source_view, &face, &level);
  if (g_mask.real_texture == nullptr) return 0;
  int height = 0;
  const int width = TextureWidth(g_mask.real_texture, &height);
  const D3D11CopyRect r{rect->left, rect->top, rect->right, rect->bottom};
  // What was drawn into a multisampled graph reaches its texture before the texture is read.
  if (face == 0 && level == 0) D3D11ResolvePiece(DrawTargetPiece());
  if (face != 0 || level != 0) {
    // A cube map's face, or a level below the top, is read through a view of that face and level
    // alone, made for this copy; the copy reads and writes in that level's pixels.
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Api_Texture2DGetDesc(g_mask.real_texture, &desc);
    const D3D11_SHADER_RESOURCE_VIEW_DESC one{desc.format, D3D11_SRV_DIMENSION_TEXTURE2DARRAY,
                                              static_cast<UINT>(level), 1, static_cast<UINT>(face), 1};
    ID3D11ShaderResourceView* face_view = nullptr;
    if (g_fail_face_view || D3D11Api_CreateShaderResourceView(g_mask.real_texture, &one, &face_view) != S_OK) {
      // Without it the draw would start from the mask screen's stale pixels: said in the log
      // and in the result, and the end of the draw copies nothing back over the face.
      g_mask.real_texture = nullptr;
      LogFormatUtf16(u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                     static_cast<int>(desc.format), static_cast<int>(desc.width), static_cast<int>(desc.height));
      return -1;
    }
    Graphics_D3D11_StretchRect(g_mask.real_texture, face_view, &r, g_mask.screen_texture, g_mask.screen_target_view,
                               &r, 0, 0);
    D3D11Api_ReleaseShaderResourceView(face_view);
  } else if (const D3D11ScreenResources& screen = GetD3D11ScreenResources();
             screen.sub_multisample_texture != nullptr && g_mask.real_texture == screen.sub_multisample_texture &&
             screen.sub_texture != nullptr && screen.sub_srv != nullptr) {
    // What was drawn on a multisampled screen is resolved into its single-sampled texture,
    // which is read.
    FlushPendingDrawing();
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Api_Texture2DGetDesc(screen.sub_texture, &desc);
    D3D11Api_ResolveSubresource(screen.sub_texture, 0, screen.sub_multisample_texture, 0, desc.format);
    Graphics_D3D11_StretchRect(screen.sub_texture, screen.sub_srv, &r, g_mask.screen_texture, g_mask.screen_target_view,
                               &r, 0, 0);
  } else if (source_view != nullptr) {
    Graphics_D3D11_StretchRect(g_mask.real_texture, source_view, &r, g_mask.screen_texture,
                               g_mask.screen_target_view, &r, 0, 0);
  } else if (width == g_mask.width && height == g_mask.height) {
    // A target no shader can read (a back buffer without its view) is copied whole when it has
    // the mask screen's size.
    FlushPendingDrawing();
    D3D11Api_CopyResource(g_mask.screen_texture, g_mask.real_texture);
  }
  return 0;
}

int Graphics_D3D11_EndMaskedDraw(const IntRect* rect) {
  if (IsMaskScreenActive() == 0 || g_mask.screen_texture == nullptr || rect == nullptr ||
      g_mask.real_texture == nullptr || g_mask.mask_view == nullptr || g_mask.mask_shader == nullptr)
    return 0;
  const D3D11CopyRect r{rect->left, rect->top, rect->right, rect->bottom};
  Graphics_D3D11_StretchRect(g_mask.screen_texture, g_mask.screen_view, &r, g_mask.real_texture, g_mask.real_target_view,
                             &r, 0, 0, nullptr, g_mask.mask_shader, g_mask.mask_texture, g_mask.mask_view, &r);
  return 0;
}

int Graphics_D3D11_FillMaskTexture(int) {
  Upload(IntRect{0, 0, g_mask.width, g_mask.height});
  return 0;
}

int Graphics_D3D11_EnableMaskTarget() {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  const DrawSettings& s = GetDrawSettings();
  GraphHandleData* graph =
      s.draw_target > 0 && HandleTypeOf(s.draw_target) == HandleType::Graph ? GetGraphData(s.draw_target) : nullptr;
  Graphics_D3D11_SetDrawTargets(s.draw_target, s.target_surface, s.target_mip, graph, nullptr, nullptr);
  ReapplyDrawTarget();
  D3D11StateCache& cache = GetD3D11StateCache();
  const int force = cache.force;
  cache.force = 1;
  const IntRect& a = s.draw_area;
  if (a.right > a.left && a.bottom > a.top) Graphics_D3D11_SetViewportRect(a.left, a.top, a.right, a.bottom);
  cache.force = force;
  return 0;
}

int Graphics_D3D11_UpdateMaskTexture(const IntRect* rect) {
  if (rect != nullptr) Upload(*rect);
  return 0;
}

}  // namespace ZiDiv
