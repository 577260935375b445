#pragma once
// The shader slot pack of the older device back end, once decoded: a table of 16-bit code
// sizes, little-endian, for slots 0-255 filling bytes 0-511, then the code of the slots in slot
// order from byte 512. Slots 256-511 carry no size in this pack and stay empty. A slot whose
// code would run past the end of the block is left empty, and so is every slot after it.
#include <cstddef>
#include <cstdint>

namespace ZiDiv {

inline constexpr int kD3D9ShaderSlots = 512;
inline constexpr int kD3D9SlotSizesInPack = 256;
inline constexpr size_t kD3D9SlotCodeStart = 512;

struct D3D9SlotPack {
  const uint8_t* code[kD3D9ShaderSlots];
  uint16_t size[kD3D9ShaderSlots];
};

// Fills the slot pointers and sizes into the decoded block; the number of slots with code, or
// -1 (nothing filled) when the block is too short for its size table.
int D3D9DecodeSlotPack(const uint8_t* block, size_t block_size, D3D9SlotPack* out);

}  // namespace ZiDiv
