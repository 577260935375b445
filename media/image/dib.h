#pragma once
// Device-independent bitmaps in memory: the header and colour table that describe a block of
// bitmap rows, and the conversions between them and base images that need no drawing by the
// system.
#include <cstdint>

#include "media/image/base_image.h"

namespace ZiDiv {

// The 40-byte bitmap header, field for field.
struct BitmapInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;  // negative: rows top to bottom
  uint16_t planes;
  uint16_t bit_count;
  uint32_t compression;  // 0 none, 3 bit fields
  uint32_t image_size;
  int32_t x_pixels_per_meter;
  int32_t y_pixels_per_meter;
  uint32_t colors_used;
  uint32_t colors_important;
};

// The header and room for 256 colour entries (blue, green, red, reserved); with bit fields
// the first three entries hold the red, green and blue masks.
struct BitmapInfo {
  BitmapInfoHeader header;
  PaletteEntry colors[256];
};

// Describes the image as a top-down DIB in `info`: 8-bit with its palette, else 24-bit. -1
// when memory runs out or the image cannot be converted; 0 when `*bits` is the image's own
// pixel buffer; 1 when it is a new buffer from the image allocator.
int ConvertBaseImageToDIB(BASEIMAGE* image, BitmapInfo* info, void** bits);

// Describes a top-down DIB of 16, 24 or 32 bits with bit fields, or of 16 or 24 bits
// uncompressed, as a base image over `bits` (or over a copy with copy_flag). Other DIBs need
// the system's drawing, which is not available here: -1.
int ConvertDIBToBaseImage(const BitmapInfo* info, const void* bits, BASEIMAGE* image,
                          int copy_flag);

}  // namespace ZiDiv
