// Transfers of base images into the textures of graph images on the Direct3D 9 device: plain
// pictures converted into the device format, block-compressed ones copied as they are, every
// mip level and cube face, in place or through the pooled system-memory objects.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "media/core/log.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/system_services.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_pools.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/texture_upload.h"
#include "media/image/base_image.h"
#include "media/image/base_image_ops.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_texture_upload_detail {

// Plain pixels into a block texture, or blocks into a plain one, are refused with this line and
// -1: nothing of the image reaches the texture, so the upload is a failure, never reported as
// done.
constexpr char16_t kBlockRefusal[] = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";
// A transfer that has no system-memory object to go through.
constexpr char16_t kNoTransferObject[] = u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n";
// A rectangle that the device would not copy into a drawable image.
constexpr char16_t kDrawableTransferFailed[] = u"描画可能テクスチャへの画像の転送に失敗しました\n";
// A wait for a pooled surface of a mip level that a quit request ended.
constexpr char16_t kNoLevelSurface[] = u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n";

// Draws what is batched and a pending model draw before a transfer, on the main thread.
void D3D9FlushPendingDrawing(int async) {
  D3D9Api_RunOnMainThread(
      async,
      [](void*) {
        FlushPendingDrawing();
        return 0;
      },
      nullptr);
}

D3D9TextureObjects* PieceObjects(const GraphTexturePiece& piece) {
  return static_cast<D3D9TextureObjects*>(piece.objects);
}

