#pragma once
// In-memory images of the software renderer.
//
// A MEMIMG is a small record that views a rectangle of pixels; the pixels themselves, with
// their format, palette and colour key, belong to a reference-counted MemImgBase that any
// number of MEMIMG records may share. Deriving a view never copies pixels.
//
// Pixel formats (MemImgPixelFormat):
//   0  16-bit R5G6B5; with alpha 4 bytes per pixel (the colour word, then the alpha byte,
//      then a byte that carries nothing); with a palette 1 byte per pixel
//   1  32-bit X8R8G8B8; with alpha A8R8G8B8 (alpha in byte 3); with a palette 1 byte
//   2  8-bit single channel (pattern graphs), never palette or alpha
//   3  16-bit single channel, never palette or alpha
#include <cstdint>

#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct ColorFormat;
struct BASEIMAGE;

using MemImgPixelFormat = int32_t;
inline constexpr MemImgPixelFormat kMemImgFormatRgb565 = 0;
inline constexpr MemImgPixelFormat kMemImgFormatXrgb8888 = 1;
inline constexpr MemImgPixelFormat kMemImgFormatChannel8 = 2;
inline constexpr MemImgPixelFormat kMemImgFormatChannel16 = 3;

// The marker of a record that holds an image.
inline constexpr uint32_t kMemImgMarker = 0x12345678u;

struct MemImgBase {
  int32_t ref_count;               // records that view this base
  int32_t width;
  int32_t height;
  int32_t pitch;                   // bytes from one row to the next
  int32_t pitch_log2;              // L when the pitch is 2^L, else -1
  const ColorFormat* color_data;   // its bytes_per_pixel is the pixel size
  int32_t use_color_key;           // 0: the kernels ignore their transparent flag
  uint32_t color_key;              // a pixel value, or a palette index
  MemImgPixelFormat format;
  int32_t use_palette;
  int32_t palette_count;           // palette entries in use
  int32_t use_alpha;
  void* palette;                   // 256 entries of 2 (format 0) or 4 (format 1) bytes
  void* palette_copy;              // second half of the palette's 2,048-byte block
  uint8_t* pixels;                 // pitch x height bytes
};

// Owned by its holder, who keeps it zeroed before first use.
struct MEMIMG {
  uint32_t marker;   // kMemImgMarker while the record holds an image
  int32_t width;
  int32_t height;
  uint8_t* pixels;   // first pixel of this view inside the base's buffer
  MemImgBase* base;
};

// The colour-format record of a kind of image, built on first use and kept for the life of
// the program. Null for a format outside 0..3. Formats 2 and 3 ignore the switches.
const ColorFormat* GetMemImgColorData(MemImgPixelFormat format, int alpha, int palette);

// Creates an image on an empty record. Pitch -1 asks for the row bytes rounded up to 16. Every
// pixel byte of a new image is 0 (black, and transparent where the image has alpha), as on a
// new device texture, so that nothing drawn from an image depends on what its memory held.
// Returns 0, or -1 for a record that already holds an image, a negative size, a pitch
// shorter than a row, or memory that cannot be had.
int CreateMemImg(MEMIMG* image, int width, int height, int pitch, uint32_t color_key,
                 MemImgPixelFormat format, int use_palette, int use_alpha);

// Clears the record, then creates a plain image of the format (-1: the screen format).
int CreateMemImgOfFormat(MEMIMG* image, int width, int height, MemImgPixelFormat format);

// The format that images created with format -1 take (1 for 32-bit screens, 0 for 16-bit).
int SetMemImgScreenFormat(MemImgPixelFormat format);
MemImgPixelFormat GetMemImgScreenFormat();

// Makes `view` show the rectangle (x, y, width, height) of `parent`. A rectangle that leaves
// the parent, or a negative size, changes nothing. What the view held before is released.
void MakeDerivedMemImg(MEMIMG* view, const MEMIMG* parent, int x, int y, int width,
                       int height);

// Drops the record's hold on its base; the last hold frees the base and its buffers.
void ReleaseMemImg(MEMIMG* image);

// 1 when the record holds an image, else 0. Inline: every draw asks it of its images.
inline int IsMemImgValid(const MEMIMG* image) {
  return image->marker == kMemImgMarker && image->base != nullptr ? 1 : 0;
}

// Bytes per pixel of the record's image.
int MemImgPixelSize(const MEMIMG* image);

// Fills a rectangle of the view (null: the whole view) with one pixel value.
void FillMemImgRect(MEMIMG* image, const IntRect* rect, uint32_t value);

// Converts a rectangle of `src` (null: all of it) into `dst` at (x, y). Returns the
// conversion's result: negative on failure.
int CopyMemImgRect(MEMIMG* dst, const MEMIMG* src, const IntRect* src_rect, int dst_x,
                   int dst_y);

// Converts the rectangle (src_x, src_y, width, height) of a base image, with an alpha image
// or null, into `dst` at (dst_x, dst_y). Returns 0, or the conversion's negative result.
int ConvertBaseImageToMemImg(const BASEIMAGE* src, const BASEIMAGE* alpha, MEMIMG* dst,
                             int src_x, int src_y, int width, int height, int dst_x,
                             int dst_y, int use_color_key);

}  // namespace ZiDiv
