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

// A bitmap's layout, whatever header described it: the 12-byte core header (3-byte colour
// entries), the 40-byte header (masks after it with bit fields), or the longer headers that
// carry their masks (and an alpha mask) inside.
struct DibLayout {
  int32_t width;
  int32_t height;  // absolute
  bool top_down;
  int bit_count;
  uint32_t compression;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
  uint32_t masks[4];     // red, green, blue, alpha (bit fields)
  uint32_t image_size;   // bytes of the pixel data as the header gives them (may be 0)
  int palette_entries;
  PaletteEntry palette[256];  // reserved bytes 0
};

// Reads the header, masks and colour table at `info` (`available` bytes). Returns the bytes
// they took, or 0 when they are incomplete or no header of a known size.
size_t ParseDibHeader(const uint8_t* info, size_t available, DibLayout* layout);

// Draws the pixel data of a bitmap into a new top-down 24-bit image, as the system's bitmap
// drawing would: every depth of 1, 4, 8, 16, 24 and 32 bits, run-length data of 8 and 4 bits
// (bottom-up; pixels the codes skip stay black), bit fields of 16 and 32 bits with any
// contiguous masks (alpha dropped), rows in either order. The pitch is 3 x width rounded up to
// 4. -1 for a layout the system would not draw, data shorter than its rows, or no memory.
int DrawDibToRgb24(const DibLayout& layout, const uint8_t* bits, size_t bits_size, BASEIMAGE* image);
// Whether DrawDibToRgb24 takes the layout.
bool CanDrawDib(const DibLayout& layout);
// The system's route for a bitmap: drawn into a 24-bit section (DrawDibToRgb24), whose rows are
// then copied into a buffer of their own for the image. A section that cannot be drawn logs
// "ＤＩＢの作成に失敗しました3", a copy without memory "２４ビットカラー化したグラフィックを格納する
// メモリ領域の確保に失敗しました"; both -1 with the image cleared.
int DrawDibThroughSection(const DibLayout& layout, const uint8_t* bits, size_t bits_size, BASEIMAGE* image);

// Run-length data (RLE8 or RLE4 by the layout's compression) into one index byte per pixel of
// the top-down rows of `out`, and, when `written` is given, 1 into the same place of `written`
// for each pixel the codes set. Codes that would leave the image or the data end the decode;
// what was written stays.
void DecodeDibRunLength(const DibLayout& layout, const uint8_t* data, size_t size, uint8_t* out, size_t stride,
                        uint8_t* written);

// A bitmap of our own making, standing where the system would hand out a DIB section: a
// top-down bitmap with its 40-byte header (masks in the first three colour entries with bit
// fields, the colour table up to 8 bits) and rows of `stride` bytes. Freed by DeleteDIBGraph.
struct DibSection {
  BitmapInfo info;
  int32_t stride;
  void* bits;
};

// Draws a bitmap (any layout ConvertDIBToBaseImage takes) into a new top-down bitmap, mirrored
// left to right with `mirror`. With a format: 16 colour bits give 16-bit bit fields of its
// masks; more than 24 bits from a source that is not 24-bit give 32-bit bit fields; 32 bits
// from a 24-bit source give 24 bits (and the format becomes the 24-bit layout); other formats
// their colour bits (8 bits through the format's palette). Without one, an 8-bit source keeps
// its table and anything else becomes 24-bit. Null on failure.
DibSection* CreateDIBGraph(const BitmapInfo* info, const void* bits, int mirror, ColorFormat* format);
void DeleteDIBGraph(DibSection* section);

// Describes the image as a top-down DIB in `info`: 8-bit with its palette, else 24-bit. -1
// when memory runs out or the image cannot be converted; 0 when `*bits` is the image's own
// pixel buffer; 1 when it is a new buffer from the image allocator.
int ConvertBaseImageToDIB(BASEIMAGE* image, BitmapInfo* info, void** bits);

// Describes a top-down DIB of 16, 24 or 32 bits with bit fields, or of 16 or 24 bits
// uncompressed, as a base image over `bits` (or over a copy with copy_flag). A top-down 32-bit
// DIB without bit fields is refused. Every other DIB (bottom-up rows, palettes, run-length
// data, other masks, the core header) is drawn into a new 24-bit image (DrawDibToRgb24). The
// header, masks and colour table are read as far as the header's size says; run-length data
// is as long as the header's image size. 0 or -1.
int ConvertDIBToBaseImage(const BitmapInfo* info, const void* bits, BASEIMAGE* image,
                          int copy_flag);

}  // namespace ZiDiv
