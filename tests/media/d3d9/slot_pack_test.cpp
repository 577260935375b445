// Decoding the shader slot pack: code pointers in slot order after the size table, empty slots
// skipped, and a pack cut short never read past its end.
#include <gtest/gtest.h>

#include <vector>

#include "media/d3d9/d3d9_slot_pack.h"

namespace {

using namespace ZiDiv;

// A pack with the given code sizes for slots 0, 1, ...; each slot's code is bytes of its number.
std::vector<uint8_t> WritePack(const std::vector<int>& sizes) {
  std::vector<uint8_t> pack(kD3D9SlotCodeStart, 0);
  for (size_t i = 0; i < sizes.size(); ++i) {
    pack[i * 2] = static_cast<uint8_t>(sizes[i] & 0xFF);
    pack[i * 2 + 1] = static_cast<uint8_t>(sizes[i] >> 8);
  }
  for (size_t i = 0; i < sizes.size(); ++i) pack.insert(pack.end(), static_cast<size_t>(sizes[i]), static_cast<uint8_t>(i + 1));
  return pack;
}

TEST(SlotPackTest, SlotsPointAtTheirCodeInOrderAndACutPackStopsAtItsEnd) {
  struct Case {
    const char* name;
    std::vector<int> sizes;
    size_t cut;  // bytes removed from the end
    int filled;
    std::vector<int> empty;
  };
  std::vector<int> full(256, 3);
  full[255] = 65535;
  const Case cases[] = {
      {"three slots", {4, 10, 2}, 0, 3, {3, 300}},
      {"empty slots skipped", {4, 0, 6, 0, 1}, 0, 3, {1, 3}},
      {"cut inside the last code", {4, 10, 2}, 1, 2, {2}},
      {"cut inside the middle", {4, 10, 2}, 5, 1, {1, 2}},
      {"every slot of the table, the last at the largest size", full, 0, 256, {256, 511}},
      {"the largest size cut by one", full, 1, 255, {255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pack = WritePack(c.sizes);
    pack.resize(pack.size() - c.cut);
    D3D9SlotPack slots;
    EXPECT_EQ(D3D9DecodeSlotPack(pack.data(), pack.size(), &slots), c.filled) << c.name;
    size_t offset = kD3D9SlotCodeStart;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      if (c.sizes[i] == 0 || slots.code[i] == nullptr) {
        offset += static_cast<size_t>(c.sizes[i]);
        continue;
      }
      EXPECT_EQ(slots.code[i], pack.data() + offset) << c.name << " slot " << i;
      EXPECT_EQ(slots.size[i], c.sizes[i]) << c.name << " slot " << i;
      EXPECT_EQ(slots.code[i][0], static_cast<uint8_t>(i + 1)) << c.name << " slot " << i;
      EXPECT_LE(offset + slots.size[i], pack.size()) << c.name << " slot " << i;
      offset += static_cast<size_t>(c.sizes[i]);
    }
    for (int slot : c.empty) {
      EXPECT_EQ(slots.code[slot], nullptr) << c.name << " slot " << slot;
      EXPECT_EQ(slots.size[slot], 0) << c.name << " slot " << slot;
    }
  }
  D3D9SlotPack slots;
  const std::vector<uint8_t> short_pack(511, 1);
  EXPECT_EQ(D3D9DecodeSlotPack(short_pack.data(), short_pack.size(), &slots), -1);
  EXPECT_EQ(D3D9DecodeSlotPack(nullptr, 4096, &slots), -1);
}

}  // namespace
