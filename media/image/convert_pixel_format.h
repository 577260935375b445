#pragma once
// The pixel-format conversion blit: every change of pixel format in the media layer (texture
// uploads, software images, base-image blits, bitmap conversion) passes through here.
#include <cstdint>

#include "media/image/base_image.h"

namespace ZiDiv {

// A rectangle of pixels: left and top inclusive, right and bottom exclusive.
struct ImageRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Converts the pixels of `source_rect` of the source (and the same rectangle of the alpha
// image, when one is given) into the destination's format at (dest_x, dest_y). Every pixel
// pointer points at pixel (0, 0) of its image.
//
// Nothing is clipped or checked: the caller guarantees that every pixel touched lies inside
// the buffers.
//
// Options:
//   color_key_flag, key_color (0x00RRGGBB): pixels of the key colour become transparent; only
//     when the destination has alpha, the source has none, no alpha image is used and
//     alpha_from_red_flag is 0.
//   color_zero_flag: red, green and blue are written as 0 (only alpha survives).
//   alpha_from_red_flag: the destination's alpha is the source's red channel value.
//   palette_remap_flag: an 8-bit palette source with another palette is matched colour by
//     colour into an 8-bit palette destination.
// The alpha image is used only when the destination has alpha.
//
// Returns 0; the highest index written for a plain copy of 8-bit indices; -1 for an empty
// rectangle or a combination that cannot be converted (a 4-bit destination from anything but
// 8-bit pixels or at an odd x, 8-bit indices from a wider source, block-compressed data).
int ConvertPixelFormatRect(void* dest, int dest_pitch, const ColorFormat* dest_format,
                           const void* source, int source_pitch, const ColorFormat* source_format,
                           const void* alpha, int alpha_pitch, const ColorFormat* alpha_format,
                           int dest_x, int dest_y, const ImageRect* source_rect, int color_key_flag,
                           uint32_t key_color, int color_zero_flag, int alpha_from_red_flag,
                           int palette_remap_flag);

}  // namespace ZiDiv
