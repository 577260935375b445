#include "media/image/dib.h"

#include <cstring>

#include "media/image/base_image_ops.h"
#include "media/image/image_memory.h"

namespace ZiDiv {

namespace dib_detail {

bool IsRgb24(const ColorFormat& f) {
  return f.format_code == kColorFormatPlain && f.channel_count == 0 && f.bytes_per_pixel == 3 &&
         f.red_mask == 0xFF0000u && f.green_mask == 0xFF00u && f.blue_mask == 0xFFu;
}

// The shift and width of a mask, scanning its bits from bit 0.
void MaskShape(uint32_t mask, uint8_t* shift, uint8_t* width) {
  int s = 0;
  while (s < 32 && (mask >> s & 1u) == 0) ++s;
  int w = 0;
  while (s + w < 32 && (mask >> (s + w) & 1u) != 0) ++w;
  *shift = static_cast<uint8_t>(s < 32 ? s : 0);
  *width = static_cast<uint8_t>(w);
}

}  // namespace dib_detail

int ConvertBaseImageToDIB(BASEIMAGE* image, BitmapInfo* info, void** bits) {
  namespace d = dib_detail;
  const ColorFormat& f = image->color_format;
  if (image->pixels == nullptr || image->width <= 0 || image->height <= 0) return -1;
  std::memset(&info->header, 0, sizeof(info->header));
  info->header.size = 40;
  info->header.width = image->width;
  info->header.height = -image->height;
  info->header.planes = 1;
  const size_t width = static_cast<size_t>(image->width);
  const size_t height = static_cast<size_t>(image->height);
  if (f.color_bits == 8 && f.bytes_per_pixel == 1 && f.format_code == kColorFormatPlain) {
    info->header.bit_count = 8;
    std::memcpy(info->colors, f.palette, sizeof(info->colors));
    const size_t stride = (width + 3) & ~size_t{3};
    if (stride == static_cast<size_t>(image->pitch)) {
      *bits = image->pixels;
      return 0;
    }
    auto* out = static_cast<uint8_t*>(AllocImageMemory(stride * height));
    if (out == nullptr) return -1;
    for (size_t y = 0; y < height; ++y) {
      std::memcpy(out + y * stride, static_cast<const uint8_t*>(image->pixels) + y * image->pitch, width);
    }
    *bits = out;
    return 1;
  }
  info->header.bit_count = 24;
  const size_t stride = (width * 3 + 3) & ~size_t{3};
  if (d::IsRgb24(f) && stride == static_cast<size_t>(image->pitch)) {
    *bits = image->pixels;
    return 0;
  }
  auto* out = static_cast<uint8_t*>(AllocImageMemory(stride * height));
  if (out == nullptr) return -1;
  if (d::IsRgb24(f)) {
    for (size_t y = 0; y < height; ++y) {
      std::memcpy(out + y * stride, static_cast<const uint8_t*>(image->pixels) + y * image->pitch, width * 3);
    }
  } else {
    BASEIMAGE dest{};
    InitColorFormatRGB24(&dest.color_format);
    dest.width = image->width;
    dest.height = image->height;
    dest.pitch = static_cast<int32_t>(stride);
    dest.pixels = out;
    if (BltBaseImageAt(0, 0, image, &dest) != 0) {
      FreeImageMemory(out);
      return -1;
    }
  }
  *bits = out;
  return 1;
}

int ConvertDIBToBaseImage(const BitmapInfo* info, const void* bits, BASEIMAGE* image,
                          int copy_flag) {
  namespace d = dib_detail;
  std::memset(image, 0, sizeof(*image));
  const BitmapInfoHeader& h = info->header;
  const int bit_count = h.bit_count;
  const bool top_down = h.height < 0;
  const bool fields = h.compression == 3 && (bit_count == 16 || bit_count == 24 || bit_count == 32);
  const bool plain = h.compression == 0 && (bit_count == 16 || bit_count == 24);
  if (!top_down || (!fields && !plain) || h.width <= 0 || h.height == INT32_MIN) return -1;
  ColorFormat& f = image->color_format;
  if (fields) {
    uint32_t masks[3];
    std::memcpy(masks, info->colors, sizeof(masks));
    f.color_bits = static_cast<uint8_t>(bit_count);
    f.bytes_per_pixel = static_cast<uint8_t>(bit_count / 8);
    f.red_mask = masks[0];
    f.green_mask = masks[1];
    f.blue_mask = masks[2];
    d::MaskShape(masks[0], &f.red_shift, &f.red_width);
    d::MaskShape(masks[1], &f.green_shift, &f.green_width);
    d::MaskShape(masks[2], &f.blue_shift, &f.blue_width);
    const uint32_t all = bit_count == 32 ? 0xFFFFFFFFu : (1u << bit_count) - 1;
    if (f.red_width + f.green_width + f.blue_width != bit_count) {
      f.unused_mask = all & ~(masks[0] | masks[1] | masks[2]);
      d::MaskShape(f.unused_mask, &f.unused_shift, &f.unused_width);
    }
  } else if (bit_count == 16) {
    InitColorFormatFromMasks(&f, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    UpdateColorFormatUnusedMask(&f);
  } else {
    InitColorFormatRGB24(&f);
    UpdateColorFormatUnusedMask(&f);
  }
  const int64_t pitch = (static_cast<int64_t>(f.bytes_per_pixel) * h.width + 3) & ~int64_t{3};
  if (pitch > INT32_MAX) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  image->width = h.width;
  image->height = -h.height;
  image->pitch = static_cast<int32_t>(pitch);
  const size_t size = static_cast<size_t>(image->pitch) * static_cast<size_t>(image->height);
  if (copy_flag == 0) {
    image->pixels = const_cast<void*>(bits);
    return 0;
  }
  void* copy = AllocImageMemory(size);
  if (copy == nullptr) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  std::memcpy(copy, bits, size);
  image->pixels = copy;
  return 0;
}

}  // namespace ZiDiv
