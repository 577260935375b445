#pragma once
// The Direct3D 11 blend table: one row per blend row 0 to 32 of the draw settings, ten values a
// row: shader variant, blend enable, source, destination, operation, alpha source, alpha
// destination, alpha operation, render-target write mask, and the flag the alpha-test choice
// reads. Factors and operations are the device's numbers.
#include <cstdint>

namespace ZiDiv {

inline constexpr int kD3D11BlendRowCount = 33;
extern const int32_t kD3D11BlendTable[kD3D11BlendRowCount][10];

}  // namespace ZiDiv
