#include "media/d3d9/d3d9_textures.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/device_objects.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/max_brightness.h"
#include "media/graphics/graphics_state.h"
#include "media/image/base_image.h"
#include "media/image/base_image_ops.h"
#include "media/movie/movie.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_textures_detail {

// Draws what is batched and a pending model draw, and ends an open scene.
int EndDrawingBody(void*) {
  FlushPendingDrawing();
  D3D9BackendState& b = GetD3D9BackendState();
  if (b.scene_open != 0) D3D9Api_EndScene();
  b.scene_open = 0;
  return 0;
}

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

// The surfaces a drawable piece is drawn into besides its texture: a render target of several
// samples a pixel when the image asks for them and the device offers a count for its format,
// and a depth surface of its own when the image asks for one or its samples differ from the
// screen's (whose depth surface then cannot serve it). A depth surface is made afresh. Every
// device call is handed to the main thread when `async` is non-zero (a loader thread).
int CreateTargetSurfaces(const GraphOrigImage* image, const GraphTexturePiece& piece, D3D9TextureObjects* o,
                         D3DFORMAT format, D3DFORMAT made, int async) {
  const GraphicsSystemState& g = GetGraphicsSystemState();
  const auto w = static_cast<uint32_t>(piece.texture_width), h = static_cast<uint32_t>(piece.texture_height);
  int count = image->format.multisample_count, quality = image->format.multisample_quality;
  if (count != 0) D3D9Api_CheckMultiSampleParamAsync(format, &count, &quality, 0, async);
  if (count == 0) quality = 0;
  if (count != 0 && o->multisample_surface == nullptr &&
      D3D9Api_CreateRenderTargetAsync(w, h, made, static_cast<uint32_t>(count), static_cast<uint32_t>(quality), 0,
                                      &o->multisample_surface, nullptr, async) != S_OK) {
    o->multisample_surface = nullptr;
    LogAddUtf16Text(u"書き込み専用サーフェスの作成に失敗しました\n");
    return -1;
  }
  const bool screen_sampled = g.screen_multisample_count != 0;
  D3D9ReleaseAndClear(o->depth_surface, async);
  if (image->depth_buffer == 0 && (count != 0) == screen_sampled) return 0;
  const int depth_index = image->depth_format >= 0 && image->depth_format <= 2 ? image->depth_format : 0;
  if (D3D9Api_CreateDepthStencilSurfaceAsync(w, h, GetD3D9BackendState().format_table[51 + depth_index],
                                             static_cast<uint32_t>(count), static_cast<uint32_t>(quality), 0,
                                             &o->depth_surface, nullptr, async) != S_OK) {
    o->depth_surface = nullptr;
    LogAddUtf16Text(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
    return -1;
  }
  return 0;
}

// The textures of a cube-map image: a cube texture a piece (its edge the piece's texture width)
// and the level-0 surfaces of its six faces; a drawable one's faces start cleared to 0.
int CreateCubeTextures(GraphOrigImage* image, D3DFORMAT format, bool drawable, bool managed, uint32_t levels,
                       int async) {
  for (int i = 0; i < image->piece_count; ++i) {
    GraphTexturePiece& piece = image->pieces[i];
    D3D9TextureObjects* o = Objects(&piece);
    if (o == nullptr) return -1;
    // A cube texture's faces are square: six faces of another shape have none that holds them
    // (the newer device refuses them alike), rather than one whose faces they fill in part.
    if (piece.texture_width != piece.texture_height) {
      LogAddUtf16Text(u"キューブマップテクスチャの作成に失敗しました\n");
      return -1;
    }
    const auto create = [&](uint32_t level_count) {
      return D3D9Api_CreateCubeTextureAsync(static_cast<uint32_t>(piece.texture_width), level_count,
                                            drawable ? D3DUSAGE_RENDERTARGET : 0, format,
                                            managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, &o->cube_texture, nullptr,
                                            async) == S_OK;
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
      if (D3D9Api_GetCubeMapSurfaceAsync(o->cube_texture, face, 0, &o->surfaces[face], async) != S_OK) {
        o->surfaces[face] = nullptr;
        LogAddUtf16Text(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
      }
    }
    if (drawable)
      for (IDirect3DSurface9* face : o->surfaces) D3D9Api_ColorFillAsync(face, nullptr, 0, async);
  }
  return 0;
}

// The format the image's textures are made in: its explicit format when it names one, else the
// format chosen for its colour format (which the transfers and the sample-count check use).
D3DFORMAT MadeFormat(const GraphOrigImage* image, D3DFORMAT format) {
  const D3DFORMAT chosen = D3D9ExplicitTextureFormat(image->format.platform_format);
  return chosen != D3DFMT_UNKNOWN ? chosen : format;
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

int Graphics_D3D9_CreateImageTextures(GraphOrigImage* image, int async) {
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
  const D3DFORMAT made = MadeFormat(image, format);
  if (image->format.cube_map != 0) return CreateCubeTextures(image, made, drawable, managed, levels, async);
  for (int i = 0; i < image->piece_count; ++i) {
    GraphTexturePiece& piece = image->pieces[i];
    D3D9TextureObjects* o = Objects(&piece);
    if (o == nullptr) return -1;
    if (drawable && CreateTargetSurfaces(image, piece, o, format, made, async) != 0) return -1;
    const auto create = [&](uint32_t level_count) {
      return D3D9Api_CreateTextureAsync(static_cast<uint32_t>(piece.texture_width),
                                        static_cast<uint32_t>(piece.texture_height), level_count,
                                        drawable ? D3DUSAGE_RENDERTARGET : 0, made,
                                        managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, &o->texture, nullptr,
                                        async) == S_OK;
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
    if (o->surfaces[0] == nullptr && D3D9Api_GetSurfaceLevelAsync(o->texture, 0, &o->surfaces[0], async) != S_OK) {
      o->surfaces[0] = nullptr;
      LogAddUtf16Text(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
      return -1;
    }
    // A drawable piece starts cleared to 0: its texture and its surface of several samples.
    if (drawable) {
      D3D9Api_ColorFillAsync(o->surfaces[0], nullptr, 0, async);
      if (o->multisample_surface != nullptr) D3D9Api_ColorFillAsync(o->multisample_surface, nullptr, 0, async);
    }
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
      // This device has no BC7 texture: blocks of BC7 must be decoded (and, with no decoder for
      // them, the transfer is refused for that cause).
      if (code == kColorFormatBc7 || code == kColorFormatBc7Srgb) return true;
      if (code < 1 || code > 5) return false;
      static constexpr D3DFORMAT kDxt[6] = {0, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
      return D3D9ImageTextureFormat(image) != kDxt[code];
    }
    return code >= 1 && code <= 7;
  };
  return needs(image_code) || needs(alpha_code) ? 1 : 0;
}

int Graphics_D3D9_FillImage(GraphOrigImage* image, int red, int green, int blue, int alpha, int async) {
  if (D3D9Api_IsDeviceCreated() == 0 || image == nullptr) return -1;
  if (image->format.drawable == 0) return 2;
  // The batch, a pending model draw and the open scene are the main thread's: ended there.
  D3D9Api_RunOnMainThread(async, EndDrawingBody, nullptr);
  const D3DCOLOR color = static_cast<D3DCOLOR>(static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 |
                                               static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue));
  for (int i = 0; i < image->piece_count; ++i) {
    const GraphTexturePiece& p = image->pieces[i];
    const D3D9TextureObjects* o = Objects(&p);
    if (o == nullptr || o->surfaces[0] == nullptr) continue;
    const RECT r{0, 0, p.texture_width, p.texture_height};
    D3D9Api_ColorFillAsync(o->surfaces[0], &r, color, async);
  }
  return 0;
}

namespace d3d9_textures_detail {

// Copies one level of a cube map's first face into the same level of a plain texture: on the
// device between default-pool surfaces, through locks between managed ones (rows of pixels, or
// of blocks of 4 x 4).
bool CopyFaceLevel(IDirect3DCubeTexture9* cube, IDirect3DTexture9* texture, uint32_t level, bool managed,
                   bool blocks) {
  IDirect3DSurface9* from = nullptr;
  IDirect3DSurface9* to = nullptr;
  bool copied = false;
  if (D3D9Api_GetCubeMapSurfaceAsync(cube, 0, level, &from, 0) == S_OK &&
      D3D9Api_GetSurfaceLevel(texture, level, &to) == S_OK) {
    D3DSURFACE_DESC desc{};
    if (!managed) {
      copied = D3D9Api_StretchRect(from, nullptr, to, nullptr, D3DTEXF_NONE) == S_OK;
    } else if (from->GetDesc(&desc) == S_OK) {
      D3DLOCKED_RECT source{}, target{};
      if (D3D9Api_SurfaceLockRect(from, &source, nullptr, D3DLOCK_READONLY) == S_OK) {
        if (D3D9Api_SurfaceLockRect(to, &target, nullptr, 0) == S_OK) {
          const size_t row = std::min(static_cast<size_t>(source.pitch), static_cast<size_t>(target.pitch));
          const UINT rows = blocks ? (desc.height + 3) / 4 : desc.height;
          for (UINT y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(target.bits) + static_cast<size_t>(y) * target.pitch,
                        static_cast<const uint8_t*>(source.bits) + static_cast<size_t>(y) * source.pitch, row);
          D3D9Api_SurfaceUnlockRect(to);
          copied = true;
        }
        D3D9Api_SurfaceUnlockRect(from);
      }
    }
  }
  if (from != nullptr) D3DApi_Release9(from);
  if (to != nullptr) D3DApi_Release9(to);
  return copied;
}

}  // namespace d3d9_textures_detail

IDirect3DTexture9* D3D9CubeFaceTexture(D3D9TextureObjects* o) {
  if (o == nullptr || o->cube_texture == nullptr || o->surfaces[0] == nullptr) return nullptr;
  D3DSURFACE_DESC desc{};
  if (o->surfaces[0]->GetDesc(&desc) != S_OK) return nullptr;
  // A default-pool face is copied on the device into a render-target texture (blocks, which no
  // render target holds, into a plain texture of their format); a managed one through locks
  // into a managed texture. The copy has the cube's levels, so that a shrunk draw samples the
  // level its scale asks for, as a plain picture with levels does.
  const bool managed = desc.pool == D3DPOOL_MANAGED;
  const bool blocks = D3D9IsDxtFormat(desc.format);
  const uint32_t levels = std::max<uint32_t>(1, o->cube_texture->GetLevelCount());
  if (o->face_texture == nullptr &&
      D3D9Api_CreateTexture(desc.width, desc.height, levels, managed || blocks ? 0 : D3DUSAGE_RENDERTARGET,
                            desc.format, managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, &o->face_texture,
                            nullptr) != S_OK) {
    o->face_texture = nullptr;
    return nullptr;
  }
  for (uint32_t level = 0; level < levels; ++level)
    if (!CopyFaceLevel(o->cube_texture, o->face_texture, level, managed, blocks)) return nullptr;
  return o->face_texture;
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

int Graphics_D3D9_ReleaseAllImageTextures() {
  // The handles first: waiting for a handle's pending load runs the main thread's requests,
  // which may make or delete graphs.
  std::vector<int> graphs;
  ForEachHandleRecord<GraphHandleData>(HandleType::Graph,
                                       [&](GraphHandleData* g) { graphs.push_back(g->header.handle); });
  std::set<GraphOrigImage*> done;
  for (const int handle : graphs) {
    // No loader thread is still filling the textures about to go.
    WaitHandleAsyncLoad(handle);
    GraphHandleData* g = GetGraphData(handle);
    if (g == nullptr || g->image == nullptr || !done.insert(g->image).second) continue;
    Graphics_D3D9_ReleaseImageTextures(g->image);
    // A movie's decode surface went with the device.
    if (g->image->movie != -1) MarkMovieSurfaceLost(g->image->movie);
  }
  return 0;
}

}  // namespace ZiDiv
