#include "media/d3d11/d3d11_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/core/memory_arith.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_draw_more.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/d3d11/d3d11_texture_formats.h"
#include "media/graphics/device_quads.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/texture_upload.h"
#include "media/graphics/graphics_state.h"
#include "media/image/base_image.h"
#include "media/image/base_image_ops.h"
#include "media/image/color_pack.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_image_detail {

D3D11TextureObjects* Objects(const GraphTexturePiece* piece) {
  return static_cast<D3D11TextureObjects*>(piece->objects);
}

void ReleaseObjects(D3D11TextureObjects* o) {
  // A blend (pattern) graph released while it blends lets go of the blend texture too.
  if (o->view != nullptr && GetD3D11BlendSettings().blend_view == o->view)
    Graphics_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
  Graphics_D3D11_ReleaseTargetObjects(o);
  if (o->view != nullptr && o->view != o->shader_view) Graphics_D3D11_ReleaseShaderResourceView(o->view);
  if (o->shader_view != nullptr) Graphics_D3D11_ReleaseShaderResourceView(o->shader_view);
  if (o->texture != nullptr) D3D11Api_ReleaseTexture2D(o->texture);
  *o = D3D11TextureObjects{};
}

// Level `level` of face `face` of an image whose buffer holds its faces one after another,
// each face its levels from the largest down (rows of bytes per pixel x width where there are
// levels), as an image of its own.
BASEIMAGE FaceLevelView(const BASEIMAGE& image, int face, int level) {
  const int bpp = image.color_format.bytes_per_pixel;
  const int levels = std::max(1, static_cast<int>(image.mip_count));
  const auto level_pitch = [&](int k) {
    return levels > 1 ? static_cast<size_t>(bpp) * std::max(1, image.width >> k) : static_cast<size_t>(image.pitch);
  };
  const auto level_bytes = [&](int k) { return level_pitch(k) * std::max(1, image.height >> k); };
  size_t face_bytes = 0, offset = 0;
  for (int k = 0; k < levels; ++k) {
    if (k < level) offset += level_bytes(k);
    face_bytes += level_bytes(k);
  }
  BASEIMAGE view = image;
  view.width = std::max(1, image.width >> level);
  view.height = std::max(1, image.height >> level);
  view.pitch = static_cast<int32_t>(level_pitch(level));
  view.pixels = static_cast<uint8_t*>(image.pixels) + face_bytes * static_cast<size_t>(face) + offset;
  view.mip_count = 0;
  view.cube_map = 0;
  return view;
}

// Draws what waits in the batch (and a pending model draw) before a transfer; a loader thread
// hands the batch's flush to the main thread.
void FlushForTransfer(int async) {
  if (async != 0 && IsAsyncLoadSystemInitialised() != 0 && IsMainThread() == 0) {
    Graphics_D3D11_FlushVertexBatch(GetD3D11VertexBatch().kind, 1);
    return;
  }
  FlushPendingDrawing();
}

// The staging texture of the current read-back.
ID3D11Texture2D* g_lock_staging = nullptr;

// A vertex of a textured 2D primitive: position, depth, rhw, colour, texture coordinates.
struct Vertex2D {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(Vertex2D) == 28);

uint32_t DrawFlags(const GraphHandleData* graph, int transparent, bool integer) {
  return ImageDrawFlags(graph, transparent, integer);
}

// The common opening: 1 to draw, 0 when the graph has nothing on the device, -1 without one.
int Open(GraphHandleData* graph, uint32_t flags) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  if (graph == nullptr || graph->image == nullptr || graph->tile_count < 1) return 0;
  const D3D11TextureObjects* o = Objects(GraphTiles(graph)[0].piece);
  if (o == nullptr || o->view == nullptr) return 0;
  if (GetD3D11BlendSettings().draw_view != o->view) Graphics_D3D11_SetDrawTexture(o->texture, o->view);
  Graphics_D3D11_PrepareDrawIfNeeded(flags);
  return 1;
}

// Binds the texture of tile `index` when it is not the first.
void NextTile(GraphHandleData* graph, int index) {
  if (index == 0) return;
  const D3D11TextureObjects* o = Objects(GraphTiles(graph)[index].piece);
  Graphics_D3D11_SetDrawTexture(o->texture, o->view);
  Graphics_D3D11_ApplyBlendSettings();
}

Vertex2D* AppendQuad() { return reinterpret_cast<Vertex2D*>(Graphics_D3D11_BatchAppend(4, 6)); }

// Writes the six vertices top-left, top-right, bottom-left, bottom-right, bottom-left,
// top-right from four placed corners. With a blend texture the quad of tile `tile_index` of
// the graph goes out with blend coordinates: each corner's place in the graph is `gx`, `gy`,
// or, when they are not given, follows from its texture coordinates (`by_corner`: see
// D3D11AppendBlendQuad).
void WriteCorners(const float x[4], const float y[4], const float u[4], const float v[4],
                  GraphHandleData* graph = nullptr, int tile_index = 0, const float* gx = nullptr,
                  const float* gy = nullptr, bool by_corner = false) {
  if (graph != nullptr && GetD3D11VertexBatch().texture_mode == 2) {
    const GraphDrawTile& t = GraphTiles(graph)[tile_index];
    float px[4], py[4];
    for (int k = 0; k < 4; ++k) {
      px[k] = gx != nullptr ? gx[k] : t.vertex_x[0] + (u[k] - t.vertex_u[0]) * t.piece->texture_width;
      py[k] = gy != nullptr ? gy[k] : t.vertex_y[0] + (v[k] - t.vertex_v[0]) * t.piece->texture_height;
    }
    D3D11AppendBlendQuad(graph, tile_index, x, y, u, v, px, py, by_corner);
    return;
  }
  Vertex2D* out = AppendQuad();
  if (out == nullptr) return;
  const uint32_t color = GetD3D11VertexBatch().color;
  const float z = GetDrawSettings().depth_2d;
  static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
  for (int i = 0; i < 6; ++i) {
    const int k = kOrder[i];
    out[i] = Vertex2D{x[k], y[k], z, 1.0f, color, u[k], v[k]};
  }
}

