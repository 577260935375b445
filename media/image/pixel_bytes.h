/*
 * Moves one pixel between a uint32_t and memory, touching only as many bytes as the pixel is wide.
 */
#pragma once
// Little-endian pixel values of 1 to 4 bytes, read from and written to unaligned memory.
#include <cstdint>
#include <cstring>

namespace ZiDiv {

inline uint32_t ReadPixelBytes(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return uint32_t{p[0]} | uint32_t{p[1]} << 8;
    case 3:
      return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    case 4: {
      uint32_t v;
      // memcpy because p may be unaligned for a uint32_t load; the bytes keep the host's order.
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      // Any other width yields 0 without reading p.
      return 0;
  }
}

inline void WritePixelBytes(uint8_t* p, int bytes, uint32_t value) {
  switch (bytes) {
    case 4:
      std::memcpy(p, &value, 4);
      break;
    // Falls through from the top byte down: 0x00112233 is stored as 33 22 11, and bits above the
    // width are dropped.
    case 3:
      p[2] = static_cast<uint8_t>(value >> 16);
      [[fallthrough]];
    case 2:
      p[1] = static_cast<uint8_t>(value >> 8);
      [[fallthrough]];
    case 1:
      p[0] = static_cast<uint8_t>(value);
      break;
    default:
      break;
  }
}

}  // namespace ZiDiv
