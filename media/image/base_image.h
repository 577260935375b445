#pragma once
// Base images: plain blocks of pixels in memory described by a colour format.
//
// Every image the media layer reads from a file, builds in memory or hands between its parts
// is a BASEIMAGE. The image readers fill them, graphics turns them into graphs, fonts draw
// glyphs into them, the software renderer converts them into its own images and the writers
// store them as files.
#include <cstdint>

namespace ZiDiv {

// What kind of pixel data a colour format describes.
enum ColorFormatCode : uint8_t {
  kColorFormatPlain = 0,  // pixels (palette, mask or channel format)
  kColorFormatDxt1 = 1,   // block-compressed, 8 bytes per 4x4 block
  kColorFormatDxt2 = 2,   // block-compressed, 16 bytes per block (codes 2 to 7)
  kColorFormatDxt3 = 3,
  kColorFormatDxt4 = 4,
  kColorFormatDxt5 = 5,
  kColorFormatBc7 = 6,
  kColorFormatBc7Srgb = 7,
};

// One palette entry, in the byte order it has in memory.
struct PaletteEntry {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t alpha;
};

// A pixel layout. A palette format has 1 byte per pixel, code 0 and channel count 0: each
// byte indexes the palette, and the channel masks describe a palette entry read as a
// little-endian 32-bit value. A mask format (channel count 0) packs each pixel into 1 to 4
// little-endian bytes read through the masks and shifts. A channel format (channel count and
// bits per channel nonzero) stores red, green, blue, alpha at bits-per-channel each.
struct ColorFormat {
  uint8_t format_code;       // ColorFormatCode
  uint8_t channel_count;     // channel formats: 1 to 4; 0 for mask formats
  uint8_t bits_per_channel;  // channel formats: 8, 16 or 32; 0 for mask formats
  uint8_t float_flag;        // 1 when the channels are 16-bit half or 32-bit single floats
  uint8_t bytes_per_pixel;   // 1 to 16
  uint8_t color_bits;        // mask formats: 8, 16, 24, 32; block formats: 4 (DXT1) or 8
  uint8_t unused_shift;
  uint8_t unused_width;
  uint8_t red_width, green_width, blue_width, alpha_width;  // alpha width 0: no alpha
  uint8_t red_shift, green_shift, blue_shift, alpha_shift;
  uint32_t red_mask, green_mask, blue_mask, alpha_mask;
  uint32_t unused_mask;
  int32_t highest_palette_index;  // palette formats: normally 255; 0 otherwise
  PaletteEntry palette[256];
};

// An image record. Records are copied by value freely; only one copy may be released.
struct BASEIMAGE {
  ColorFormat color_format;
  int32_t width;
  int32_t height;
  int32_t pitch;     // bytes from one row to the next; 0 for block-compressed data
  void* pixels;      // owned unless the record is a view made by DeriveBaseImage
  int32_t mip_count; // 0 or 1: one level; N > 1: N levels one after another
  int32_t cube_map;  // 0, or 6 when the buffer holds six faces one after another
};

}  // namespace ZiDiv