void WriteQuad(const DeviceQuad& q, GraphHandleData* graph, int tile_index) {
  const float x[4] = {q.left, q.right, q.left, q.right}, y[4] = {q.top, q.top, q.bottom, q.bottom};
  const float u[4] = {q.u_left, q.u_right, q.u_left, q.u_right}, v[4] = {q.v_top, q.v_top, q.v_bottom, q.v_bottom};
  WriteCorners(x, y, u, v, graph, tile_index);
}

// Places each tile of a turned draw: centre, half size, signed scales, the turn, whether the
// one-tile shortcut may be taken and whether edges on whole pixels move back by a half.
void PlaceTurnedTiles(GraphHandleData* graph, float cx, float cy, float half_w, float half_h, float sx, float sy,
                      float sine, float cosine, bool shortcut, bool snap) {
  const TurnedPlacement placement{cx, cy, half_w, half_h, sx, sy, sine, cosine, shortcut, snap};
  GraphDrawTile* tiles = GraphTiles(graph);
  ZiDiv::PlaceTurnedTiles(graph, placement, [&](int i, const float px[4], const float py[4]) {
    NextTile(graph, i);
    const GraphDrawTile& t = tiles[i];
    const float u[4] = {t.vertex_u[0], t.vertex_u[1], t.vertex_u[0], t.vertex_u[1]};
    const float v[4] = {t.vertex_v[0], t.vertex_v[0], t.vertex_v[2], t.vertex_v[2]};
    WriteCorners(px, py, u, v, graph, i);
  });
}

}  // namespace d3d11_image_detail

using namespace d3d11_image_detail;

// ---- Textures ----