// Takes a pooled transfer object through `take`, waiting while none comes: the message pump
// runs once and the thread sleeps 1 ms between tries. -1 when the pump reports a quit, and -1
// (said in the log) when none came in kD3D9PoolWaitTries tries, a few hundred milliseconds: an
// object that cannot be made (no memory) never comes, and the upload fails rather than hang.
// On a loader thread (`async` non-zero) the main thread keeps pumping its messages: the wait
// reads its quit request instead of pumping. A quit writes `quit_message` to the log when one
// is given.
template <class Take>
int TakePooled(const Take& take, int async, const char16_t* quit_message = nullptr) {
  for (int tries = 0; tries < kD3D9PoolWaitTries; ++tries) {
    const int index = take();
    if (index >= 0) return index;
    if ((async != 0 ? GetEndRequest() : NeighbourPumpMessagesBody()) != 0) {
      if (quit_message != nullptr) LogAddUtf16Text(quit_message);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  LogAddUtf16Text(kNoTransferObject);
  return -1;
}

// Bytes of a 4 x 4 block of a block format: 8 for DXT1, 16 for the others.
size_t BlockBytes(D3DFORMAT format) { return format == D3DFMT_DXT1 ? 8 : 16; }
// A level of blocks of w x h pixels: bytes of a row of blocks, and the rows.
size_t BlockRowBytes(D3DFORMAT format, int w) { return static_cast<size_t>((w + 3) / 4) * BlockBytes(format); }
int BlockRows(int h) { return (h + 3) / 4; }
// The block format a block image of format code `code` goes into unchanged.
D3DFORMAT BlockFormatOfCode(int code) {
  static constexpr D3DFORMAT kFormats[6] = {0, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
  return code >= 1 && code <= 5 ? kFormats[code] : D3DFMT_UNKNOWN;
}

// Where an upload writes: the levels of a texture, or of the six faces of a cube texture.
struct UploadTarget {
  IDirect3DTexture9* texture = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  // Non-zero on a loader thread: every device call is handed to the main thread.
  int async = 0;
  // A drawable piece: each rectangle goes through a system-memory plain surface made for it
  // rather than a pooled one. When such a surface cannot be made and `spare_width` is non-zero
  // (an image of one face in one piece), a one-level system-memory texture of `spare_width` x
  // `spare_height` takes the rectangle in its place instead.
  bool own_staging = false;
  int spare_width = 0, spare_height = 0;
  // Level `level` of face `face` with a reference of its own; null, with `message` in the log,
  // when it cannot be had.
  IDirect3DSurface9* Level(int face, int level, const char16_t* message) const {
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr =
        cube != nullptr ? D3D9Api_GetCubeMapSurfaceAsync(cube, static_cast<uint32_t>(face), static_cast<uint32_t>(level),
                                                         &surface, async)
        : texture != nullptr
            ? D3D9Api_GetSurfaceLevelAsync(texture, static_cast<uint32_t>(level), &surface, async)
            : D3DERR_INVALIDCALL;
    if (hr == S_OK && surface != nullptr) return surface;
    LogAddUtf16Text(message);
    return nullptr;
  }
  // Locks and unlocks rectangle `r` of level `level` of face `face` in place.
  HRESULT Lock(int face, int level, D3DLOCKED_RECT* locked, const RECT& r) const {
    const auto f = static_cast<uint32_t>(face), k = static_cast<uint32_t>(level);
    if (cube != nullptr) return D3D9Api_CubeTextureLockRectAsync(cube, f, k, locked, &r, 0, async);
    return texture != nullptr ? D3D9Api_TextureLockRectAsync(texture, k, locked, &r, 0, async) : D3DERR_INVALIDCALL;
  }
  HRESULT Unlock(int face, int level) const {
    const auto f = static_cast<uint32_t>(face), k = static_cast<uint32_t>(level);
    if (cube != nullptr) return D3D9Api_CubeTextureUnlockRectAsync(cube, f, k, async);
    return texture != nullptr ? D3D9Api_TextureUnlockRectAsync(texture, k, async) : D3DERR_INVALIDCALL;
  }
};

// Writes the locked memory of a level's rectangle; 0 or -1.
using LockedFill = std::function<int(const D3DLOCKED_RECT& locked)>;

// Writes rectangle `r` of the level surface `level` of a drawable piece through a system-memory
// plain surface of the rectangle's size made for this transfer (locked with D3DLOCK_DISCARD),
// copied in with UpdateSurface into `level` and into `also` when one is given. Without such a
// surface, the target's spare texture of the piece's size (when it allows one) takes the
// rectangle at its own place and the same rectangle of it is copied in; without either the
// transfer fails, said in the log. Everything made here is released before the return.
int WriteThroughOwnSurface(const UploadTarget& target, IDirect3DSurface9* level, D3DFORMAT format, const RECT& r,
                           const LockedFill& fill, const char16_t* lock_message, IDirect3DSurface9* also) {
  const int async = target.async;
  const int w = r.right - r.left, h = r.bottom - r.top;
  IDirect3DSurface9* staging = nullptr;
  IDirect3DTexture9* spare = nullptr;
  RECT from{0, 0, w, h};
  DWORD flags = D3DLOCK_DISCARD;
  if (D3D9Api_CreateOffscreenPlainSurfaceAsync(static_cast<uint32_t>(w), static_cast<uint32_t>(h), format,
                                               D3DPOOL_SYSTEMMEM, &staging, nullptr, async) != S_OK) {
    staging = nullptr;
    if (target.spare_width > 0 &&
        D3D9Api_CreateTextureAsync(static_cast<uint32_t>(target.spare_width),
                                   static_cast<uint32_t>(target.spare_height), 1, 0, format, D3DPOOL_SYSTEMMEM, &spare,
                                   nullptr, async) == S_OK &&
        D3D9Api_GetSurfaceLevelAsync(spare, 0, &staging, async) == S_OK) {
      from = r;
      flags = 0;
    } else {
      staging = nullptr;
    }
  }
  if (staging == nullptr) {
    LogAddUtf16Text(kNoTransferObject);
    if (spare != nullptr) D3D9Api_ReleaseAsync(spare, async);
    return -1;
  }
  int result = -1;
  D3DLOCKED_RECT locked{};
  if (D3D9Api_SurfaceLockRectAsync(staging, &locked, spare != nullptr ? &from : nullptr, flags, async) != S_OK) {
    LogAddUtf16Text(lock_message);
  } else {
    result = fill(locked);
    D3D9Api_SurfaceUnlockRectAsync(staging, async);
    const POINT at{r.left, r.top};
    if (result == 0 && (D3D9Api_UpdateSurfaceAsync(staging, &from, level, &at, async) != S_OK ||
                        (also != nullptr && D3D9Api_UpdateSurfaceAsync(staging, &from, also, &at, async) != S_OK))) {
      LogAddUtf16Text(kDrawableTransferFailed);
      result = -1;
    }
  }
  D3D9Api_ReleaseAsync(staging, async);
  if (spare != nullptr) D3D9Api_ReleaseAsync(spare, async);
  return result;
}

// Writes rectangle `r` of level `level_index` of face `face` of the target through `fill`: in
// place, the texture's (or cube face's) level locked directly (a managed texture, or a pooled
// system-memory texture), or through a pooled system-memory surface of the rectangle's size,
// locked with D3DLOCK_DISCARD and copied in with UpdateSurface into the level's surface (into
// `also` as well when one is given: a drawable piece's surface of several samples a pixel). The
// locked memory is written here; the device calls go to the main thread when the target's
// `async` is non-zero. A wait for a pooled surface that a quit request ends writes
// `quit_message` (when given) to the log.
int WriteLevelRect(const UploadTarget& target, int face, int level_index, D3DFORMAT format, bool through_pool,
                   const RECT& r, const LockedFill& fill, const char16_t* lock_message,
                   IDirect3DSurface9* also = nullptr, const char16_t* quit_message = nullptr) {
  const int async = target.async;
  if (!through_pool) {
    D3DLOCKED_RECT locked{};
    if (target.Lock(face, level_index, &locked, r) != S_OK) {
      LogAddUtf16Text(lock_message);
      return -1;
    }
    const int result = fill(locked);
    target.Unlock(face, level_index);
    return result;
  }
  IDirect3DSurface9* level = target.Level(face, level_index, lock_message);
  if (level == nullptr) return -1;
  if (target.own_staging) {
    const int result = WriteThroughOwnSurface(target, level, format, r, fill, lock_message, also);
    D3D9Api_ReleaseAsync(level, async);
    return result;
  }
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int index =
      TakePooled([&] { return Graphics_D3D9_GetPoolSurface(w, h, format, async); }, async, quit_message);
  if (index < 0) {
    D3D9Api_ReleaseAsync(level, async);
    return -1;
  }
  IDirect3DSurface9* staging = GetD3D9TransferPools().surfaces[index].surface;
  D3DLOCKED_RECT locked{};
  if (D3D9Api_SurfaceLockRectAsync(staging, &locked, nullptr, D3DLOCK_DISCARD, async) != S_OK) {
    LogAddUtf16Text(lock_message);
    Graphics_D3D9_ReturnPoolSurface(index, async);
    D3D9Api_ReleaseAsync(level, async);
    return -1;
  }
  int result = fill(locked);
  D3D9Api_SurfaceUnlockRectAsync(staging, async);
  const RECT whole{0, 0, w, h};
  const POINT at{r.left, r.top};
  if (result == 0 && D3D9Api_UpdateSurfaceAsync(staging, &whole, level, &at, async) != S_OK) result = -1;
  if (result == 0 && also != nullptr && D3D9Api_UpdateSurfaceAsync(staging, &whole, also, &at, async) != S_OK)
    result = -1;
  D3D9Api_ReleaseAsync(level, async);
  Graphics_D3D9_ReturnPoolSurface(index, async);
  return result;
}

// Pixels made ready (32-bit ARGB, or already in the device format) converted into the device
// format.
LockedFill PixelFill(D3DFORMAT format, const BASEIMAGE& pixels) {
  return [format, pixels](const D3DLOCKED_RECT& locked) {
    const ColorFormat* layout = Graphics_D3D9_GetFormatColorData(format);
    if (layout == nullptr) return -1;
    BASEIMAGE view{};
    view.color_format = *layout;
    view.width = pixels.width;
    view.height = pixels.height;
    view.pitch = locked.pitch;
    view.pixels = locked.bits;
    BASEIMAGE source = pixels;
    return BltBaseImageRect(0, 0, pixels.width, pixels.height, 0, 0, &source, &view);
  };
}

// A level of blocks (rows of blocks packed) copied as it is.
LockedFill BlockFill(const uint8_t* blocks, size_t row_bytes, int rows) {
  return [=](const D3DLOCKED_RECT& locked) {
    for (int y = 0; y < rows; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch),
                  blocks + static_cast<size_t>(y) * row_bytes, row_bytes);
    return 0;
  };
}

// The layout an upload into a texture of `levels` levels may take its pixels in: the device
// format's for one level (floats stay floats), none where levels are halved from 32-bit pixels.
const ColorFormat* OneLevelTexel(D3DFORMAT format, int levels) {
  return levels == 1 ? Graphics_D3D9_GetFormatColorData(format) : nullptr;
}

// One face's share of an upload into one texture piece.
struct FaceShare {
  // A block image's face as the image holds it: level 0, then each further level (null for a
  // plain image), and the levels it holds.
  const uint8_t* blocks = nullptr;
  int block_levels = 0;
  // A plain image's rectangle made ready (32-bit ARGB, or the device format of a texture of one
  // level, with the repeated edge column and row) and where it goes in level 0.
  BASEIMAGE pixels{};
  int x = 0, y = 0;
  // A plain image that carries the texture's levels itself: level `level` of the face made
  // ready from the image's own level of that size (1 ready, 0 nothing to send, -1 failed).
  std::function<int(int level, GraphUpload* out)> own_level;
};

// One level, level 0, of each face of a texture (the edge column and row repeated when the
// share was made): a whole texture of a block format takes the blocks of a block image as they
// are; any other source of a block format is refused (said in the log); a plain rectangle is
// converted into the device format.
int Graphics_D3D9_UploadImageByLock(const UploadTarget& target, const std::vector<FaceShare>& faces, D3DFORMAT format,
                      bool through_pool, int texture_width, int texture_height, IDirect3DSurface9* const* also) {
  constexpr char16_t kLockFailed[] = u"テクスチャのロックに失敗しました\n";
  for (size_t face = 0; face < faces.size(); ++face) {
    const FaceShare& share = faces[face];
    const bool blocks = share.blocks != nullptr && D3D9IsDxtFormat(format);
    if (!blocks && (D3D9IsDxtFormat(format) || share.blocks != nullptr)) {
      LogAddUtf16Text(kBlockRefusal);
      return -1;
    }
    IDirect3DSurface9* into_samples = also != nullptr ? also[face] : nullptr;
    const int f = static_cast<int>(face);
    const int result =
        blocks ? WriteLevelRect(target, f, 0, format, through_pool, RECT{0, 0, texture_width, texture_height},
                                BlockFill(share.blocks, BlockRowBytes(format, texture_width), BlockRows(texture_height)),
                                kLockFailed)
               : WriteLevelRect(target, f, 0, format, through_pool,
                                RECT{share.x, share.y, share.x + share.pixels.width, share.y + share.pixels.height},
                                PixelFill(format, share.pixels), kLockFailed, into_samples);
    if (result != 0) return result;
  }
  return 0;
}

// Every level of each face of a texture of `levels` levels:
// 1. over the whole texture, a block image of the texture's own block format that holds at
//    least the texture's levels gives each level's blocks as they are;
// 2. any other source of a block format, or for one, is refused (said in the log);
// 3. over the whole texture, a plain image that holds the texture's levels gives each level
//    from its own level of that size;
// 4. otherwise level 0 is the rectangle made ready and each further level the two-by-two means
//    of the one above, in the rectangle's place shifted down by the level.
int Graphics_D3D9_UploadImageToTexture(const UploadTarget& target, const std::vector<FaceShare>& faces, D3DFORMAT format,
                         bool through_pool, int texture_width, int texture_height, int levels, bool whole) {
  const char16_t* lock_failed = target.cube != nullptr ? u"キューブマップミップマップテクスチャのロックに失敗しました\n"
                                                       : u"ミップマップテクスチャのロックに失敗しました\n";
  const bool block_texture = D3D9IsDxtFormat(format);
  const auto write = [&](int face, int level_index, const RECT& r, const LockedFill& fill) {
    return WriteLevelRect(target, face, level_index, format, through_pool, r, fill, lock_failed, nullptr,
                          kNoLevelSurface);
  };
  for (size_t f = 0; f < faces.size(); ++f) {
    const FaceShare& share = faces[f];
    const int face = static_cast<int>(f);
    if (whole && block_texture && share.blocks != nullptr && share.block_levels >= levels) {
      const uint8_t* at = share.blocks;
      for (int k = 0; k < levels; ++k) {
        const int w = std::max(1, texture_width >> k), h = std::max(1, texture_height >> k);
        const size_t row = BlockRowBytes(format, w);
        if (write(face, k, RECT{0, 0, w, h}, BlockFill(at, row, BlockRows(h))) != 0) return -1;
        at += row * static_cast<size_t>(BlockRows(h));
      }
      continue;
    }
    if (block_texture || share.blocks != nullptr) {
      LogAddUtf16Text(kBlockRefusal);
      return -1;
    }
    if (whole && share.own_level) {
      if (write(face, 0, RECT{0, 0, share.pixels.width, share.pixels.height}, PixelFill(format, share.pixels)) != 0)
        return -1;
      for (int k = 1; k < levels; ++k) {
        GraphUpload level;
        const int ready = share.own_level(k, &level);
        if (ready < 0) return -1;
        if (ready == 0) continue;
        const int result =
            write(face, k, RECT{0, 0, level.pixels.width, level.pixels.height}, PixelFill(format, level.pixels));
        ReleaseGraphUpload(&level);
        if (result != 0) return -1;
      }
      continue;
    }
    const int result = ForEachArgbLevel(
        static_cast<const uint32_t*>(share.pixels.pixels), share.pixels.width, share.pixels.height, share.x, share.y,
        texture_width, texture_height, levels, [&](const ArgbLevel& l) {
          BASEIMAGE view = share.pixels;
          view.width = l.width;
          view.height = l.height;
          view.pitch = l.pitch * 4;
          view.pixels = const_cast<uint32_t*>(l.pixels);
          return write(face, l.level, RECT{l.left, l.top, l.left + l.width, l.top + l.height}, PixelFill(format, view));
        });
    if (result != 0) return result;
  }
  return 0;
}

// The upload into one texture piece. A share that covers the whole texture of a default-pool
// image that is not drawn into goes into a pooled system-memory texture (cube texture) of the
// piece's size and levels, written in place and copied into the piece's texture with one
// UpdateTexture; any other into the piece's texture itself: in place for a managed image,
// through system-memory plain surfaces made for the transfer for a drawable one (its surface of
// several samples a pixel taking the level-0 rectangle too), through pooled surfaces for the
// rest. One level goes by lock, more by the level upload.
int UploadPiece(const GraphOrigImage* orig, const GraphTexturePiece& piece, const std::vector<FaceShare>& faces,
                D3DFORMAT format, bool whole, int async) {
  D3D9TextureObjects* o = PieceObjects(piece);
  const bool cube = orig->format.cube_map != 0;
  if (o == nullptr || (cube ? o->cube_texture == nullptr : o->texture == nullptr)) return -1;
  const int levels = std::max(1, static_cast<int>(orig->mip_count));
  const bool drawable = orig->format.drawable != 0;
  const bool managed = orig->format.managed != 0 && !drawable && D3D9Api_IsDirect3D9Ex() == 0;
  UploadTarget target{cube ? nullptr : o->texture, cube ? o->cube_texture : nullptr, async};
  int pool = -1;
  if (whole && !managed && !drawable) {
    pool = TakePooled([&] { return Graphics_D3D9_GetPoolTextureForPiece(orig, &piece, async); }, async);
    if (pool < 0) return -1;
    const D3D9PoolTextureEntry& e = GetD3D9TransferPools().textures[pool];
    target = UploadTarget{e.texture, e.cube_texture, async};
  }
  if (drawable) {
    target.own_staging = true;
    if (faces.size() == 1 && orig->piece_count == 1) {
      target.spare_width = piece.texture_width;
      target.spare_height = piece.texture_height;
    }
  }
  IDirect3DSurface9* samples[6] = {};
  if (drawable && o->multisample_surface != nullptr) samples[0] = o->multisample_surface;
  const bool through_pool = pool < 0 && !managed;
  int result = levels <= 1 ? Graphics_D3D9_UploadImageByLock(target, faces, format, through_pool, piece.texture_width,
                                               piece.texture_height, samples)
                           : Graphics_D3D9_UploadImageToTexture(target, faces, format, through_pool, piece.texture_width,
                                                  piece.texture_height, levels, whole);
  if (pool >= 0) {
    const HRESULT copied = cube ? D3D9Api_UpdateTextureAsync(target.cube, o->cube_texture, async)
                                : D3D9Api_UpdateTextureAsync(target.texture, o->texture, async);
    if (result == 0 && copied != S_OK) result = -1;
    Graphics_D3D9_ReturnPoolTexture(pool, async);
  }
  return result;
}

// One face's level of an image (a six-face one, or face 0 of any): the faces lie one after
// another, each with its whole mip chain, level 0 at the image's pitch and the smaller levels
// packed, each max(1, width >> k) x max(1, height >> k) pixels, as the readers lay them out.
// False for block data, a face or level the image does not carry, or levels whose level 0 is
// not packed (such a layout has no chain of packed levels after it).
bool FaceLevelView(const BASEIMAGE& image, int face, int level, BASEIMAGE* view) {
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
  if (face > 0 && image.cube_map != 6) return false;
  size_t chain = 0, before = 0;
  for (int k = 0; k < levels; ++k) {
    if (k < level) before += level_bytes(k);
    chain += level_bytes(k);
  }
  *view = image;
  view->pixels = static_cast<uint8_t*>(image.pixels) + chain * static_cast<size_t>(face) + before;
  view->width = std::max(1, image.width >> level);
  view->height = std::max(1, image.height >> level);
  view->pitch = level == 0 ? image.pitch : bpp * view->width;
  view->mip_count = 0;
  view->cube_map = 0;
  return true;
}

// The maker of a plain image's own level `level` of face `face`, made ready as level 0 was.
std::function<int(int, GraphUpload*)> OwnLevels(GraphHandleData* graph, const BASEIMAGE* image, const BASEIMAGE* alpha,
                                                int face, int blend_graph, int color_key_option) {
  return [=](int level, GraphUpload* out) {
    BASEIMAGE level_image{}, level_alpha{};
    if (!FaceLevelView(*image, face, level, &level_image)) return -1;
    const BASEIMAGE* alpha_level =
        alpha != nullptr && FaceLevelView(*alpha, alpha->cube_map == 6 ? face : 0, level, &level_alpha) ? &level_alpha
                                                                                                           : nullptr;
    const IntRect rect{0, 0, level_image.width, level_image.height};
    return PrepareGraphUpload(&rect, 0, 0, graph, &level_image, alpha_level, blend_graph, color_key_option, 1, out);
  };
}

// The blocks of one level of a piece cut from a block image's level: the piece's level is
// `w` x `h` pixels at (`x`, `y`) of the image's level of `image_w` x `image_h` pixels; blocks
// of the piece beyond the image's last block (a texture larger than the image) are zero. Empty
// when the piece does not begin on a block of the level.
std::vector<uint8_t> PieceLevelBlocks(const uint8_t* level, D3DFORMAT format, int image_w, int image_h, int x, int y,
                                      int w, int h) {
  if (x % 4 != 0 || y % 4 != 0) return {};
  const size_t block = BlockBytes(format);
  const size_t image_row = BlockRowBytes(format, image_w), piece_row = BlockRowBytes(format, w);
  const int image_rows = BlockRows(image_h), rows = BlockRows(h);
  const size_t first_column = static_cast<size_t>(x / 4) * block;
  std::vector<uint8_t> out(piece_row * static_cast<size_t>(rows), 0);
  for (int r = 0; r < rows; ++r) {
    const int from = y / 4 + r;
    if (from >= image_rows || first_column >= image_row) break;
    const size_t bytes = std::min(piece_row, image_row - first_column);
    std::memcpy(out.data() + piece_row * static_cast<size_t>(r),
                level + image_row * static_cast<size_t>(from) + first_column, bytes);
  }
  return out;
}

// A block image: its blocks go in as they are, the whole image (each face with its levels) at
// the graph's origin, in the image's own block format. An image cut into several texture pieces
// (wider or taller than the largest texture) gives each piece the blocks of its rectangle; the
// pieces begin on whole blocks, at every level sent.
int UploadBlockImage(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* graph, const BASEIMAGE* image,
                     int image_coordinates, D3DFORMAT format, int async) {
  const GraphOrigImage* orig = graph->image;
  const int x = dest_x + (image_coordinates != 0 ? 0 : graph->x), y = dest_y + (image_coordinates != 0 ? 0 : graph->y);
  const bool whole = orig->piece_count >= 1 && format == BlockFormatOfCode(image->color_format.format_code) &&
                     source_rect->left == 0 && source_rect->top == 0 && x == 0 && y == 0 &&
                     source_rect->right >= image->width && source_rect->bottom >= image->height &&
                     image->width > 0 && image->height > 0 && image->pixels != nullptr;
  if (!whole) {
    LogAddUtf16Text(kBlockRefusal);
    return -1;
  }
  const int faces = orig->format.cube_map != 0 ? 6 : 1;
  if (faces == 6 && image->cube_map != 6) return -1;
  const int image_levels = std::max(1, static_cast<int>(image->mip_count));
  const int levels = std::min(image_levels, std::max(1, static_cast<int>(orig->mip_count)));
  size_t face_bytes = 0;
  for (int k = 0; k < image_levels; ++k) {
    const int w = std::max(1, image->width >> k), h = std::max(1, image->height >> k);
    face_bytes += BlockRowBytes(format, w) * static_cast<size_t>(BlockRows(h));
  }
  for (int i = 0; i < orig->piece_count; ++i) {
    const GraphTexturePiece& piece = orig->pieces[i];
    // Each face's levels of the piece, packed one after another as a block image holds them.
    std::vector<std::vector<uint8_t>> packed(static_cast<size_t>(faces));
    std::vector<FaceShare> shares(static_cast<size_t>(faces));
    for (int f = 0; f < faces; ++f) {
      const uint8_t* level = static_cast<const uint8_t*>(image->pixels) + face_bytes * static_cast<size_t>(f);
      std::vector<uint8_t>& out = packed[static_cast<size_t>(f)];
      for (int k = 0; k < levels; ++k) {
        const int image_w = std::max(1, image->width >> k), image_h = std::max(1, image->height >> k);
        const int lost = (1 << k) - 1;
        const std::vector<uint8_t> blocks =
            (piece.x & lost) != 0 || (piece.y & lost) != 0
                ? std::vector<uint8_t>{}
                : PieceLevelBlocks(level, format, image_w, image_h, piece.x >> k, piece.y >> k,
                                   std::max(1, piece.texture_width >> k), std::max(1, piece.texture_height >> k));
        if (blocks.empty()) {
          LogAddUtf16Text(kBlockRefusal);
          return -1;
        }
        out.insert(out.end(), blocks.begin(), blocks.end());
        level += BlockRowBytes(format, image_w) * static_cast<size_t>(BlockRows(image_h));
      }
      shares[static_cast<size_t>(f)].blocks = out.data();
      shares[static_cast<size_t>(f)].block_levels = levels;
    }
    const int result = UploadPiece(orig, piece, shares, format, true, async);
    if (result != 0) return result;
  }
  return 0;
}

// A six-face image into a cube graph's one piece, face by face; without the repeated edge.
int UploadCubeImage(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* graph, const BASEIMAGE* image,
                    const BASEIMAGE* alpha, int blend_graph, int color_key_option, int image_coordinates,
                    D3DFORMAT format, int async) {
  const GraphOrigImage* orig = graph->image;
  if (image->cube_map != 6 || orig->piece_count < 1) return -1;
  const GraphTexturePiece& piece = orig->pieces[0];
  const int levels = std::max(1, static_cast<int>(orig->mip_count));
  std::vector<GraphUpload> ready(6);
  std::vector<FaceShare> shares(6);
  bool whole = true;
  int result = 0;
  for (int face = 0; face < 6 && result == 0; ++face) {
    BASEIMAGE face_image{}, face_alpha{};
    const BASEIMAGE* face_alpha_ptr = alpha;
    if (!FaceLevelView(*image, face, 0, &face_image) ||
        (alpha != nullptr && alpha->cube_map == 6 && !FaceLevelView(*alpha, face, 0, &face_alpha))) {
      result = -1;
      break;
    }
    if (alpha != nullptr && alpha->cube_map == 6) face_alpha_ptr = &face_alpha;
    GraphUpload& upload = ready[static_cast<size_t>(face)];
    const int made = PrepareGraphUpload(source_rect, dest_x, dest_y, graph, &face_image, face_alpha_ptr, blend_graph,
                                        color_key_option, image_coordinates, &upload, OneLevelTexel(format, levels));
    if (made <= 0) {
      result = made;
      break;
    }
    whole = whole && upload.dx == piece.x && upload.dy == piece.y && upload.w == piece.texture_width &&
            upload.h == piece.texture_height;
    FaceShare& share = shares[static_cast<size_t>(face)];
    share.pixels = upload.pixels;
    share.x = upload.dx - piece.x;
    share.y = upload.dy - piece.y;
    if (image->mip_count >= levels) share.own_level = OwnLevels(graph, image, alpha, face, blend_graph, color_key_option);
  }
  if (result == 0) result = UploadPiece(orig, piece, shares, format, whole, async);
  for (GraphUpload& upload : ready) ReleaseGraphUpload(&upload);
  return result;
}

}  // namespace d3d9_texture_upload_detail

using namespace d3d9_texture_upload_detail;

int Graphics_D3D9_BltImageToTexture(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* graph,
                                    const BASEIMAGE* image, const BASEIMAGE* alpha, int blend_graph,
                                    int color_key_option, int image_coordinates, int async) {
  if (D3D9Api_IsDeviceCreated() == 0 || source_rect == nullptr || graph == nullptr || graph->image == nullptr ||
      image == nullptr)
    return -1;
  GraphOrigImage* orig = graph->image;
  const D3DFORMAT format = D3D9ImageTextureFormat(orig);
  const int code = image->color_format.format_code;
  if (code == 0 && !D3D9IsDxtFormat(format) && Graphics_D3D9_GetFormatColorData(format) == nullptr) return -1;
  if (code != 0 || D3D9IsDxtFormat(format)) {
    // Blocks go in as they are, and plain pixels never into a block texture: anything else would
    // be dropped, so it is refused and reported as failed rather than done.
    if (code == 0) {
      LogAddUtf16Text(kBlockRefusal);
      return -1;
    }
    D3D9FlushPendingDrawing(async);
    return UploadBlockImage(source_rect, dest_x, dest_y, graph, image, image_coordinates, format, async);
  }
  if (orig->format.cube_map != 0) {
    D3D9FlushPendingDrawing(async);
    return UploadCubeImage(source_rect, dest_x, dest_y, graph, image, alpha, blend_graph, color_key_option,
                           image_coordinates, format, async);
  }
  const int levels = std::max(1, static_cast<int>(orig->mip_count));
  GraphUpload upload;
  const int ready = PrepareGraphUpload(source_rect, dest_x, dest_y, graph, image, alpha, blend_graph,
                                       color_key_option, image_coordinates, &upload, OneLevelTexel(format, levels));
  if (ready <= 0) return ready;
  D3D9FlushPendingDrawing(async);
  // An image that carries every level of the texture, uploaded over the whole of its one piece,
  // gives each level from its own.
  const bool own_levels = levels > 1 && image->mip_count >= levels && orig->piece_count == 1 && upload.dx == 0 &&
                          upload.dy == 0 && upload.w == orig->pieces[0].texture_width &&
                          upload.h == orig->pieces[0].texture_height;
  const int result = ForEachGraphUploadPiece(
      upload, orig,
      [orig](int i) {
        const D3D9TextureObjects* o = PieceObjects(orig->pieces[i]);
        return o != nullptr && o->texture != nullptr;
      },
      [&](const GraphUploadPiece& share) {
        const GraphTexturePiece& piece = orig->pieces[share.index];
        std::vector<FaceShare> faces(1);
        faces[0].pixels = share.view;
        faces[0].x = share.x;
        faces[0].y = share.y;
        if (own_levels) faces[0].own_level = OwnLevels(graph, image, alpha, 0, blend_graph, color_key_option);
        const bool whole = share.x == 0 && share.y == 0 && share.width == piece.texture_width &&
                           share.height == piece.texture_height;
        return UploadPiece(orig, piece, faces, format, whole, async);
      });
  ReleaseGraphUpload(&upload);
  return result;
}

}  // namespace ZiDiv
