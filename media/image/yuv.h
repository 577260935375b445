#pragma once
// Movie frames in YUV layouts: converted into 32-bit RGB base images on the processor, or
// split into a luminance plane and an interleaved U, V chroma plane for conversion on the
// graphics device.
//
// Layouts (w = frame width in pixels, also the luminance stride; h = frame height):
//   NV11  w x h luminance, then U, V pairs of w / 2 bytes per row for all h rows; a pair
//         covers 4 pixels of its row.
//   NV12  w x h luminance, then U, V pairs of w bytes per row for h / 2 rows; a pair covers
//         2 x 2 pixels.
//   YV12  w x h luminance, then a V plane and a U plane of w / 2 x h / 2 each.
//   UYVY, YUY2, YVYU  packed rows of 2 x w bytes: U Y0 V Y1, Y0 U Y1 V, Y0 V Y1 U.
#include <cstdint>

#include "media/image/base_image.h"

namespace ZiDiv {

// Write the frame into the image (32-bit XRGB or ARGB, at least the frame's size) as blue,
// green, red, 255. Pixels beyond the last whole chroma group are left as they were. -1 when
// the image is not a 32-bit image of that size.
int DecodeNv11FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeNv12FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeYv12FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeUyvyFrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeYuy2FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeYvyuFrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);

// Copy the luminance samples into a w x h plane and the chroma samples into an interleaved
// U, V plane: w / 2 x h bytes for NV11, w x h / 2 for NV12 and YV12, w x h for the packed
// layouts. Return 0.
int SplitNv11FrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma);
int SplitNv12FrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma);
int SplitYv12FrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma);
int SplitUyvyFrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma);
int SplitYuy2FrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma);
int SplitYvyuFrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma);

}  // namespace ZiDiv
