#pragma once
// Turning an image file, or a file image in memory, into a base image: the fixed chain of
// readers, the load options (mirroring, block decoding, premultiplied alpha or colour-key
// transparency) and the loading of a colour image with a separate alpha image.
#include <cstddef>
#include <cstdint>

#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/image/dib.h"

namespace ZiDiv {

struct ImageLoadParams {
  int header_only;                      // 1: format and size only, no load options
  StreamFunctionTable stream_functions;  // reads files by name
  StreamDataOps file_ops;               // carried for the callers
  StreamDataOps memory_ops;             // how the readers read the file image in memory
  int premultiply;                      // 1: premultiplied alpha, or the colour key
  int decompress;                       // 1: block-compressed data decoded after reading
  int color_key_mode;                   // 1: the key colour turns transparent
  uint32_t key_color;                   // 0x00RRGGBB
};

// The module's defaults that the graphics front end sets.
void SetImageLoadColorKeyMode(int mode);
void SetImageLoadTransparentColor(uint32_t color);

int InitImageLoadParams(ImageLoadParams* params, int header_only);

// Offers the stream to every reader in turn; 0 at the first that accepts it, else -1.
int ReadImageFromStream(const ImageLoadParams* params, StreamData* stream, BASEIMAGE* image);

// Loads from the named file (wide format) or, with from_memory, from the memory image.
// With make_dib the result is also described as a DIB: `*out_info` receives a new bitmap info
// block (freed with FreeImageMemory) and `*out_bits` the rows, which are the out image's own
// pixels, or a new buffer when the out image's pixels had to be dropped (its pixel pointer is
// then null). 0 or -1; the out image is written only on success.
int LoadBaseImageWithParams(const ImageLoadParams* params, const char16_t* file_name,
                            const void* memory_image, std::size_t memory_size, int from_memory,
                            int make_dib, int mirror, int separate_alpha, BASEIMAGE* out_image,
                            BitmapInfo** out_info, void** out_bits);
int LoadBaseImageDefault(const char16_t* file_name, const void* memory_image,
                         std::size_t memory_size, int from_memory, int make_dib, int mirror,
                         int separate_alpha, BASEIMAGE* out_image, BitmapInfo** out_info,
                         void** out_bits);

// Loads an image as a bitmap of our own (see CreateDIBGraph): from the named file, or with
// from_memory from the memory image; mirrored left to right with `mirror`; in `format` when
// given. Null on failure; freed by DeleteDIBGraph.
DibSection* LoadImageToDIBInFormat(const char16_t* file_name, const void* memory_image, std::size_t memory_size,
                                   int from_memory, int mirror, ColorFormat* format);
DibSection* LoadImageToDIB(const char16_t* file_name, int mirror, ColorFormat* format);

// -1 when the colour image failed, 0 when both loaded, 1 when only the colour image did.
// Alpha source 0: the file named by MakeAlphaImageFileName; 1: the alpha memory image.
int LoadImageAndAlphaImage(const ImageLoadParams* params, const char16_t* file_name,
                           const void* memory_image, std::size_t memory_size, int from_memory,
                           const void* alpha_memory_image, std::size_t alpha_memory_size,
                           int alpha_source, BASEIMAGE* out_image, BASEIMAGE* out_alpha_image,
                           int mirror, int separate_alpha);

// The name with "_a" before the extension of its last path element ("title.png" gives
// "title_a.png"; a name without one gets "_a" appended). `size` is in bytes; the result is
// cut to fit and always terminated.
void MakeAlphaImageFileName(const char16_t* file_name, char16_t* out, std::size_t size);

// Turns an image with alpha into premultiplied 32-bit ARGB in place; others stay as they
// are. 0 or -1.
int PremultiplyBaseImageAlpha(BASEIMAGE* image);

}  // namespace ZiDiv
