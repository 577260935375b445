#pragma once
// The full-brightness table both device back ends keep as a 128 x 128 x 128 volume texture: for
// every colour it holds the colour of the same hue and saturation at full brightness.
#include <cstddef>
#include <cstdint>

namespace ZiDiv {

inline constexpr int kMaxBrightnessVolumeEdge = 128;

// The colour of the same hue and saturation as (red, green, blue), with its largest channel at
// 255; black and greys give white. Channels above 255 count as 255.
void ComputeMaxBrightnessRGB(int red, int green, int blue, int* out_red, int* out_green, int* out_blue);

// Writes the table's texels as B, G, R, A bytes: the texel at (x, y, z) is at
// texels + z * slice_pitch + y * row_pitch + x * 4 and holds the full-brightness colour of red
// 2x, green 2y, blue 2z with alpha 255; the texels with x, y and z all below 8 hold white.
void FillMaxBrightnessVolume(uint8_t* texels, size_t row_pitch, size_t slice_pitch);

}  // namespace ZiDiv
