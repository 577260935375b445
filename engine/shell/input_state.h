#pragma once
// The part of the per-frame input record that the key-code polls read: the raw key states of
// this frame and the previous one, indexed by keyboard scan code, and the pad's button bits.
// The input poll fills it once per frame.
#include <array>
#include <cstdint>

namespace engine {

struct InputState {
  std::array<uint8_t, 256> key_states{};           // 1: held this frame
  std::array<uint8_t, 256> previous_key_states{};  // the same for the previous frame
  uint32_t pad_bits = 0;                           // pad 1's input bits; button n is 0x10 << (n - 1)
};

// The live record of the program.
InputState& GetInputState();

}  // namespace engine
