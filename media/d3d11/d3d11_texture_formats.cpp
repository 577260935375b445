#include "media/d3d11/d3d11_texture_formats.h"

#include <algorithm>
#include <vector>

#include "media/core/log.h"
#include "media/d3d11/d3d11_device.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image.h"
#include "media/image/convert_pixel_format.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_texture_formats_detail {

constexpr DXGI_FORMAT kEightBitTexture = DXGI_FORMAT_B8G8R8A8_UNORM;

// The block format a base image of the code goes into unchanged.
DXGI_FORMAT BlockFormatOfCode(int code) {
  switch (code) {
    case 1: return DXGI_FORMAT_BC1_UNORM;
    case 3: return DXGI_FORMAT_BC2_UNORM;
    case 5: return DXGI_FORMAT_BC3_UNORM;
    case 6: return DXGI_FORMAT_BC7_UNORM;
    case 7: return DXGI_FORMAT_BC7_UNORM_SRGB;
    default: return DXGI_FORMAT_UNKNOWN;
  }
}

int BlockBytes(int format) { return format == DXGI_FORMAT_BC1_UNORM ? 8 : 16; }

// Halves 32-bit pixels: each pixel the average of the two by two below it, rounding down; an
// odd last column or row is taken twice.
std::vector<uint32_t> Halve(const std::vector<uint32_t>& in, int w, int h, int* out_w, int* out_h) {
  const int hw = std::max(1, w / 2), hh = std::max(1, h / 2);
  std::vector<uint32_t> out(static_cast<size_t>(hw) * hh);
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < hw; ++x) {
      const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
      const uint32_t p[4] = {in[static_cast<size_t>(y0) * w + x0], in[static_cast<size_t>(y0) * w + x1],
                             in[static_cast<size_t>(y1) * w + x0], in[static_cast<size_t>(y1) * w + x1]};
      uint32_t v = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = 0;
        for (uint32_t q : p) sum += (q >> shift) & 0xFF;
        v |= (sum / 4) << shift;
      }
      out[static_cast<size_t>(y) * hw + x] = v;
    }
  *out_w = hw;
  *out_h = hh;
  return out;
}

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
  if (row < 0 || row >= static_cast<int>(sizeof(GetD3D11Formats().texture) / sizeof(int32_t))) return 0;
  const int table = GetD3D11Formats().texture[row];
  // Channel formats: integer 16-bit, float, one- and two-channel, drawable or not.
  if ((row >= 24 && row <= 34) || (row >= 38 && row <= 48)) return table;
  // A block row the device takes keeps its blocks; one it lacks falls back to plain pixels.
  if (row >= 12 && row <= 18 && D3D11IsBlockFormat(table)) return table;
  // The 16-bit rows of a 16-bit screen hold 16-bit texels where the device has the format: with
  // alpha (its key turned transparent), with the one-bit alpha of the alpha test, and drawable.
  // The plain row keeps 32-bit texels with their alpha, as the plain 32-bit row does, so that
  // its colour key still turns transparent.
  if ((row == 8 || row == 10 || row == 35) && D3D11IsSixteenBitFormat(table)) return table;
  return kEightBitTexture;
}

int D3D11UploadArgbLevels(ID3D11Texture2D* texture, int format, int mip_count, int texture_width,
                          int texture_height, int x, int y, const uint32_t* pixels, int w, int h) {
  if (texture == nullptr || pixels == nullptr || w <= 0 || h <= 0) return -1;
  const ColorFormat* to = Graphics_D3D11_GetFormatColorData(format);
  const ColorFormat* from = Graphics_D3D11_GetFormatColorData(kEightBitTexture);
  if (to == nullptr || from == nullptr) return -1;
  std::vector<uint32_t> level(pixels, pixels + static_cast<size_t>(w) * h);
  std::vector<uint8_t> converted;
  int lw = w, lh = h;
  const int levels = std::max(1, mip_count);
  for (int k = 0; k < levels; ++k) {
    if (k > 0) level = Halve(level, lw, lh, &lw, &lh);
    // The rectangle of this level, cut to the level's size.
    const int tw = std::max(1, texture_width >> k), th = std::max(1, texture_height >> k);
    const int left = x >> k, top = y >> k;
    const int right = std::min(tw, std::max(left + 1, left + lw)), bottom = std::min(th, std::max(top + 1, top + lh));
    if (right <= left || bottom <= top) break;
    const int cw = right - left, ch = bottom - top;
    const void* data = level.data();
    int pitch = lw * 4;
    if (format != kEightBitTexture) {
      pitch = cw * to->bytes_per_pixel;
      converted.assign(static_cast<size_t>(pitch) * ch, 0);
      const ImageRect rect{0, 0, cw, ch};
      if (ConvertPixelFormatRect(converted.data(), pitch, to, level.data(), lw * 4, from, nullptr, 0, nullptr, 0, 0,
                                 &rect, 0, 0, 0, 0, 0) < 0)
        return -1;
      data = converted.data();
    }
    const D3D11_BOX box{static_cast<UINT>(left), static_cast<UINT>(top), 0, static_cast<UINT>(right),
                        static_cast<UINT>(bottom), 1};
    D3D11Api_UpdateSubresource(texture, static_cast<uint32_t>(k), &box, data, static_cast<uint32_t>(pitch), 0);
  }
  return 0;
}

int D3D11UploadBlockImage(ID3D11Texture2D* texture, int format, int mip_count, int texture_width, int texture_height,
                          const BASEIMAGE* image) {
  if (texture == nullptr || image == nullptr || image->pixels == nullptr) return -1;
  if (BlockFormatOfCode(image->color_format.format_code) != format) return -1;
  // Only the whole texture, with the image's blocks covering it.
  const int aligned_w = (image->width + 3) & ~3, aligned_h = (image->height + 3) & ~3;
  if (aligned_w != texture_width || aligned_h != texture_height) {
    LogAddUtf16Text(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    return -1;
  }
  const int block = BlockBytes(format);
  const int levels = std::min(std::max(1, mip_count), std::max(1, static_cast<int>(image->mip_count)));
  const auto* at = static_cast<const uint8_t*>(image->pixels);
  for (int k = 0; k < levels; ++k) {
    const int w = std::max(1, texture_width >> k), h = std::max(1, texture_height >> k);
    const size_t pitch = static_cast<size_t>((w + 3) / 4) * static_cast<size_t>(block);
    const size_t bytes = pitch * static_cast<size_t>((h + 3) / 4);
    const D3D11_BOX box{0, 0, 0, static_cast<UINT>((w + 3) & ~3), static_cast<UINT>((h + 3) & ~3), 1};
    D3D11Api_UpdateSubresource(texture, static_cast<uint32_t>(k), &box, at, static_cast<uint32_t>(pitch), 0);
    at += bytes;
  }
  return 0;
}

}  // namespace ZiDiv
