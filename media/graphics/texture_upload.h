#pragma once
// The device back ends' upload of an image rectangle into a graph's textures: the rectangle
// clipped to the image and the graph, turned into 32-bit pixels with its alpha settled (an
// alpha image, the colour key, a blend graph's value) or, for an image of channels wider than
// 8 bits or floats going into a texture of channels, into the texture's own layout, and cut
// into the texture pieces it reaches, each with the image's last column and row repeated once
// beside it.
#include <cstdint>
#include <functional>
#include <vector>

#include "media/image/base_image.h"

namespace ZiDiv {

struct GraphHandleData;
struct GraphOrigImage;
struct IntRect;

struct GraphUpload {
  // w x h pixels: 0xAARRGGBB words, or the texture's channel layout (see PrepareGraphUpload).
  BASEIMAGE pixels{};
  int dx = 0, dy = 0, w = 0, h = 0;  // where in the image the rectangle goes
};

// 1 with the rectangle ready in `out` (release it with ReleaseGraphUpload), 0 when nothing of
// it lies inside, -1 when its pixels cannot be made. `texel` is the layout of the texture when
// the upload can take pixels in it (one level, nothing to halve), else null: an image whose
// channels 8 bits cannot hold (floats, 16-bit integers) then goes into that layout when it too
// is a layout of channels, so that values below 0, above 1 and between the 8-bit steps reach
// the texture as they are; the alpha image and the colour key apply as the conversion of the
// two layouts gives them.
int PrepareGraphUpload(const IntRect* source_rect, int dest_x, int dest_y, const GraphHandleData* graph,
                       const BASEIMAGE* image, const BASEIMAGE* alpha, int blend_graph, int color_key_option,
                       int image_coordinates, GraphUpload* out, const ColorFormat* texel = nullptr);
void ReleaseGraphUpload(GraphUpload* upload);

// A piece's share of the upload: where in its texture it goes and its pixels, packed rows of
// `width` pixels in the upload's layout.
struct GraphUploadPiece {
  int index;
  int x, y, width, height;
  BASEIMAGE view;
};
// Calls `write` for every piece that `wanted` accepts and the rectangle reaches, in order; the
// first non-zero result ends the walk and is returned.
int ForEachGraphUploadPiece(const GraphUpload& upload, const GraphOrigImage* orig,
                            const std::function<bool(int index)>& wanted,
                            const std::function<int(const GraphUploadPiece& piece)>& write);

// One mip level of an upload: where in the level it goes and its pixels (rows of `pitch`
// 0xAARRGGBB values, the rectangle's left top first).
struct ArgbLevel {
  int level;
  int left, top, width, height;
  const uint32_t* pixels;
  int pitch;  // in pixels
};
// Calls `write` for levels 0 to levels - 1 of a w x h rectangle of 0xAARRGGBB pixels placed at
// (x, y) of a texture: each level the half-size image of the one before (HalveImageSize: the
// two-by-two means rounding down, the pairs' means along a side of one pixel; an odd last column
// or row takes no part), placed at (x, y) shifted by the level and cut to the
// level's size. The walk stops at a level the rectangle no longer reaches, or at the first
// non-zero result, which it returns. More than one level are made in a work buffer of twice the
// power-of-two rectangle: when it cannot be had, the log says so and the result is -1 with
// nothing written.
int ForEachArgbLevel(const uint32_t* pixels, int w, int h, int x, int y, int texture_width, int texture_height,
                     int levels, const std::function<int(const ArgbLevel& level)>& write);

}  // namespace ZiDiv