int Graphics_D3D11_CreateOrigImageTextures(GraphOrigImage* image, int async) {
  // Nothing to make without a device, or for an image that lives in memory.
  if (D3D11Api_IsDeviceCreated() == 0 || image == nullptr || image->format.on_device == 0) return 0;
  const bool drawable = image->format.drawable != 0;
  const int format = D3D11ImageTextureFormat(image);
  if (format == 0) {
    LogAddUtf16Text(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const int levels = std::max(1, static_cast<int>(image->mip_count));
  const bool cube = image->format.cube_map != 0;
  const int faces = cube ? 6 : 1;
  // The sampling the image asks for, lowered to what the device offers for its format.
  uint32_t count = 1, quality = 0;
  if (image->format.multisample_count > 0 && !cube &&
      GetD3D11ApiState().feature_level >= D3D_FEATURE_LEVEL_10_0) {
    count = image->format.multisample_count;
    quality = image->format.multisample_quality;
    D3D11Api_CheckMultiSampleParamAsync(static_cast<DXGI_FORMAT>(format), &count, &quality, 0, async);
    if (count < 1) count = 1;
  }
  const ColorFormat* texel = Graphics_D3D11_GetFormatColorData(format);
  for (int i = 0; i < image->piece_count; ++i) {
    GraphTexturePiece& piece = image->pieces[i];
    D3D11TextureObjects* o = Objects(&piece);
    if (o == nullptr) return -1;
    // The device keeps no copy of its own to restore from.
    image->format.managed = 0;
    D3D11_TEXTURE2D_DESC desc{};
    desc.width = static_cast<UINT>(piece.texture_width);
    desc.height = static_cast<UINT>(piece.texture_height);
    desc.mip_levels = static_cast<UINT>(levels);
    desc.array_size = static_cast<UINT>(faces);
    desc.format = static_cast<DXGI_FORMAT>(format);
    desc.sample_desc.count = 1;
    desc.usage = D3D11_USAGE_DEFAULT;
    desc.bind_flags = D3D11_BIND_SHADER_RESOURCE | (drawable ? D3D11_BIND_RENDER_TARGET : 0);
    desc.misc_flags = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    if (count > 1 && o->multisample_texture == nullptr) {
      D3D11_TEXTURE2D_DESC ms = desc;
      ms.sample_desc = {count, quality};
      if (D3D11Api_CreateTexture2DAsync(&ms, nullptr, &o->multisample_texture, async) != S_OK) {
        o->multisample_texture = nullptr;
        LogAddUtf16Text(u"マルチサンプルテクスチャの作成に失敗しました\n");
        return -1;
      }
    }
    if (o->texture == nullptr) {
      // Drawable images start all zero, every level, also where no view draws (below a
      // multisampled top level); the others are filled by their transfers.
      std::vector<uint8_t> zero;
      std::vector<D3D11_SUBRESOURCE_DATA> data;
      const bool cleared = drawable && texel != nullptr;
      if (cleared) {
        const size_t pitch = static_cast<size_t>(desc.width) * texel->bytes_per_pixel;
        zero.assign(pitch * desc.height, 0);
        for (int k = 0; k < levels * faces; ++k) {
          const size_t row = std::max<size_t>(1, desc.width >> (k % levels)) * texel->bytes_per_pixel;
          data.push_back(D3D11_SUBRESOURCE_DATA{zero.data(), static_cast<UINT>(row), 0});
        }
      }
      if (D3D11Api_CreateTexture2DAsync(&desc, cleared ? data.data() : nullptr, &o->texture, async) != S_OK) {
        o->texture = nullptr;
        LogAddUtf16Text(u"テクスチャの作成に失敗しました\n");
        return -1;
      }
    }
    if (drawable && Graphics_D3D11_CreateTargetViews(image, o, async) != 0) return -1;
    if (Graphics_D3D11_CreatePieceDepth(image, o, count, quality, async) != 0) return -1;
    // What shaders read: the texture with all its levels, a cube map as a cube. A 2D draw of a
    // cube graph reads its first face, through a two-dimensional view of that face's levels.
    if (o->shader_view == nullptr) {
      const D3D11_SHADER_RESOURCE_VIEW_DESC whole{
          desc.format, cube ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_SRV_DIMENSION_TEXTURE2D, 0,
          static_cast<UINT>(levels), 0, static_cast<UINT>(faces)};
      if (D3D11Api_CreateShaderResourceViewAsync(o->texture, &whole, &o->shader_view, async) != S_OK) {
        o->shader_view = nullptr;
        LogFormatUtf16(u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                       format, piece.texture_width, piece.texture_height);
        return -1;
      }
      if (!cube) o->view = o->shader_view;
    }
    if (cube && o->view == nullptr) {
      const D3D11_SHADER_RESOURCE_VIEW_DESC face{desc.format, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, 0,
                                                 static_cast<UINT>(levels), 0, 1};
      if (D3D11Api_CreateShaderResourceViewAsync(o->texture, &face, &o->view, async) != S_OK) {
        o->view = nullptr;
        LogFormatUtf16(u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                       format, piece.texture_width, piece.texture_height);
        return -1;
      }
    }
    if (Graphics_D3D11_CreatePieceDepthView(o, async) != 0) return -1;
    if (drawable) Graphics_D3D11_ClearPieceTargets(o, async);
  }
  return 0;
}

int Graphics_D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView* view) {
  if (view == nullptr) return 0;
  // Every cached slot that still reads the view lets go of it, the pending draws that read it
  // drawn first; the draw texture too when it is the view.
  bool held = false;
  const D3D11StateCache& cache = GetD3D11StateCache();
  ID3D11ShaderResourceView* const none = nullptr;
  for (int i = 0; i < kD3D11ResourceSlots; ++i) {
    if (cache.ps_resources[i] != view) continue;
    if (!held) FlushPendingDrawing();
    held = true;
    Graphics_D3D11_StateCache_SetPSShaderResources(i, 1, &none);
  }
  if (GetD3D11BlendSettings().draw_view == view) Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
  D3D11Api_ReleaseShaderResourceView(view);
  return 0;
}

int Graphics_D3D11_ReleaseOrigImageTextures(GraphOrigImage* image) {
  if (image == nullptr) return 0;
  for (int i = 0; i < image->piece_count; ++i) {
    D3D11TextureObjects* o = Objects(&image->pieces[i]);
    if (o != nullptr) ReleaseObjects(o);
  }
  return 0;
}

// A block-compressed image goes in unchanged only into a texture of its own block format;
// every other one is decoded first (codes 2 and 4 always).
int Graphics_D3D11_SelectTextureFormat(const GraphOrigImage* image, int image_code, int alpha_code) {
  if (alpha_code >= 1 && alpha_code <= 7) return 1;
  if (image_code < 1 || image_code > 7) return 0;
  if (image == nullptr || image->format.on_device == 0 || image_code == 2 || image_code == 4) return 1;
  const int format = D3D11ImageTextureFormat(image);
  static const int kCodeFormat[8] = {0, DXGI_FORMAT_BC1_UNORM, 0, DXGI_FORMAT_BC2_UNORM, 0, DXGI_FORMAT_BC3_UNORM,
                                     DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM_SRGB};
  return format == kCodeFormat[image_code] ? 0 : 1;
}

int Graphics_D3D11_BltImageToTexture(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* graph,
                                     const BASEIMAGE* image, const BASEIMAGE* alpha, int blend_graph,
                                     int color_key_option, int image_coordinates, int async) {
  if (D3D11Api_IsDeviceCreated() == 0 || graph == nullptr || graph->image == nullptr || image == nullptr) return -1;
  GraphOrigImage* orig = graph->image;
  const int format = D3D11ImageTextureFormat(orig);
  // A six-face image fills the six faces of a cube map; any other image the one slice (or the
  // first face).
  const int faces = image->cube_map == 6 && orig->format.cube_map != 0 ? 6 : 1;
  if (D3D11IsBlockFormat(format)) {
    // Blocks go in unchanged, each piece whole: the transfer must cover every piece it reaches
    // from a block boundary of the image, anything else would be skipped, so it is refused
    // rather than reported as done. A picture wider or taller than the largest texture lies in
    // several pieces, each taking the picture's blocks under it.
    const bool block_source = image->color_format.format_code >= 1 && image->color_format.format_code <= 7;
    const int dx = dest_x + (image_coordinates != 0 ? 0 : graph->x);
    const int dy = dest_y + (image_coordinates != 0 ? 0 : graph->y);
    const int w = std::min(source_rect->right, image->width) - source_rect->left;
    const int h = std::min(source_rect->bottom, image->height) - source_rect->top;
    struct PieceSource {
      const D3D11TextureObjects* objects;
      const GraphTexturePiece* piece;
      int sx, sy;
    };
    std::vector<PieceSource> sources;
    bool whole = block_source && source_rect->left >= 0 && source_rect->top >= 0 && w > 0 && h > 0;
    for (int i = 0; whole && i < orig->piece_count; ++i) {
      const GraphTexturePiece& p = orig->pieces[i];
      const int left = std::max(p.x, dx), top = std::max(p.y, dy);
      const int right = std::min(p.x + p.used_width, dx + w), bottom = std::min(p.y + p.used_height, dy + h);
      if (right <= left || bottom <= top) continue;  // not reached
      const int sx = source_rect->left + (p.x - dx), sy = source_rect->top + (p.y - dy);
      const D3D11TextureObjects* o = Objects(&p);
      whole = left == p.x && top == p.y && right == p.x + p.used_width && bottom == p.y + p.used_height &&
              (sx & 3) == 0 && (sy & 3) == 0 && o != nullptr && o->texture != nullptr;
      sources.push_back(PieceSource{o, &p, sx, sy});
    }
    if (!whole || sources.empty()) {
      LogAddUtf16Text(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
      return -1;
    }
    FlushForTransfer(async);
    for (const PieceSource& source : sources)
      if (D3D11UploadBlockImage(source.objects->texture, format, orig->mip_count, source.piece->texture_width,
                                source.piece->texture_height, image, faces, async, source.sx, source.sy) != 0)
        return -1;
    return 0;
  }
  const int levels = std::max(1, static_cast<int>(orig->mip_count));
  // An image that holds the levels itself and covers the whole texture gives every level of
  // every face; otherwise each face's top level is sent and the levels below are its halvings.
  const D3D11TextureObjects* first = orig->piece_count == 1 ? Objects(&orig->pieces[0]) : nullptr;
  const bool own_levels = levels > 1 && image->mip_count >= levels && alpha == nullptr && first != nullptr &&
                          first->texture != nullptr && source_rect->left == 0 && source_rect->top == 0 &&
                          source_rect->right >= image->width && source_rect->bottom >= image->height &&
                          dest_x == 0 && dest_y == 0 && graph->x == 0 && graph->y == 0 &&
                          image->width == orig->pieces[0].texture_width &&
                          image->height == orig->pieces[0].texture_height;
  FlushForTransfer(async);
  if (own_levels) {
    for (int face = 0; face < faces; ++face)
      for (int k = 0; k < levels; ++k) {
        const BASEIMAGE level = FaceLevelView(*image, face, k);
        const IntRect rect{0, 0, level.width, level.height};
        GraphUpload upload;
        const int ready = PrepareGraphUpload(&rect, 0, 0, graph, &level, nullptr, blend_graph, color_key_option,
                                             image_coordinates, &upload);
        if (ready < 0) return -1;
        if (ready == 0) continue;
        const int written = D3D11UploadArgbLevels(first->texture, format, 1, level.width, level.height, 0, 0,
                                                  static_cast<const uint32_t*>(upload.pixels.pixels), upload.w,
                                                  upload.h, face * levels + k, async);
        ReleaseGraphUpload(&upload);
        if (written != 0) return -1;
      }
    return 0;
  }
  // A texture of one level takes pixels in its own layout (floats stay floats); levels are halved
  // from 32-bit pixels.
  const ColorFormat* texel = levels == 1 ? Graphics_D3D11_GetFormatColorData(format) : nullptr;
  for (int face = 0; face < faces; ++face) {
    const BASEIMAGE face_image = faces == 1 ? *image : FaceLevelView(*image, face, 0);
    GraphUpload upload;
    const int ready = PrepareGraphUpload(source_rect, dest_x, dest_y, graph, &face_image, alpha, blend_graph,
                                         color_key_option, image_coordinates, &upload, texel);
    if (ready <= 0) return ready;
    // Each piece the rectangle reaches, with its repeated edge column and row.
    const int result = ForEachGraphUploadPiece(
        upload, orig,
        [orig](int i) {
          const D3D11TextureObjects* o = Objects(&orig->pieces[i]);
          return o != nullptr && o->texture != nullptr;
        },
        [&](const GraphUploadPiece& piece) {
          const GraphTexturePiece& p = orig->pieces[piece.index];
          ID3D11Texture2D* texture = Objects(&p)->texture;
          // Pixels in the texture's layout go in as they are; 32-bit ones are converted into it,
          // the levels below made by halving.
          if (upload.pixels.color_format.channel_count != 0)
            return D3D11UploadTexelRect(texture, piece.x, piece.y, piece.view, face * levels, async);
          return D3D11UploadArgbLevels(texture, format, levels, p.texture_width, p.texture_height, piece.x,
                                       piece.y, static_cast<const uint32_t*>(piece.view.pixels), piece.width,
                                       piece.height, face * levels, async) != 0
                     ? -1
                     : 0;
        });
    ReleaseGraphUpload(&upload);
    if (result != 0) return result;
  }
  return 0;
}

int Graphics_D3D11_FillImage(GraphOrigImage* image, int red, int green, int blue, int alpha, int async) {
  if (D3D11Api_IsDeviceCreated() == 0 || image == nullptr) return -1;
  if (image->format.drawable == 0) return 2;
  FlushForTransfer(async);
  const float color[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
  for (int i = 0; i < image->piece_count; ++i) {
    const D3D11TextureObjects* o = Objects(&image->pieces[i]);
    if (o == nullptr || o->target_view == nullptr) continue;
    D3D11Api_ClearRenderTargetViewAsync(o->target_view, color, async);
    // The fill reaches the texture that is read at once.
    if (async == 0) D3D11ResolvePiece(o);
  }
  return 0;
}

// ---- Image draws ----

int Graphics_D3D11_DrawImage(int x, int y, float xf, float yf, GraphHandleData* graph, int transparent, int integer) {
  if (graph == nullptr) return -1;
  const int open = Open(graph, DrawFlags(graph, transparent, integer != 0));
  if (open <= 0) return open;
  PlaceTilesAt(graph, x, y, xf, yf, [&](int i, const DeviceQuad& q) {
    NextTile(graph, i);
    WriteQuad(q, graph, i);
  });
  return 0;
}

int Graphics_D3D11_DrawImageStretched(int x1, int y1, int x2, int y2, float xf1, float yf1, float xf2, float yf2,
                                      GraphHandleData* graph, int transparent, int integer) {
  if (graph == nullptr || x1 == x2 || y1 == y2) return -1;
  const bool exact = integer != 0 && GetDrawSettings().filter_mode != 1;
  const int open = Open(graph, DrawFlags(graph, transparent, exact));
  if (open <= 0) return open;
  PlaceTilesStretched(graph, x1, y1, x2, y2, xf1, yf1, xf2, yf2, [&](int i, const DeviceQuad& q) {
    NextTile(graph, i);
    WriteQuad(q, graph, i);
  });
  return 0;
}

int Graphics_D3D11_DrawImageRotated(int x, int y, float xf, float yf, double scale, double angle,
                                    GraphHandleData* graph, int transparent, int turn_x, int turn_y) {
  if (graph == nullptr || scale == 0.0) return -1;
  // Positions, scales and angles come from game data: what is not finite draws nothing.
  if (!std::isfinite(xf) || !std::isfinite(yf) || !std::isfinite(scale) || !std::isfinite(angle)) return -1;
  const int open = Open(graph, DrawFlags(graph, transparent, false));
  if (open <= 0) return open;
  const float s = static_cast<float>(scale), a = static_cast<float>(angle);
  float sine = 0.0f, cosine = 1.0f;
  if (a != 0.0f) SinCosFloat(a, &sine, &cosine);
  const int W = graph->width, H = graph->height;
  float cx = xf, cy = yf, half_w = graph->widthf / 2, half_h = graph->heightf / 2;
  bool shortcut = true, snap = false;
  if (GetDrawSettings().filter_mode == 0) {
    const float tx = static_cast<float>(x), ty = static_cast<float>(y);
    half_w = W * 0.5f;
    half_h = H * 0.5f;
    if (std::fabs(xf - tx) >= 0.00001f || std::fabs(yf - ty) >= 0.00001f) {
      cx = tx + 0.5f;
      cy = ty + 0.5f;
      snap = true;
      shortcut = false;
    } else if (s == 1.0f) {
      const bool odd_w = (W & 1) != 0, odd_h = (H & 1) != 0;
      if (odd_w && odd_h) {
        cx = tx - 0.5f;
        cy = ty - 0.5f;
      } else {
        cx = tx;
        cy = ty;
        if (!odd_w && !odd_h) {
          half_w = static_cast<float>(W / 2);
          half_h = static_cast<float>(H / 2);
        } else if (odd_w) {
          half_w -= 0.5f;
        } else {
          half_h -= 0.5f;
        }
        shortcut = false;
      }
    } else {
      cx = tx;
      cy = ty;
    }
  }
  // Quads that carry blend coordinates keep their corners where the turn puts them: no half
  // pixel is taken off their edges.
  if (GetD3D11VertexBatch().texture_mode == 2) snap = false;
  PlaceTurnedTiles(graph, cx, cy, half_w, half_h, turn_x == 1 ? -s : s, turn_y == 1 ? -s : s, sine, cosine,
                   shortcut, snap);
  return 0;
}

int Graphics_D3D11_DrawImageRotatedFast(float xf, float yf, float scale, float sine, float cosine,
                                        GraphHandleData* graph, int transparent, int turn_x, int turn_y) {
  if (graph == nullptr || scale == 0.0f) return -1;
  if (!std::isfinite(xf) || !std::isfinite(yf) || !std::isfinite(scale) || !std::isfinite(sine) ||
      !std::isfinite(cosine))
    return -1;
  const int open = Open(graph, DrawFlags(graph, transparent, false));
  if (open <= 0) return open;
  PlaceTurnedTiles(graph, xf, yf, graph->widthf / 2, graph->heightf / 2, turn_x == 1 ? -scale : scale,
                   turn_y == 1 ? -scale : scale, sine, cosine, true, false);
  return 0;
}

void Graphics_D3D11_DrawVertexGrid(const void* vertices, int columns, int rows) {
  if (D3D11Api_IsDeviceCreated() == 0 || columns < 2 || rows < 2 || vertices == nullptr) return;
  FlushPendingDrawing();
  for (const std::vector<uint16_t>& indices : GridStripIndices(columns, rows))
    Graphics_D3D11_DrawIndexedUserPrimitive(VERTEX2D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices,
                                            columns * rows, indices.data(), static_cast<int>(indices.size()),
                                            DXGI_FORMAT_R16_UINT, 1);
}

void Graphics_D3D11_DrawTileOnQuad(const float p[8], const GraphDrawTile* tile) {
  const D3D11TextureObjects* o = Objects(tile->piece);
  if (o == nullptr || o->view == nullptr) return;
  Graphics_D3D11_SetDrawTexture(o->texture, o->view);
  if (GetD3D11BlendSettings().dirty != 0 || GetD3D11BlendSettings().texture_changed != 0)
    Graphics_D3D11_ApplyBlendSettings();
  TileOnQuad placed;
  MapTileOntoQuad(p, *tile, &placed);
  const uint32_t color = GetD3D11VertexBatch().color;
  const float z = GetDrawSettings().depth_2d;
  if (placed.single) {
    Vertex2D* out = AppendQuad();
    if (out == nullptr) return;
    for (int i = 0; i < 6; ++i) out[i] = Vertex2D{placed.x[i], placed.y[i], z, 1.0f, color, placed.u[i], placed.v[i]};
    return;
  }
  Vertex2D grid[64];
  for (int i = 0; i < 64; ++i) grid[i] = Vertex2D{placed.gx[i], placed.gy[i], z, 1.0f, color, placed.gu[i], placed.gv[i]};
  Graphics_D3D11_DrawVertexGrid(grid, 8, 8);
}

int Graphics_D3D11_DrawImageQuadBatch(const float* quads, int quad_count, GraphHandleData* graph, int transparent) {
  if (graph == nullptr || graph->tile_count != 1 || quads == nullptr) return -1;
  const int open = Open(graph, DrawFlags(graph, transparent, false));
  if (open <= 0) return open;
  // 16 floats a quad: x, y, u, v of the top-left, top-right, bottom-left and bottom-right corners.
  for (int q = 0; q < quad_count; ++q, quads += 16) {
    const float x[4] = {quads[0], quads[4], quads[8], quads[12]}, y[4] = {quads[1], quads[5], quads[9], quads[13]};
    const float u[4] = {quads[2], quads[6], quads[10], quads[14]}, v[4] = {quads[3], quads[7], quads[11], quads[15]};
    // Under a blend graph fixed to the drawn graph every quad takes the same blend coordinates:
    // each corner those of the graph tile's corner of its place from the blend tile's corner of
    // the same place.
    const GraphDrawTile& t = GraphTiles(graph)[0];
    WriteCorners(x, y, u, v, graph, 0, t.vertex_x, t.vertex_y, true);
  }
  return 0;
}

int Graphics_D3D11_DrawImageQuad(const float corners[8], GraphHandleData* graph, int transparent) {
  if (graph == nullptr) return -1;
  for (int i = 0; i < 8; ++i)
    if (!std::isfinite(corners[i])) return -1;
  // With a blend graph the quad goes through the affine path on truncated corners.
  if (GetDrawSettings().pattern_graph > 0) {
    int c[8];
    for (int i = 0; i < 8; ++i) c[i] = static_cast<int>(std::clamp(corners[i], -1.0e9f, 1.0e9f));
    return Graphics_D3D11_DrawImageQuadAffine(c, graph, transparent);
  }
  const int open = Open(graph, DrawFlags(graph, transparent, false));
  if (open <= 0) return open;
  GraphDrawTile* tiles = GraphTiles(graph);
  if (graph->tile_count == 1) {
    Graphics_D3D11_DrawTileOnQuad(corners, &tiles[0]);
    return 0;
  }
  for (int i = 0; i < graph->tile_count; ++i) {
    float placed[8];
    MapTileIntoQuad(graph, corners, i, placed);
    Graphics_D3D11_DrawTileOnQuad(placed, &tiles[i]);
  }
  return 0;
}

// ---- Read-back ----

namespace d3d11_image_detail {

// The screen's texture: the sub back buffer (its multisampled copy resolved into it) when it
// exists, else the back buffer of the main window.
ID3D11Texture2D* ScreenTexture(ID3D11ShaderResourceView** view) {
  const D3D11ScreenResources& screen = GetD3D11ScreenResources();
  if (screen.sub_texture != nullptr) {
    if (screen.sub_multisample_texture != nullptr)
      D3D11Api_ResolveSubresource(screen.sub_texture, 0, screen.sub_multisample_texture, 0,
                                  DXGI_FORMAT_R8G8B8A8_UNORM);
    if (view != nullptr) *view = screen.sub_srv;
    return screen.sub_texture;
  }
  if (view != nullptr) *view = nullptr;
  return GetD3D11OutputWindows().records[0].back_buffer;
}

// The first texture of a graph's image (and its view), with what was drawn in its multisample
// texture resolved into it.
ID3D11Texture2D* GraphTexture(const GraphHandleData* graph, ID3D11ShaderResourceView** view) {
  if (graph == nullptr || graph->image == nullptr || graph->image->piece_count < 1) return nullptr;
  const D3D11TextureObjects* o = Objects(&graph->image->pieces[0]);
  if (o == nullptr) return nullptr;
  D3D11ResolvePiece(o);
  if (view != nullptr) *view = o->view;
  return o->texture;
}

// Copies the texture into a staging texture, maps it and describes the rectangle (null: the
// whole texture) of level `mip` of slice `surface` in the mapped memory. Without a texture, or
// while a read-back is mapped, it fails at once; its callers write the lock's failure line.
int MapForRead(ID3D11Texture2D* source, const IntRect* rect, BASEIMAGE* out, int mip = 0, int surface = 0) {
  if (source == nullptr || g_lock_staging != nullptr) return -1;
  D3D11_TEXTURE2D_DESC desc{};
  source->GetDesc(&desc);
  if (mip < 0 || mip >= static_cast<int>(std::max<UINT>(1, desc.mip_levels))) return -1;
  if (surface < 0 || surface >= static_cast<int>(std::max<UINT>(1, desc.array_size))) return -1;
  if (desc.array_size > 1 || desc.sample_desc.count > 1) {
    // A face of a cube, or a multisampled texture (the screen's back buffer when drawing goes
    // to it with several samples), goes first into a plain texture of its level's size, one
    // level, one slice and one sample, which is then read as any other.
    D3D11_TEXTURE2D_DESC plain_desc = desc;
    plain_desc.width = std::max<UINT>(1, desc.width >> mip);
    plain_desc.height = std::max<UINT>(1, desc.height >> mip);
    plain_desc.mip_levels = 1;
    plain_desc.array_size = 1;
    plain_desc.sample_desc.count = 1;
    plain_desc.sample_desc.quality = 0;
    plain_desc.usage = D3D11_USAGE_DEFAULT;
    plain_desc.bind_flags = D3D11_BIND_SHADER_RESOURCE;
    plain_desc.cpu_access_flags = 0;
    plain_desc.misc_flags = 0;
    ID3D11Texture2D* plain = nullptr;
    if (D3D11Api_CreateTexture2D(&plain_desc, nullptr, &plain) != S_OK) {
      LogAddUtf16Text(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
      return -1;
    }
    D3D11Api_ResolveSubresource(plain, 0, source, static_cast<uint32_t>(surface) * desc.mip_levels +
                                                      static_cast<uint32_t>(mip),
                                desc.format);
    const int result = MapForRead(plain, rect, out, 0, 0);
    D3D11Api_ReleaseTexture2D(plain);
    return result;
  }
  // The level's size: halved once per level, at least one pixel.
  const IntRect whole{0, 0, std::max(1, static_cast<int>(desc.width) >> mip),
                      std::max(1, static_cast<int>(desc.height) >> mip)};
  const IntRect r = rect != nullptr ? *rect : whole;
  if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom || r.left >= r.right ||
      r.top >= r.bottom)
    return -1;
  const ColorFormat* format = Graphics_D3D11_GetFormatColorData(desc.format);
  if (format == nullptr) return -1;
  // Every level is copied and the one asked for is mapped.
  D3D11_TEXTURE2D_DESC staging_desc = desc;
  staging_desc.mip_levels = std::max<UINT>(1, desc.mip_levels);
  staging_desc.array_size = 1;
  staging_desc.sample_desc.count = 1;
  staging_desc.sample_desc.quality = 0;
  staging_desc.usage = D3D11_USAGE_STAGING;
  staging_desc.bind_flags = 0;
  staging_desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
  staging_desc.misc_flags = 0;
  if (D3D11Api_CreateTexture2D(&staging_desc, nullptr, &g_lock_staging) != S_OK) {
    LogAddUtf16Text(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
    g_lock_staging = nullptr;
    return -1;
  }
  D3D11Api_CopyResource(g_lock_staging, source);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Api_Map(g_lock_staging, static_cast<uint32_t>(mip), D3D11_MAP_READ, 0, &mapped) != S_OK) {
    LogAddUtf16Text(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
    D3D11Api_ReleaseTexture2D(g_lock_staging);
    g_lock_staging = nullptr;
    return -1;
  }
  *out = BASEIMAGE{};
  out->color_format = *format;
  out->width = r.right - r.left;
  out->height = r.bottom - r.top;
  out->pitch = static_cast<int32_t>(mapped.row_pitch);
  out->pixels = static_cast<uint8_t*>(mapped.data) + static_cast<size_t>(mapped.row_pitch) * r.top +
                static_cast<size_t>(format->bytes_per_pixel) * r.left;
  return 0;
}

}  // namespace d3d11_image_detail

int Graphics_D3D11_LockDrawTarget(const IntRect* rect, BASEIMAGE* out) {
  if (D3D11Api_IsDeviceCreated() == 0 || out == nullptr) return -1;
  FlushPendingDrawing();
  const DrawSettings& s = GetDrawSettings();
  const int target = s.draw_target;
  const bool graph = target > 0 && HandleTypeOf(target) == HandleType::Graph;
  // A graph target is read at the surface (cube face) and mip level drawing goes to.
  ID3D11Texture2D* source = graph ? GraphTexture(GetGraphData(target), nullptr) : ScreenTexture(nullptr);
  if (MapForRead(source, rect, out, graph ? s.target_mip : 0, graph ? s.target_surface : 0) != 0) {
    LogAddUtf16Text(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D11_LockBackScreen(const IntRect* rect, BASEIMAGE* out) {
  if (D3D11Api_IsDeviceCreated() == 0 || rect == nullptr || out == nullptr) return -1;
  FlushPendingDrawing();
  // The screen whatever the draw target is: the sub back buffer with its samples resolved, or
  // the main window's back buffer; the rectangle is checked against its size there.
  if (MapForRead(ScreenTexture(nullptr), rect, out) != 0) {
    LogAddUtf16Text(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D11_LockGraph(GraphHandleData* graph, const IntRect* rect, BASEIMAGE* out) {
  if (D3D11Api_IsDeviceCreated() == 0 || graph == nullptr || rect == nullptr || out == nullptr) return -1;
  // The graph's rectangle in its image, which must lie in one texture piece (a graph over
  // several pieces is read one draw tile at a time); it is read in that piece's texture.
  if (graph->image == nullptr) return -1;
  const IntRect r{rect->left + graph->x, rect->top + graph->y, rect->right + graph->x, rect->bottom + graph->y};
  const GraphTexturePiece* piece = nullptr;
  for (int i = 0; i < graph->image->piece_count && piece == nullptr; ++i) {
    const GraphTexturePiece& p = graph->image->pieces[i];
    if (r.left >= p.x && r.top >= p.y && r.right <= p.x + p.used_width && r.bottom <= p.y + p.used_height)
      piece = &p;
  }
  const D3D11TextureObjects* objects = piece != nullptr ? Objects(piece) : nullptr;
  if (objects == nullptr) return -1;
  const IntRect in_piece{r.left - piece->x, r.top - piece->y, r.right - piece->x, r.bottom - piece->y};
  FlushPendingDrawing();
  D3D11ResolvePiece(objects);
  if (MapForRead(objects->texture, &in_piece, out) != 0) {
    LogAddUtf16Text(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D11_LockGraphLevel(GraphHandleData* graph, int mip, const IntRect* rect, BASEIMAGE* out) {
  return Graphics_D3D11_LockGraphSurface(graph, 0, mip, rect, out);
}

int Graphics_D3D11_LockGraphSurface(GraphHandleData* graph, int surface, int mip, const IntRect* rect,
                                    BASEIMAGE* out) {
  if (D3D11Api_IsDeviceCreated() == 0 || graph == nullptr || out == nullptr) return -1;
  ID3D11Texture2D* texture = GraphTexture(graph, nullptr);
  if (texture == nullptr) return -1;
  FlushPendingDrawing();
  if (MapForRead(texture, rect, out, mip, surface) != 0) {
    LogAddUtf16Text(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D11_BltImageToImage(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* source,
                                   int source_surface, int source_mip, GraphHandleData* dest) {
  if (D3D11Api_IsDeviceCreated() == 0 || source_rect == nullptr || dest == nullptr || dest->image == nullptr) return -1;
  FlushPendingDrawing();
  const int w = source_rect->right - source_rect->left, h = source_rect->bottom - source_rect->top;
  ID3D11ShaderResourceView* source_view = nullptr;
  ID3D11Texture2D* texture = source != nullptr ? GraphTexture(source, &source_view) : ScreenTexture(&source_view);
  const D3D11TextureObjects* d = dest->image->piece_count > 0 ? Objects(&dest->image->pieces[0]) : nullptr;
  if (texture == nullptr || d == nullptr) return 0;
  // Another face or level of a graph than its first is read back through memory.
  const bool first_surface = source == nullptr || (source_surface == 0 && source_mip == 0);
  if (first_surface && dest->image->format.drawable != 0 && source_view != nullptr && d->target_view != nullptr) {
    const IntRect at{source_rect->left + (source != nullptr ? source->x : 0),
                     source_rect->top + (source != nullptr ? source->y : 0), 0, 0};
    const D3D11CopyRect from{at.left, at.top, at.left + w, at.top + h};
    const D3D11CopyRect to{dest_x + dest->x, dest_y + dest->y, dest_x + dest->x + w, dest_y + dest->y + h};
    Graphics_D3D11_StretchRect(texture, source_view, &from, d->texture, d->target_view, &to, 0, 0);
    D3D11ResolvePiece(d);
    return 0;
  }
  // Otherwise through memory: the rectangle read back and sent as an image.
  BASEIMAGE view{};
  const IntRect in_image{source_rect->left + (source != nullptr ? source->x : 0),
                         source_rect->top + (source != nullptr ? source->y : 0),
                         source_rect->right + (source != nullptr ? source->x : 0),
                         source_rect->bottom + (source != nullptr ? source->y : 0)};
  const int read = source == nullptr ? MapForRead(texture, source_rect, &view)
                   : first_surface   ? Graphics_D3D11_LockGraph(source, source_rect, &view)
                                     : Graphics_D3D11_LockGraphSurface(source, source_surface, source_mip, &in_image, &view);
  if (read != 0) {
    // The graph locks write the lock's failure line themselves; the screen's read says it here.
    if (source == nullptr) LogAddUtf16Text(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  const IntRect whole{0, 0, w, h};
  const int result = Graphics_D3D11_BltImageToTexture(&whole, dest_x, dest_y, dest, &view, nullptr, 0, 0, 0, 0);
  Graphics_D3D11_UnlockDrawTarget();
  return result;
}

int Graphics_D3D11_GetPixel(int x, int y) {
  const IntRect one{x, y, x + 1, y + 1};
  BASEIMAGE view{};
  if (LockDrawTargetImage(&one, &view) != 0) return -1;
  const ColorFormat& f = view.color_format;
  uint32_t argb = 0;
  if (f.float_flag != 0 && f.channel_count >= 1 && view.pixels != nullptr) {
    // Float channels: half or single floats; missing ones count as 1.0; each clamped to 0..1 and
    // scaled to 255.
    float channel[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const auto* p = static_cast<const uint8_t*>(view.pixels);
    for (int i = 0; i < f.channel_count && i < 4; ++i) {
      if (f.bits_per_channel == 16) {
        uint16_t h;
        std::memcpy(&h, p + i * 2, 2);
        channel[i] = HalfFloatToFloat(h);
      } else {
        std::memcpy(&channel[i], p + i * 4, 4);
      }
    }
    const auto level = [](float v) -> uint32_t {
      return v <= 0.0f || v != v ? 0u : v >= 1.0f ? 255u : static_cast<uint32_t>(v * 255.0f);
    };
    argb = level(channel[0]) << 16 | level(channel[1]) << 8 | level(channel[2]);
  } else if (view.pixels != nullptr && (f.bytes_per_pixel == 2 || f.bytes_per_pixel == 4)) {
    // One 16- or 32-bit pixel, its channels widened to 8 bits by the format; other sizes read
    // as black.
    uint32_t value = 0;
    if (f.bytes_per_pixel == 2) {
      uint16_t half;
      std::memcpy(&half, view.pixels, 2);
      value = half;
    } else {
      std::memcpy(&value, view.pixels, 4);
    }
    int red = 0, green = 0, blue = 0;
    UnpackColorInFormat(&f, value, &red, &green, &blue, nullptr);
    argb = static_cast<uint32_t>(red & 0xFF) << 16 | static_cast<uint32_t>(green & 0xFF) << 8 |
           static_cast<uint32_t>(blue & 0xFF);
  }
  UnlockDrawTargetImage();
  return static_cast<int>(0xFF000000u | (argb & 0xFFFFFFu));
}

int Graphics_D3D11_UnlockDrawTarget() {
  if (g_lock_staging == nullptr) return 0;
  D3D11Api_UnmapAsync(g_lock_staging, 0, 0);
  D3D11Api_ReleaseTexture2D(g_lock_staging);
  g_lock_staging = nullptr;
  return 0;
}

}  // namespace ZiDiv
