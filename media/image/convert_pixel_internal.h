#pragma once
// The pieces of the conversion blit shared between its source files (and its tests).
#include <cstdint>

#include "media/image/base_image.h"

namespace ZiDiv::convert_pixel_detail {

// One conversion with every pointer already at the first pixel of its rectangle.
struct ConvertJob {
  uint8_t* dest;
  int dest_pitch;
  const ColorFormat* dest_format;
  const uint8_t* source;
  int source_pitch;
  const ColorFormat* source_format;
  const uint8_t* alpha;  // null when no alpha image is used
  int alpha_pitch;
  const ColorFormat* alpha_format;
  int width;
  int height;
  bool color_key;  // only set when the key applies (see ConvertPixelFormatRect)
  uint32_t key_color;
  bool color_zero;
  bool alpha_from_red;
};

// The widest vector instructions the specialised loops may use; they never use more than the
// processor has. The default allows all; tests step it down to check every form.
enum class ConvertVectorLevel { kScalar, kSse, kAvx2, kAvx512 };
void SetConvertVectorLevel(ConvertVectorLevel level);

// The general per-pixel path for every pair of formats. Returns 0.
int ConvertGeneral(const ConvertJob& job);

// The specialised loops for the common layouts. Returns false when the job is not one of
// them (nothing is written then).
bool ConvertDirect(const ConvertJob& job);

// The general path's conversion of each of the 256 values of a one-byte source pixel into
// the destination's pixel value (destinations of 1 to 4 bytes).
void BuildGeneralLookup(const ConvertJob& job, uint32_t lookup[256]);

}  // namespace ZiDiv::convert_pixel_detail
