// The full-brightness colour of a colour, and the volume table of it the device back ends keep.
#include "media/graphics/max_brightness.h"

#include <cstring>
#include <vector>

namespace ZiDiv {

void ComputeMaxBrightnessRGB(int red, int green, int blue, int* out_red, int* out_green, int* out_blue) {
  if (red + green + blue == 0) {
    *out_red = *out_green = *out_blue = 255;
    return;
  }
  if (red > 255) red = 255;
  if (green > 255) green = 255;
  if (blue > 255) blue = 255;
  // Below 0 counts as 0: a largest channel of 0 would otherwise be divided by.
  if (red < 0) red = 0;
  if (green < 0) green = 0;
  if (blue < 0) blue = 0;
  // Pointers to the largest, middle and smallest channel, chosen by the fixed comparisons.
  int* outputs[3] = {out_red, out_green, out_blue};
  const int values[3] = {red, green, blue};
  int high, middle, low;
  if (green < red) {
    if (blue < red) {
      high = 0;
      if (blue < green) {
        middle = 1;
        low = 2;
      } else {
        middle = 2;
        low = 1;
      }
    } else {
      high = 2;
      middle = 0;
      low = 1;
    }
  } else {
    if (blue < green) {
      high = 1;
      if (blue < red) {
        middle = 0;
        low = 2;
      } else {
        middle = 2;
        low = 0;
      }
    } else {
      high = 2;
      middle = 1;
      low = 0;
    }
  }
  const int m_high = values[high], m_low = values[low], x = values[middle];
  if (m_high == m_low) {
    *out_red = *out_green = *out_blue = 255;
    return;
  }
  const int s = (m_high - m_low) * 255 / m_high;
  *outputs[high] = 255;
  *outputs[low] = 255 - s;
  *outputs[middle] = 255 - s * (255 - (x - m_low) * 255 / (m_high - m_low)) / 255;
}

namespace {

constexpr size_t kTableRow = size_t{kMaxBrightnessVolumeEdge} * 4;
constexpr size_t kTableSlice = kTableRow * kMaxBrightnessVolumeEdge;

// The table in tightly packed rows and slices, computed on first use and kept for the process:
// its two million colours take a noticeable time, and every device start and reset asks for it.
const std::vector<uint8_t>& PackedVolume() {
  static const std::vector<uint8_t> texels = [] {
    std::vector<uint8_t> packed(kTableSlice * kMaxBrightnessVolumeEdge);
    for (int z = 0; z < kMaxBrightnessVolumeEdge; ++z) {
      for (int y = 0; y < kMaxBrightnessVolumeEdge; ++y) {
        uint8_t* at = packed.data() + static_cast<size_t>(z) * kTableSlice + static_cast<size_t>(y) * kTableRow;
        for (int x = 0; x < kMaxBrightnessVolumeEdge; ++x, at += 4) {
          if (x < 8 && y < 8 && z < 8) {
            at[0] = at[1] = at[2] = at[3] = 255;
            continue;
          }
          int r = 0, g = 0, b = 0;
          ComputeMaxBrightnessRGB(2 * x, 2 * y, 2 * z, &r, &g, &b);
          at[0] = static_cast<uint8_t>(b);
          at[1] = static_cast<uint8_t>(g);
          at[2] = static_cast<uint8_t>(r);
          at[3] = 255;
        }
      }
    }
    return packed;
  }();
  return texels;
}

}  // namespace

void FillMaxBrightnessVolume(uint8_t* texels, size_t row_pitch, size_t slice_pitch) {
  const uint8_t* from = PackedVolume().data();
  for (int z = 0; z < kMaxBrightnessVolumeEdge; ++z)
    for (int y = 0; y < kMaxBrightnessVolumeEdge; ++y)
      std::memcpy(texels + static_cast<size_t>(z) * slice_pitch + static_cast<size_t>(y) * row_pitch,
                  from + static_cast<size_t>(z) * kTableSlice + static_cast<size_t>(y) * kTableRow, kTableRow);
}

}  // namespace ZiDiv
