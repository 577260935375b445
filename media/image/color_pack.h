#pragma once
// Colour packing and pixel access: 8-bit red, green, blue and alpha into and out of the pixel
// values of a colour format, the colour values of the current screen, and single pixels of
// base images in any format.
#include <cstdint>

#include "media/image/base_image.h"

namespace ZiDiv {

// The pixel value of (red, green, blue, alpha), each 0 to 255, in `format`. Palette formats
// give the index of the nearest palette entry (the first of equally near ones; alpha is not
// compared).
uint32_t PackColorInFormat(const ColorFormat* format, int red, int green, int blue, int alpha);

// Splits a pixel value into 8-bit channels; any out pointer may be null.
void UnpackColorInFormat(const ColorFormat* format, uint32_t value, int* red, int* green, int* blue,
                         int* alpha);

// Which screen the colour values of the drawing functions are packed for: null while a
// graphics device drives the screen (colours are 0xFFRRGGBB), else the software screen's
// colour format, which is copied. The graphics front end sets it when the screen changes.
void SetScreenColorFormat(const ColorFormat* software_screen_format);

// The colour value the drawing functions take for (red, green, blue), and its inverse.
uint32_t PackScreenColor(int red, int green, int blue);
int UnpackScreenColor(uint32_t color, int* red, int* green, int* blue);

// alpha << 24 | red << 16 | green << 8 | blue, each channel masked to 8 bits but alpha.
uint32_t PackArgbColor(int red, int green, int blue, int alpha);

struct Float4 {
  float x, y, z, w;
};
Float4 MakeFloat4(Float4* out, float x, float y, float z, float w);

// The pixel at (x, y) as 0xAARRGGBB, each channel moved to the top of its byte. Only 2-, 3-
// and 4-byte pixels are read; other sizes, images without pixels and points outside the
// image give 0.
uint32_t GetBaseImagePixelARGB(const BASEIMAGE* image, int x, int y);

// Reads or writes one pixel as 8-bit channels (float channels as value x 255, truncated).
// Block-compressed images are decoded in place first. -1 outside the image, for an image
// without pixels, an unsupported pixel size or a failed decode.
int GetBaseImagePixel(BASEIMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha);
int SetBaseImagePixel(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha);

// The largest index in an 8-bit plain image (255 as soon as one is met); -1 for other images.
int GetBaseImageMaxPaletteIndex(const BASEIMAGE* image);

}  // namespace ZiDiv
