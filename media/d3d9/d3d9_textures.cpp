#include "media/d3d9/d3d9_textures.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/core/neighbour_hooks.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_pools.h"
#include "media/graphics/device_objects.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/texture_upload.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/max_brightness.h"
#include "media/graphics/graphics_state.h"
#include "media/image/base_image.h"
#include "media/image/base_image_ops.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_textures_detail {

D3D9TextureObjects* Objects(const GraphTexturePiece* piece) {
  return static_cast<D3D9TextureObjects*>(piece->objects);
}

void ReleaseObjects(D3D9TextureObjects* o) {
  Graphics_D3D9_ForgetTexture(o->texture);
  D3D9ForgetTargetObjects(o);
  for (IDirect3DSurface9*& s : o->surfaces) D3D9ReleaseAndClear(s);
  D3D9ReleaseAndClear(o->multisample_surface);
  D3D9ReleaseAndClear(o->depth_surface);
  D3D9ReleaseAndClear(o->texture);
  D3D9ReleaseAndClear(o->cube_texture);
  D3D9ReleaseAndClear(o->face_texture);
}

// The colour layouts of the device formats, made on first use (a slot per format number that
// has one).
constexpr int kColorDataSlots = 117;
ColorFormat g_color_data[kColorDataSlots];
bool g_color_data_has[kColorDataSlots];
bool g_color_data_made = false;

