/*
 * Chooses the device format of a graph image's textures and copies pixels into them along one of
 * three paths. Colour pixels arrive as 32-bit words and go in level by level, converted first when
 * the texture has another layout. Block-compressed images keep their blocks, which are laid out
 * afresh to fit the texture, and a rectangle already in the texture's layout goes in as it is.
 * Converting uploads without the async flag share one staging buffer, held in file globals with no
 * lock; other staging memory lasts for one call.
 */
#include "media/d3d11/d3d11_texture_formats.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/d3d11/d3d11_device.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/texture_upload.h"
#include "media/image/base_image.h"
#include "media/image/convert_pixel_format.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_texture_formats_detail {

// The layout of the pixels uploads start from: 0xAARRGGBB words, blue first in memory.
constexpr DXGI_FORMAT kEightBitTexture = DXGI_FORMAT_B8G8R8A8_UNORM;

// The block format a base image of the code goes into unchanged.
DXGI_FORMAT BlockFormatOfCode(int code) {
  switch (code) {
    case 1: return DXGI_FORMAT_BC1_UNORM;
    case 3: return DXGI_FORMAT_BC2_UNORM;
    case 5: return DXGI_FORMAT_BC3_UNORM;
    case 6: return DXGI_FORMAT_BC7_UNORM;
    case 7: return DXGI_FORMAT_BC7_UNORM_SRGB;
    // UNKNOWN equals none of the block formats, so D3D11UploadBlockImage refuses such an image for
    // a block texture.
    default: return DXGI_FORMAT_UNKNOWN;
  }
}

// A block covers 4 x 4 pixels: 8 bytes in BC1, 16 in the other formats used here.
int BlockBytes(int format) { return format == DXGI_FORMAT_BC1_UNORM ? 8 : 16; }

// The staging memory of uploads on the main thread: grows, never shrinks, while the back end runs.
uint8_t* g_common_buffer = nullptr;
// Bytes held by the buffer, 0 whenever it is null.
size_t g_common_size = 0;

}  // namespace d3d11_texture_formats_detail

using namespace d3d11_texture_formats_detail;

bool D3D11IsBlockFormat(int f) {
  return f == DXGI_FORMAT_BC1_UNORM || f == DXGI_FORMAT_BC2_UNORM || f == DXGI_FORMAT_BC3_UNORM ||
         f == DXGI_FORMAT_BC7_UNORM || f == DXGI_FORMAT_BC7_UNORM_SRGB;
}

bool D3D11IsSixteenBitFormat(int f) {
  return f == DXGI_FORMAT_B5G6R5_UNORM || f == DXGI_FORMAT_B5G5R5A1_UNORM || f == DXGI_FORMAT_B4G4R4A4_UNORM;
}

int D3D11ImageTextureFormat(const GraphOrigImage* image) {
  const int row = image->texture_format;
  // A row outside the table gives 0, the same answer as a row with no format. The image itself
  // must not be null.
  if (row < 0 || row >= static_cast<int>(sizeof(GetD3D11Formats().texture) / sizeof(int32_t))) return 0;
  // Every row takes the format the probe chose for it (0: none).
  return GetD3D11Formats().texture[row];
}

