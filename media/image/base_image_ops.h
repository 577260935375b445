#pragma once
// Operations on whole base images: clipped blits between any formats, clearing and filling,
// circles, the 2x2 reduction for mip levels, and mirroring in place.
#include "media/image/base_image.h"

namespace ZiDiv {

// Copies the source rectangle (x, y, width, height) to (dest_x, dest_y), clipped to both
// images and converted to the destination's format (palettes remapped by nearest colour).
// Block-compressed images are decoded in place first. 0 also when nothing remains after
// clipping; -1 for a failed decode, an image without pixels or formats that do not convert.
int BltBaseImageRect(int source_x, int source_y, int width, int height, int dest_x, int dest_y,
                     BASEIMAGE* source, BASEIMAGE* dest);
// The whole source at (dest_x, dest_y).
int BltBaseImageAt(int dest_x, int dest_y, BASEIMAGE* source, BASEIMAGE* dest);

// Sets the rectangle, clipped to the image, to zero bytes. -1 when x or y lies at or beyond
// the right or bottom edge, or width or height is not positive.
int ClearBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height);

// Fills every pixel: 1-byte pixels with `red` itself (a palette index), 2- to 4-byte pixels
// with the packed colour. Other pixel sizes are left as they are. Returns 0.
int FillBaseImage(BASEIMAGE* image, int red, int green, int blue, int alpha);
// The same inside a rectangle, with the checks and clipping of ClearBaseImageRect.
int FillBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height, int red, int green,
                      int blue, int alpha);

// Draws a circle outline, or a filled circle, in the packed colour; points outside the image
// are skipped. -1 when the filled circle's row table cannot be allocated.
int DrawBaseImageCircle(BASEIMAGE* image, int center_x, int center_y, int radius, int red,
                        int green, int blue, int alpha, int fill_flag);

// Writes the half-size image of a 16- or 32-bit image (2x2 averages rounding down; pairs for
// a width or height of 1; the unused bits 0). -1 for an odd width or height other than 1 or
// another pixel size.
int HalveImageSize(const ColorFormat* format, void* dest, int dest_pitch, const void* source,
                   int source_pitch, int source_width, int source_height);

// Mirror an image in place, top to bottom or left to right, for 1- to 4-byte pixels. -1 for
// block-compressed data (vertical) or an empty image (horizontal).
int FlipBaseImageVertical(BASEIMAGE* image);
int FlipBaseImageHorizontal(BASEIMAGE* image);

}  // namespace ZiDiv
