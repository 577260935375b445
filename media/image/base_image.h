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
  int32_t pitch;      // bytes from one row to the next; 0 for block-compressed data
  void* pixels;       // owned unless the record is a view made by DeriveBaseImage
  int32_t mip_count;  // 0 or 1: one level; N > 1: N levels one after another
  int32_t cube_map;   // 0, or 6 when the buffer holds six faces one after another
};

// The ready-made formats. Each fills only the fields its layout uses and always returns 0.
int InitColorFormatARGB8(ColorFormat* format);
int InitColorFormatXRGB8(ColorFormat* format);
int InitColorFormatRGB24(ColorFormat* format);
int InitColorFormatR5G6B5(ColorFormat* format);
int InitColorFormatX1R5G5B5(ColorFormat* format);
// 8-bit palette with the fixed 3-3-2 palette; with alpha_flag the entries carry alpha 255.
int InitColorFormatPal8(ColorFormat* format, int alpha_flag);
// 8-bit palette whose entry i is grey i.
int InitColorFormatGray8(ColorFormat* format);
// 8-bit palette whose entries the caller fills.
int InitColorFormatPal8Blank(ColorFormat* format);

// Clears the record and describes a channel format (channel_count and bits_per_channel both
// nonzero) or a mask format of color_bits with the given masks. Always 0.
int InitColorFormatFromMasks(ColorFormat* format, int color_bits, uint32_t red_mask,
                             uint32_t green_mask, uint32_t blue_mask, uint32_t alpha_mask,
                             int channel_count, int bits_per_channel, int float_flag);

// The colour format of a device format number (the numbering the older device and the
// four-character code of DirectDraw Surface files share): 0 and the record filled, or -1 for a
// number without a colour layout (block formats among them), the record left alone.
int InitColorFormatFromFormatNumber(ColorFormat* format, uint32_t number);

// Recomputes the unused mask from the colour bits and the four channel masks.
int UpdateColorFormatUnusedMask(ColorFormat* format);

// Allocators: set the format, width, height and a pitch rounded up to 4 bytes, allocate
// pitch x height bytes (contents undefined) and clear the mip and cube fields. -1 when the
// size is negative or too large or the allocation fails; the pixel pointer is then null.
int CreateBaseImageARGB8(int width, int height, BASEIMAGE* image);
int CreateBaseImageXRGB8(int width, int height, BASEIMAGE* image);
int CreateBaseImageRGB24(int width, int height, BASEIMAGE* image);
int CreateBaseImagePal8(int width, int height, BASEIMAGE* image, int alpha_flag);
// Four 32-bit float channels, 16 bytes per pixel, pitch width x 16.
int CreateBaseImageFloat4(int width, int height, BASEIMAGE* image);
int CreateBaseImageInFormat(int width, int height, const ColorFormat* format, BASEIMAGE* image);

// Frees the pixel buffer (when there is one) and clears the record. Always 0. Never call it
// on a view made by DeriveBaseImage.
int ReleaseBaseImage(BASEIMAGE* image);

// Makes `view` a view of the rectangle (x1, y1) inclusive to (x2, y2) exclusive of `source`,
// sharing its pixels. -1 for an empty or outside rectangle, block-compressed data or an image
// with mip maps.
int DeriveBaseImage(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view);

// Byte size of the pixel data, with every mip level; -1 for an unknown format code.
int64_t GetBaseImageDataSize(const BASEIMAGE* image);
// Byte size of the pixel buffer as the image readers lay an image out: each face (six for a
// cube map) with its levels one after another, level 0 at the image's pitch and each further
// level packed, max(1, width >> k) x max(1, height >> k) pixels; of blocks, every level in whole
// blocks, a chain of levels halving from the size rounded up to whole blocks. -1 for an
// unknown format code.
int64_t GetBaseImageBufferSize(const BASEIMAGE* image);

// Fast half-float conversions: no denormals, infinities or NaNs; the mantissa is truncated.
float HalfFloatToFloat(uint16_t half);
uint16_t FloatToHalfFloat(float value);

// Lookup tables shared by the image library, the filters and the movie decoders.
struct BaseImageTables {
  uint8_t clamp[1280];    // entry v + 512 is v clamped to 0..255, for v from -512 to 767
  int32_t v_to_red[256];  // YUV to RGB in 14-bit fixed point (studio range)
  int32_t u_to_green[256];
  int32_t v_to_green[256];
  int32_t u_to_blue[256];
  int32_t y_scale[256];
  uint8_t multiply[256][256];  // [a][c] = a x c / 255
  uint8_t divide[256][256];    // [a][c] = 0 for c = 0, else min(255 x a / c, 255)
};

// The tables; filled by InitializeBaseImageModule.
const BaseImageTables& GetBaseImageTables();

// -1 when already started; otherwise builds the tables and returns 0.
int InitializeBaseImageModule();
// -1 when not started; otherwise clears the started mark and returns 0.
int TerminateBaseImageModule();

}  // namespace ZiDiv