int D3D11UploadArgbLevels(ID3D11Texture2D* texture, int format, int mip_count, int texture_width,
                          int texture_height, int x, int y, const uint32_t* pixels, int w, int h,
                          int first_subresource, int async) {
  if (texture == nullptr || pixels == nullptr || w <= 0 || h <= 0) return -1;
  const ColorFormat* to = Graphics_D3D11_GetFormatColorData(format);
  const ColorFormat* from = Graphics_D3D11_GetFormatColorData(kEightBitTexture);
  if (to == nullptr || from == nullptr) return -1;
  // Converted pixels are staged in the common buffer, or for a loader thread's upload in memory
  // of this call's own, freed at the end.
  uint8_t* own = nullptr;
  const auto upload = [&](const ArgbLevel& l) {
    const void* data = l.pixels;
    // The level's pitch counts pixels, so it is multiplied by 4 for bytes.
    int pitch = l.pitch * 4;
    // Pixels for a texture of the same layout are sent straight from the level's memory, with no
    // staging.
    if (format != kEightBitTexture) {
      pitch = l.width * to->bytes_per_pixel;
      const size_t size = static_cast<size_t>(pitch) * l.height;
      uint8_t* staging = nullptr;
      if (async != 0) {
        // The memory of the level before is freed here, and the last one after the loop, so each
        // device call must be done with its data when it returns.
        FreeTrackedMemory(own);
        own = static_cast<uint8_t*>(ZIDIV_ALLOC(size));
        if (own == nullptr)
          LogAddUtf16Text(mip_count > 1
                              ? u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n"
                              : u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n");
        staging = own;
      } else if (Graphics_D3D11_Texture_SetupCommonBuffer(size) == 0) {
        staging = g_common_buffer;
      }
      if (staging == nullptr) return -1;
      const ImageRect rect{0, 0, l.width, l.height};
      if (ConvertPixelFormatRect(staging, pitch, to, l.pixels, l.pitch * 4, from, nullptr, 0, nullptr, 0, 0, &rect, 0,
                                 0, 0, 0, 0) < 0)
        return -1;
      data = staging;
    }
    // Right and bottom lie one past the last pixel: left 8 and width 16 give right 24.
    const D3D11_BOX box{static_cast<UINT>(l.left), static_cast<UINT>(l.top), 0, static_cast<UINT>(l.left + l.width),
                        static_cast<UINT>(l.top + l.height), 1};
    // For face 2 of a cube map with 4 levels the first subresource is 8, so level 1 goes to 9.
    D3D11Api_UpdateSubresourceAsync(texture, static_cast<uint32_t>(first_subresource + l.level), &box, data,
                                    static_cast<uint32_t>(pitch), 0, async);
    return 0;
  };
  const int result =
      ForEachArgbLevel(pixels, w, h, x, y, texture_width, texture_height, mip_count, upload);
  // Reached after a failed level too, so the loader thread's memory is freed on either outcome.
  FreeTrackedMemory(own);
  return result;
}

int D3D11UploadTexelRect(ID3D11Texture2D* texture, int x, int y, const BASEIMAGE& pixels, int subresource,
                         int async) {
  const D3D11_BOX box{static_cast<UINT>(x), static_cast<UINT>(y), 0, static_cast<UINT>(x + pixels.width),
                      static_cast<UINT>(y + pixels.height), 1};
  return D3D11Api_UpdateSubresourceAsync(texture, static_cast<uint32_t>(subresource), &box, pixels.pixels,
                                         static_cast<uint32_t>(pixels.pitch), 0, async) != 0
             ? -1
             : 0;
}

int Graphics_D3D11_Texture_SetupCommonBuffer(size_t size) {
  // A buffer of 1000 bytes serves a request for 600 as it is, while one for 1200 replaces it. The
  // old contents are not carried over, so a pointer from before the call must not be used after
  // it.
  if (g_common_buffer != nullptr && g_common_size >= size) return 0;
  Graphics_D3D11_Texture_ReleaseCommonBuffer();
  // A request for 0 bytes with no buffer present ends as a failure, logged like a failed
  // allocation.
  g_common_buffer = size > 0 ? static_cast<uint8_t*>(ZIDIV_ALLOC(size)) : nullptr;
  if (g_common_buffer == nullptr) {
    LogAddUtf16Text(u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
    return -1;
  }
  g_common_size = size;
  return 0;
}

void Graphics_D3D11_Texture_ReleaseCommonBuffer() {
  FreeTrackedMemory(g_common_buffer);
  g_common_buffer = nullptr;
  // The size must fall with the pointer, so that a failed growth leaves no stale size behind.
  g_common_size = 0;
}

size_t Graphics_D3D11_Texture_CommonBufferSize() { return g_common_size; }

int D3D11UploadBlockImage(ID3D11Texture2D* texture, int format, int mip_count, int texture_width, int texture_height,
                          const BASEIMAGE* image, int faces, int async, int source_x, int source_y) {
  if (texture == nullptr || image == nullptr || image->pixels == nullptr) return -1;
  if (BlockFormatOfCode(image->color_format.format_code) != format) return -1;
  // The source must start on a block corner, because whole blocks are copied and never decoded.
  if (source_x < 0 || source_y < 0 || (source_x & 3) != 0 || (source_y & 3) != 0 || source_x >= image->width ||
      source_y >= image->height)
    return -1;
  const int block = BlockBytes(format);
  const int image_levels = std::max(1, static_cast<int>(image->mip_count));
  const int texture_levels = std::max(1, mip_count);
  const int levels = std::min(texture_levels, image_levels);
  // Blocks across and down level k of the image.
  const auto across = [&](int k) { return (std::max(1, image->width >> k) + 3) / 4; };
  const auto down = [&](int k) { return (std::max(1, image->height >> k) + 3) / 4; };
  // A level 10 pixels wide takes (10 + 3) / 4 = 3 blocks across, the last only partly used.
  const auto level_bytes = [&](int k) { return static_cast<size_t>(across(k)) * down(k) * block; };
  // Each face holds all the image's levels, also those the texture does not take.
  size_t face_bytes = 0;
  // An 8 x 8 BC1 image with 4 levels takes 32 + 8 + 8 + 8 = 56 bytes a face, so face 2 starts at
  // byte 112. Counting only the copied levels would misplace every face after the first.
  for (int k = 0; k < image_levels; ++k) face_bytes += level_bytes(k);
  std::vector<uint8_t> staging;
  for (int face = 0; face < faces; ++face) {
    const auto* level_at = static_cast<const uint8_t*>(image->pixels) + face_bytes * static_cast<size_t>(face);
    for (int k = 0; k < levels; ++k) {
      // The texture's blocks at this level, filled from the image's blocks that lie under them
      // (from the source's block at this level on), zero past the image's last block.
      const int w = std::max(1, texture_width >> k), h = std::max(1, texture_height >> k);
      const int tex_across = (w + 3) / 4, tex_down = (h + 3) / 4;
      // The source corner halves with each level and is rounded down to a block: a source_x of 8
      // is block 2, then 1, then 0.
      const int from_x = (source_x >> k) / 4, from_y = (source_y >> k) / 4;
      const size_t pitch = static_cast<size_t>(tex_across) * block;
      // Refilled with zeros for each level, which clears what the level before left and supplies
      // the blocks past the image's edge.
      staging.assign(pitch * static_cast<size_t>(tex_down), 0);
      // The lower bound of 0 is needed: an image 9 wide with source_x 8 has 1 block across at
      // level 1, and the source starts at block 1, so nothing is left to copy.
      const int copy_across = std::max(0, std::min(tex_across, across(k) - from_x));
      for (int row = 0; row < tex_down && from_y + row < down(k); ++row)
        std::memcpy(&staging[static_cast<size_t>(row) * pitch],
                    level_at + (static_cast<size_t>(from_y + row) * across(k) + from_x) * block,
                    static_cast<size_t>(copy_across) * block);
      // The box covers whole blocks, as D3D11 asks of block formats, so a level 10 pixels wide is
      // written as 12.
      const D3D11_BOX box{0, 0, 0, static_cast<UINT>(tex_across * 4), static_cast<UINT>(tex_down * 4), 1};
      // Subresources are counted with the texture's own levels, not the number copied: with 4
      // texture levels, face 2 starts at 8 even if the image has one level.
      D3D11Api_UpdateSubresourceAsync(texture, static_cast<uint32_t>(face * texture_levels + k), &box, staging.data(),
                                      static_cast<uint32_t>(pitch), 0, async);
      level_at += level_bytes(k);
    }
  }
  return 0;
}

}  // namespace ZiDiv