// Takes a pooled transfer object through `take`, waiting while none comes: the message pump
// runs once and the thread sleeps 1 ms between tries. -1 when the pump reports a quit, and -1
// (said in the log) when none came in kD3D9PoolWaitTries tries, a few hundred milliseconds: an
// object that cannot be made (no memory) never comes, and the upload fails rather than hang.
template <class Take>
int TakePooled(const Take& take) {
  for (int tries = 0; tries < kD3D9PoolWaitTries; ++tries) {
    const int index = take();
    if (index >= 0) return index;
    if (NeighbourPumpMessagesBody() != 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  LogAddUtf16Text(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
  return -1;
}

int TakePoolSurface(int width, int height, D3DFORMAT format) {
  return TakePooled([&] { return Graphics_D3D9_GetPoolSurface(width, height, format, 0); });
}

// A view of locked memory in a device format.
BASEIMAGE LockedView(const ColorFormat& format, const D3DLOCKED_RECT& locked, int width, int height) {
  BASEIMAGE view{};
  view.color_format = format;
  view.width = width;
  view.height = height;
  view.pitch = locked.pitch;
  view.pixels = locked.bits;
  return view;
}

// Writes the 32-bit rectangle (w x h) into a level surface of a texture at (x, y): through a
// pooled system-memory surface and UpdateSurface, or in place for a lockable (managed) texture.
int WritePiece(IDirect3DSurface9* target, D3DFORMAT format, bool in_place, int x, int y, BASEIMAGE* argb) {
  const ColorFormat* layout = Graphics_D3D9_GetFormatColorData(format);
  if (layout == nullptr || target == nullptr) return -1;
  const int w = argb->width, h = argb->height;
  if (in_place) {
    const RECT r{x, y, x + w, y + h};
    D3DLOCKED_RECT locked{};
    if (D3D9Api_SurfaceLockRect(target, &locked, &r, 0) != S_OK) {
      LogAddUtf16Text(u"テクスチャのロックに失敗しました\n");
      return -1;
    }
    BASEIMAGE view = LockedView(*layout, locked, w, h);
    const int result = BltBaseImageRect(0, 0, w, h, 0, 0, argb, &view);
    D3D9Api_SurfaceUnlockRect(target);
    return result;
  }
  const int index = TakePoolSurface(w, h, format);
  if (index < 0) return -1;
  IDirect3DSurface9* staging = GetD3D9TransferPools().surfaces[index].surface;
  D3DLOCKED_RECT locked{};
  if (D3D9Api_SurfaceLockRect(staging, &locked, nullptr, D3DLOCK_DISCARD) != S_OK) {
    LogAddUtf16Text(u"テクスチャのロックに失敗しました\n");
    Graphics_D3D9_ReturnPoolSurface(index, 0);
    return -1;
  }
  BASEIMAGE view = LockedView(*layout, locked, w, h);
  int result = BltBaseImageRect(0, 0, w, h, 0, 0, argb, &view);
  D3D9Api_SurfaceUnlockRect(staging);
  const RECT whole{0, 0, w, h};
  const POINT at{x, y};
  if (result == 0 && D3D9Api_UpdateSurfaceAsync(staging, &whole, target, &at, 0) != S_OK) result = -1;
  Graphics_D3D9_ReturnPoolSurface(index, 0);
  return result;
}

// The surfaces a drawable piece is drawn into besides its texture: a render target of several
// samples a pixel when the image asks for them and the device offers a count for its format,
// and a depth surface of its own when the image asks for one or its samples differ from the
// screen's (whose depth surface then cannot serve it). A depth surface is made afresh.
int CreateTargetSurfaces(const GraphOrigImage* image, const GraphTexturePiece& piece, D3D9TextureObjects* o,
                         D3DFORMAT format) {
  const GraphicsSystemState& g = GetGraphicsSystemState();
  const auto w = static_cast<uint32_t>(piece.texture_width), h = static_cast<uint32_t>(piece.texture_height);
  int count = image->format.multisample_count, quality = image->format.multisample_quality;
  if (count != 0) D3D9Api_CheckMultiSampleParamAsync(format, &count, &quality, 0, 0);
  if (count == 0) quality = 0;
  if (count != 0 && o->multisample_surface == nullptr &&
      D3D9Api_CreateRenderTarget(w, h, format, static_cast<uint32_t>(count), static_cast<uint32_t>(quality), 0,
                                 &o->multisample_surface, nullptr) != S_OK) {
    o->multisample_surface = nullptr;
    LogAddUtf16Text(u"書き込み専用サーフェスの作成に失敗しました\n");
    return -1;
  }
  const bool screen_sampled = g.screen_multisample_count != 0;
  D3D9ReleaseAndClear(o->depth_surface);
  if (image->depth_buffer == 0 && (count != 0) == screen_sampled) return 0;
  const int depth_index = image->depth_format >= 0 && image->depth_format <= 2 ? image->depth_format : 0;
  if (D3D9Api_CreateDepthStencilSurface(w, h, GetD3D9BackendState().format_table[51 + depth_index],
                                        static_cast<uint32_t>(count), static_cast<uint32_t>(quality), 0,
                                        &o->depth_surface, nullptr) != S_OK) {
    o->depth_surface = nullptr;
    LogAddUtf16Text(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
    return -1;
  }
  return 0;
}

// The textures of a cube-map image: a cube texture a piece (its edge the piece's texture width)
// and the level-0 surfaces of its six faces; a drawable one's faces start cleared to 0.
int CreateCubeTextures(GraphOrigImage* image, D3DFORMAT format, bool drawable, bool managed, uint32_t levels) {
  for (int i = 0; i < image->piece_count; ++i) {
    GraphTexturePiece& piece = image->pieces[i];
    D3D9TextureObjects* o = Objects(&piece);
    if (o == nullptr) return -1;
    const auto create = [&](uint32_t level_count) {
      return D3D9Api_CreateCubeTextureAsync(static_cast<uint32_t>(piece.texture_width), level_count,
                                            drawable ? D3DUSAGE_RENDERTARGET : 0, format,
                                            managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, &o->cube_texture, nullptr,
                                            0) == S_OK;
    };
    if (o->cube_texture == nullptr && !create(levels)) {
      o->cube_texture = nullptr;
      // As for plain textures: one level rather than no graph, and the image keeps one level.
      if (levels <= 1 || i != 0 || !create(1)) {
        o->cube_texture = nullptr;
        LogAddUtf16Text(u"キューブマップテクスチャの作成に失敗しました\n");
        return -1;
      }
      levels = 1;
      image->mip_count = 1;
    }
    for (uint32_t face = 0; face < 6; ++face) {
      if (o->surfaces[face] != nullptr) continue;
      if (D3D9Api_GetCubeMapSurfaceAsync(o->cube_texture, face, 0, &o->surfaces[face], 0) != S_OK) {
        o->surfaces[face] = nullptr;
        LogAddUtf16Text(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
      }
    }
    if (drawable)
      for (IDirect3DSurface9* face : o->surfaces) D3D9Api_ColorFill(face, nullptr, 0);
  }
  return 0;
}

// One face's level of a six-face image: the faces lie one after another, each with its whole
// mip chain (level 0 at the image's pitch, smaller levels packed). False for block data, a
// level the image does not carry, or a layout whose faces would reach past the data the
// image's size promises (a chain of packed levels needs packed rows at level 0 too).
bool CubeFaceLevelView(const BASEIMAGE& image, int face, int level, BASEIMAGE* view) {
  const int bpp = image.color_format.bytes_per_pixel;
  const int levels = image.mip_count > 1 ? image.mip_count : 1;
  if (image.pitch <= 0 || image.pixels == nullptr || bpp <= 0 || face < 0 || face > 5 || level < 0 ||
      level >= levels || image.width <= 0 || image.height <= 0)
    return false;
  if (levels > 1 && static_cast<int64_t>(image.pitch) != static_cast<int64_t>(bpp) * image.width) return false;
  const auto level_bytes = [&](int k) {
    if (k == 0) return static_cast<size_t>(image.pitch) * static_cast<size_t>(image.height);
    return static_cast<size_t>(bpp) * static_cast<size_t>(std::max(1, image.width >> k)) *
           static_cast<size_t>(std::max(1, image.height >> k));
  };
  size_t chain = 0, before = 0;
  for (int k = 0; k < levels; ++k) {
    if (k < level) before += level_bytes(k);
    chain += level_bytes(k);
  }
  BASEIMAGE one_face = image;
  one_face.cube_map = 0;
  const int64_t promised = GetBaseImageDataSize(&one_face);
  if (promised < 0 || chain > static_cast<uint64_t>(promised)) return false;
  *view = image;
  view->pixels = static_cast<uint8_t*>(image.pixels) + chain * static_cast<size_t>(face) + before;
  view->width = std::max(1, image.width >> level);
  view->height = std::max(1, image.height >> level);
  view->pitch = level == 0 ? image.pitch : bpp * view->width;
  view->mip_count = 0;
  view->cube_map = 0;
  return true;
}

// Writes a 32-bit rectangle into level `level` of face `face` of a cube texture.
int WriteCubeFaceLevel(IDirect3DCubeTexture9* cube, int face, int level, D3DFORMAT format, bool in_place, int x, int y,
                       BASEIMAGE* argb) {
  IDirect3DSurface9* surface = nullptr;
  if (D3D9Api_GetCubeMapSurfaceAsync(cube, static_cast<uint32_t>(face), static_cast<uint32_t>(level), &surface, 0) !=
          S_OK ||
      surface == nullptr) {
    LogAddUtf16Text(u"キューブマップミップマップテクスチャのロックに失敗しました\n");
    return -1;
  }
  const int result = WritePiece(surface, format, in_place, x, y, argb);
  D3DApi_Release9(surface);
  return result;
}

// Takes a pooled system-memory cube texture, waiting as above.
int TakePoolCubeTexture(int edge, int levels, D3DFORMAT format) {
  return TakePooled([&] { return Graphics_D3D9_GetPoolTexture(1, edge, edge, levels, format, 0); });
}

// The upload of a six-face image into a cube graph, face by face. Every level is written: from
// the image's own levels when it carries the texture's whole chain and the upload covers the
// whole texture, else each made by halving the one above. An upload that covers the whole
// texture of a default-pool image goes through one pooled system-memory cube texture and one
// texture copy; a managed image is written in place; the rest through pooled surfaces.
int UploadCubeImage(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* graph, const BASEIMAGE* image,
                    const BASEIMAGE* alpha, int blend_graph, int color_key_option, int image_coordinates,
                    D3DFORMAT format) {
  GraphOrigImage* orig = graph->image;
  if (image->cube_map != 6 || orig->piece_count < 1) return -1;
  const GraphTexturePiece& piece = orig->pieces[0];
  D3D9TextureObjects* o = Objects(&piece);
  if (o == nullptr || o->cube_texture == nullptr) return -1;
  const int levels = std::max(1, static_cast<int>(orig->mip_count));
  const bool drawable = orig->format.drawable != 0;
  const bool managed = orig->format.managed != 0 && !drawable && D3D9Api_IsDirect3D9Ex() == 0;
  int pool_index = -1;
  IDirect3DCubeTexture9* target = o->cube_texture;
  int result = 0;
  for (int face = 0; face < 6 && result == 0; ++face) {
    BASEIMAGE face_image{}, face_alpha{};
    if (!CubeFaceLevelView(*image, face, 0, &face_image)) {
      result = -1;
      break;
    }
    const BASEIMAGE* face_alpha_ptr = alpha;
    if (alpha != nullptr && alpha->cube_map == 6) {
      if (!CubeFaceLevelView(*alpha, face, 0, &face_alpha)) {
        result = -1;
        break;
      }
      face_alpha_ptr = &face_alpha;
    }
    GraphUpload upload;
    const int ready = PrepareGraphUpload(source_rect, dest_x, dest_y, graph, &face_image, face_alpha_ptr, blend_graph,
                                         color_key_option, image_coordinates, &upload);
    if (ready <= 0) {
      result = ready;
      break;
    }
    const bool whole = upload.dx == piece.x && upload.dy == piece.y && upload.w == piece.texture_width &&
                       upload.h == piece.texture_height;
    if (face == 0 && whole && !drawable && !managed) {
      pool_index = TakePoolCubeTexture(piece.texture_width, levels, format);
      if (pool_index < 0) {
        ReleaseGraphUpload(&upload);
        return -1;
      }
      target = GetD3D9TransferPools().textures[pool_index].cube_texture;
    }
    const bool in_place = managed || pool_index >= 0;
    const int x = upload.dx - piece.x, y = upload.dy - piece.y;
    if (levels <= 1) {
      result = WriteCubeFaceLevel(target, face, 0, format, in_place, x, y, &upload.argb);
    } else if (whole && image->mip_count >= levels) {
      // The image's own levels, each settled as level 0 was.
      result = WriteCubeFaceLevel(target, face, 0, format, in_place, 0, 0, &upload.argb);
      for (int level = 1; level < levels && result == 0; ++level) {
        BASEIMAGE level_image{}, level_alpha{};
        const BASEIMAGE* level_alpha_ptr = nullptr;
        if (!CubeFaceLevelView(*image, face, level, &level_image)) {
          result = -1;
          break;
        }
        if (face_alpha_ptr == &face_alpha && CubeFaceLevelView(*alpha, face, level, &level_alpha))
          level_alpha_ptr = &level_alpha;
        const IntRect level_rect{0, 0, level_image.width, level_image.height};
        GraphUpload level_upload;
        const int level_ready = PrepareGraphUpload(&level_rect, 0, 0, graph, &level_image, level_alpha_ptr,
                                                   blend_graph, color_key_option, 1, &level_upload);
        if (level_ready <= 0) {
          result = level_ready < 0 ? -1 : 0;
          break;
        }
        result = WriteCubeFaceLevel(target, face, level, format, in_place, 0, 0, &level_upload.argb);
        ReleaseGraphUpload(&level_upload);
      }
    } else {
      result = ForEachArgbLevel(static_cast<const uint32_t*>(upload.argb.pixels), upload.w, upload.h, x, y,
                                piece.texture_width, piece.texture_height, levels, [&](const ArgbLevel& l) {
                                  BASEIMAGE view = upload.argb;
                                  view.width = l.width;
                                  view.height = l.height;
                                  view.pitch = l.pitch * 4;
                                  view.pixels = const_cast<uint32_t*>(l.pixels);
                                  return WriteCubeFaceLevel(target, face, l.level, format, in_place, l.left, l.top,
                                                            &view);
                                });
    }
    ReleaseGraphUpload(&upload);
  }
  if (pool_index >= 0) {
    if (result == 0 && D3D9Api_UpdateTextureAsync(target, o->cube_texture, 0) != S_OK) result = -1;
    Graphics_D3D9_ReturnPoolTexture(pool_index, 0);
  }
  return result;
}
// Every level of a plain image's one texture piece from the image's own levels: level 0 as the
// upload made it, each further one made ready alike from the image's level of that size.
int UploadImageLevels(GraphHandleData* graph, const BASEIMAGE* image, const BASEIMAGE* alpha, int blend_graph,
                      int color_key_option, const GraphUpload& upload, int levels, D3DFORMAT format, bool in_place) {
  D3D9TextureObjects* o = Objects(&graph->image->pieces[0]);
  if (o == nullptr || o->texture == nullptr) return -1;
  BASEIMAGE top = upload.argb;
  int result = WritePiece(o->surfaces[0], format, in_place, 0, 0, &top);
  for (int level = 1; level < levels && result == 0; ++level) {
    BASEIMAGE level_image{}, level_alpha{};
    if (!CubeFaceLevelView(*image, 0, level, &level_image)) return -1;
    const BASEIMAGE* level_alpha_ptr =
        alpha != nullptr && CubeFaceLevelView(*alpha, 0, level, &level_alpha) ? &level_alpha : nullptr;
    const IntRect level_rect{0, 0, level_image.width, level_image.height};
    GraphUpload level_upload;
    const int ready = PrepareGraphUpload(&level_rect, 0, 0, graph, &level_image, level_alpha_ptr, blend_graph,
                                         color_key_option, 1, &level_upload);
    if (ready <= 0) return ready < 0 ? -1 : 0;
    IDirect3DSurface9* surface = nullptr;
    if (D3D9Api_GetSurfaceLevel(o->texture, static_cast<uint32_t>(level), &surface) != S_OK || surface == nullptr) {
      LogAddUtf16Text(u"ミップマップテクスチャのロックに失敗しました\n");
      ReleaseGraphUpload(&level_upload);
      return -1;
    }
    result = WritePiece(surface, format, in_place, 0, 0, &level_upload.argb);
    D3DApi_Release9(surface);
    ReleaseGraphUpload(&level_upload);
  }
  return result;
}

}  // namespace d3d9_textures_detail

using namespace d3d9_textures_detail;

D3DFORMAT D3D9ExplicitTextureFormat(int index) {
  static constexpr D3DFORMAT kExplicit[23] = {0,  20, 21, 22, 23, 24, 25, 26, 27, 29,  30,  31,
                                              34, 32, 33, 35, 36, 111, 112, 113, 114, 115, 116};
  if (index < 1 || index > 22) return D3DFMT_UNKNOWN;
  return kExplicit[index];
}

D3DFORMAT D3D9ImageTextureFormat(const GraphOrigImage* image) {
  if (image == nullptr || image->texture_format < 0 || image->texture_format >= kD3D9FormatCount)
    return D3DFMT_UNKNOWN;
  return GetD3D9BackendState().format_table[image->texture_format];
}

bool D3D9IsDxtFormat(D3DFORMAT f) {
  return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

const ColorFormat* Graphics_D3D9_GetFormatColorData(D3DFORMAT format) {
  if (!g_color_data_made) {
    for (int i = 0; i < kColorDataSlots; ++i)
      g_color_data_has[i] = InitColorFormatFromFormatNumber(&g_color_data[i], static_cast<uint32_t>(i)) == 0;
    g_color_data_made = true;
  }
  return format < kColorDataSlots && g_color_data_has[format] ? &g_color_data[format] : nullptr;
}

int Graphics_D3D9_CreateImageTextures(GraphOrigImage* image) {
  if (D3D9Api_IsDeviceCreated() == 0 || image == nullptr) return -1;
  if (image->format.on_device == 0) return 0;
  const D3DFORMAT format = D3D9ImageTextureFormat(image);
  if (format == D3DFMT_UNKNOWN) {
    LogAddUtf16Text(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const bool drawable = image->format.drawable != 0;
  // 9Ex has no managed pool; drawable textures are always in the default pool.
  const bool managed = image->format.managed != 0 && !drawable && D3D9Api_IsDirect3D9Ex() == 0;
  uint32_t levels = static_cast<uint32_t>(std::max(1, static_cast<int>(image->mip_count)));
  if (image->format.cube_map != 0) return CreateCubeTextures(image, format, drawable, managed, levels);
  for (int i = 0; i < image->piece_count; ++i) {
    GraphTexturePiece& piece = image->pieces[i];
    D3D9TextureObjects* o = Objects(&piece);
    if (o == nullptr) return -1;
    if (drawable && CreateTargetSurfaces(image, piece, o, format) != 0) return -1;
    const auto create = [&](uint32_t level_count) {
      return D3D9Api_CreateTexture(static_cast<uint32_t>(piece.texture_width),
                                   static_cast<uint32_t>(piece.texture_height), level_count,
                                   drawable ? D3DUSAGE_RENDERTARGET : 0, format,
                                   managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, &o->texture, nullptr) == S_OK;
    };
    if (o->texture == nullptr && !create(levels)) {
      o->texture = nullptr;
      // A device that makes no mip levels gets a texture of one level, drawn without them,
      // rather than no graph at all; the image keeps one level from then on.
      if (levels <= 1 || i != 0 || !create(1)) {
        o->texture = nullptr;
        LogAddUtf16Text(u"テクスチャの作成に失敗しました\n");
        return -1;
      }
      levels = 1;
      image->mip_count = 1;
    }
    if (o->surfaces[0] == nullptr && D3D9Api_GetSurfaceLevel(o->texture, 0, &o->surfaces[0]) != S_OK) {
      o->surfaces[0] = nullptr;
      LogAddUtf16Text(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
      return -1;
    }
    if (drawable) D3D9Api_ColorFill(o->surfaces[0], nullptr, 0);
  }
  return 0;
}

int Graphics_D3D9_ReleaseImageTextures(GraphOrigImage* image) {
  if (image == nullptr || image->format.on_device == 0) return 0;
  for (int i = 0; i < image->piece_count; ++i) {
    D3D9TextureObjects* o = Objects(&image->pieces[i]);
    if (o != nullptr) ReleaseObjects(o);
  }
  return 0;
}

int Graphics_D3D9_SelectTextureFormat(const GraphOrigImage* image, int image_code, int alpha_code) {
  const auto needs = [image](int code) {
    if (code < 0) return false;
    if (image != nullptr && image->format.on_device != 0) {
      if (code < 1 || code > 5) return false;
      static constexpr D3DFORMAT kDxt[6] = {0, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
      return D3D9ImageTextureFormat(image) != kDxt[code];
    }
    return code >= 1 && code <= 7;
  };
  return needs(image_code) || needs(alpha_code) ? 1 : 0;
}

int Graphics_D3D9_BltImageToTexture(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* graph,
                                    const BASEIMAGE* image, const BASEIMAGE* alpha, int blend_graph,
                                    int color_key_option, int image_coordinates) {
  if (D3D9Api_IsDeviceCreated() == 0 || source_rect == nullptr || graph == nullptr || graph->image == nullptr ||
      image == nullptr)
    return -1;
  GraphOrigImage* orig = graph->image;
  const D3DFORMAT format = D3D9ImageTextureFormat(orig);
  if (D3D9IsDxtFormat(format)) {
    // Block textures take only their own blocks; a plain image would be dropped, so the
    // transfer is refused and reported as failed rather than done.
    LogAddUtf16Text(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    return -1;
  }
  if (Graphics_D3D9_GetFormatColorData(format) == nullptr) return -1;
  if (orig->format.cube_map != 0) {
    FlushPendingDrawing();
    return UploadCubeImage(source_rect, dest_x, dest_y, graph, image, alpha, blend_graph, color_key_option,
                           image_coordinates, format);
  }
  GraphUpload upload;
  const int ready = PrepareGraphUpload(source_rect, dest_x, dest_y, graph, image, alpha, blend_graph,
                                       color_key_option, image_coordinates, &upload);
  if (ready <= 0) return ready;
  FlushPendingDrawing();
  const bool in_place = orig->format.managed != 0 && orig->format.drawable == 0 && D3D9Api_IsDirect3D9Ex() == 0;
  const int levels = std::max(1, static_cast<int>(orig->mip_count));
  // An image that carries every level of the texture, uploaded over the whole of its one piece,
  // gives each level as it is.
  if (levels > 1 && image->mip_count >= levels && orig->piece_count == 1 && upload.dx == 0 && upload.dy == 0 &&
      upload.w == orig->pieces[0].texture_width && upload.h == orig->pieces[0].texture_height) {
    const int result = UploadImageLevels(graph, image, alpha, blend_graph, color_key_option, upload, levels, format,
                                         in_place);
    ReleaseGraphUpload(&upload);
    return result;
  }
  const int result = ForEachGraphUploadPiece(
      upload, orig,
      [orig](int i) {
        const D3D9TextureObjects* o = Objects(&orig->pieces[i]);
        return o != nullptr && o->texture != nullptr;
      },
      [&](const GraphUploadPiece& piece) {
        const GraphTexturePiece& p = orig->pieces[piece.index];
        D3D9TextureObjects* o = Objects(&p);
        if (levels <= 1) {
          BASEIMAGE view = piece.view;
          return WritePiece(o->surfaces[0], format, in_place, piece.x, piece.y, &view);
        }
        // Every level, each made by halving the one above.
        return ForEachArgbLevel(piece.pixels, piece.width, piece.height, piece.x, piece.y, p.texture_width,
                                p.texture_height, levels, [&](const ArgbLevel& l) {
                                  BASEIMAGE view = piece.view;
                                  view.width = l.width;
                                  view.height = l.height;
                                  view.pitch = l.pitch * 4;
                                  view.pixels = const_cast<uint32_t*>(l.pixels);
                                  if (l.level == 0) return WritePiece(o->surfaces[0], format, in_place, l.left, l.top, &view);
                                  IDirect3DSurface9* surface = nullptr;
                                  if (D3D9Api_GetSurfaceLevel(o->texture, static_cast<uint32_t>(l.level), &surface) != S_OK ||
                                      surface == nullptr) {
                                    LogAddUtf16Text(u"ミップマップテクスチャのロックに失敗しました\n");
                                    return -1;
                                  }
                                  const int result = WritePiece(surface, format, in_place, l.left, l.top, &view);
                                  D3DApi_Release9(surface);
                                  return result;
                                });
      });
  ReleaseGraphUpload(&upload);
  return result;
}

int Graphics_D3D9_FillImage(GraphOrigImage* image, int red, int green, int blue, int alpha) {
  if (D3D9Api_IsDeviceCreated() == 0 || image == nullptr) return -1;
  if (image->format.drawable == 0) return 2;
  FlushPendingDrawing();
  D3D9BackendState& b = GetD3D9BackendState();
  if (b.scene_open != 0) D3D9Api_EndScene();
  b.scene_open = 0;
  const D3DCOLOR color = static_cast<D3DCOLOR>(static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 |
                                               static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue));
  for (int i = 0; i < image->piece_count; ++i) {
    const GraphTexturePiece& p = image->pieces[i];
    const D3D9TextureObjects* o = Objects(&p);
    if (o == nullptr || o->surfaces[0] == nullptr) continue;
    const RECT r{0, 0, p.texture_width, p.texture_height};
    D3D9Api_ColorFill(o->surfaces[0], &r, color);
  }
  return 0;
}

IDirect3DTexture9* D3D9CubeFaceTexture(D3D9TextureObjects* o) {
  if (o == nullptr || o->cube_texture == nullptr || o->surfaces[0] == nullptr) return nullptr;
  D3DSURFACE_DESC desc{};
  if (o->surfaces[0]->GetDesc(&desc) != S_OK) return nullptr;
  // A default-pool face is copied on the device into a render-target texture; a managed one
  // through locks into a managed texture.
  const bool managed = desc.pool == D3DPOOL_MANAGED;
  if (o->face_texture == nullptr &&
      D3D9Api_CreateTexture(desc.width, desc.height, 1, managed ? 0 : D3DUSAGE_RENDERTARGET, desc.format,
                            managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, &o->face_texture, nullptr) != S_OK) {
    o->face_texture = nullptr;
    return nullptr;
  }
  IDirect3DSurface9* level = nullptr;
  if (D3D9Api_GetSurfaceLevel(o->face_texture, 0, &level) != S_OK) return nullptr;
  bool copied = false;
  if (!managed) {
    copied = D3D9Api_StretchRect(o->surfaces[0], nullptr, level, nullptr, D3DTEXF_NONE) == S_OK;
  } else {
    D3DLOCKED_RECT from{}, to{};
    if (D3D9Api_SurfaceLockRect(o->surfaces[0], &from, nullptr, D3DLOCK_READONLY) == S_OK) {
      if (D3D9Api_SurfaceLockRect(level, &to, nullptr, 0) == S_OK) {
        const size_t row = std::min(static_cast<size_t>(from.pitch), static_cast<size_t>(to.pitch));
        for (UINT y = 0; y < desc.height; ++y)
          std::memcpy(static_cast<uint8_t*>(to.bits) + static_cast<size_t>(y) * to.pitch,
                      static_cast<const uint8_t*>(from.bits) + static_cast<size_t>(y) * from.pitch, row);
        D3D9Api_SurfaceUnlockRect(level);
        copied = true;
      }
      D3D9Api_SurfaceUnlockRect(o->surfaces[0]);
    }
  }
  D3DApi_Release9(level);
  return copied ? o->face_texture : nullptr;
}

int Graphics_D3D9_CreateMaxBrightnessVolumeTexture() {
  D3D9BackendState& b = GetD3D9BackendState();
  D3D9ReleaseAndClear(b.max_brightness_volume);
  if (GetD3D9ApiState().device == nullptr) return -1;
  IDirect3DVolumeTexture9* source = nullptr;
  auto fail = [&](const char16_t* message) {
    LogAddUtf16Text(message);
    D3D9ReleaseAndClear(source);
    D3D9ReleaseAndClear(b.max_brightness_volume);
    return -1;
  };
  constexpr uint32_t kEdge = kMaxBrightnessVolumeEdge;
  if (D3D9Api_CreateVolumeTexture(kEdge, kEdge, kEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                  &b.max_brightness_volume, nullptr) != S_OK) {
    b.max_brightness_volume = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  if (D3D9Api_CreateVolumeTexture(kEdge, kEdge, kEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source,
                                  nullptr) != S_OK) {
    source = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
  }
  D3DLOCKED_BOX box{};
  if (source->LockBox(0, &box, nullptr, 0) != S_OK || box.bits == nullptr)
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
  FillMaxBrightnessVolume(static_cast<uint8_t*>(box.bits), static_cast<size_t>(box.row_pitch),
                          static_cast<size_t>(box.slice_pitch));
  source->UnlockBox(0);
  D3D9Api_UpdateTexture(source, b.max_brightness_volume);
  D3D9ReleaseAndClear(source);
  return 0;
}

int Graphics_D3D9_CopyRenderTargetToTextureSurface(D3D9TextureObjects* objects, int face) {
  if (objects == nullptr || objects->multisample_surface == nullptr || face < 0 || face > 5 ||
      objects->surfaces[face] == nullptr || D3D9Api_IsDeviceCreated() == 0)
    return 0;
  D3D9Api_StretchRect(objects->multisample_surface, nullptr, objects->surfaces[face], nullptr, D3DTEXF_NONE);
  return 0;
}

D3D9TextureObjects* D3D9GraphObjects(const GraphHandleData* graph) {
  if (graph == nullptr || graph->image == nullptr || graph->image->piece_count < 1) return nullptr;
  return Objects(&graph->image->pieces[0]);
}

int Graphics_D3D9_RecreateAllImageTextures() { return RecreateEveryGraphTexture(); }

int Graphics_D3D9_ReleaseAllImageTextures() { return ReleaseEveryGraphTexture(); }

}  // namespace ZiDiv
