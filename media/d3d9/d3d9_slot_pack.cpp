/*
 * Walks the size table once, keeping a running offset into the code area; the resulting pointers
 * look into the caller's block and so last only as long as it does.
 */
#include "media/d3d9/d3d9_slot_pack.h"

#include <cstring>

namespace ZiDiv {

int D3D9DecodeSlotPack(const uint8_t* block, size_t block_size, D3D9SlotPack* out) {
  std::memset(out, 0, sizeof(*out));
  if (block == nullptr || block_size < kD3D9SlotCodeStart) return -1;
  size_t offset = kD3D9SlotCodeStart;
  int filled = 0;
  for (int slot = 0; slot < kD3D9SlotSizesInPack; ++slot) {
    const uint16_t size = static_cast<uint16_t>(block[slot * 2] | block[slot * 2 + 1] << 8);
    if (size == 0) continue;
    // Comparing with what remains keeps offset within block_size.
    if (size > block_size - offset) break;  // the rest of the pack is cut off
    out->code[slot] = block + offset;
    out->size[slot] = size;
    offset += size;
    ++filled;
  }
  return filled;
}

}  // namespace ZiDiv
