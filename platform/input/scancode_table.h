#pragma once
// The keyboard scan codes the engine keys on (the DirectInput numbering, 0 to 255) for the
// positional scan codes SDL reports.
//
// SDL names a key by its place on a US keyboard. A Japanese keyboard puts other keys in some of
// those places (^ where = is, @ where [ is, : where ' is, the half/full-width key where ` is),
// and the engine names them by their own codes, so the layout is passed in.
#include <cstdint>

namespace platform_input {

enum class KeyboardLayout { kUs, kJapanese };

// 0 for a scan code that has no DirectInput code.
uint8_t DirectInputKeyFromSdlScancode(int sdl_scancode, KeyboardLayout layout);

// The keys the system's key-state table reports, as (virtual key, keyboard code) pairs in the
// engine's order; Enter (virtual key 0x0D) appears twice, for 0x1C and 0x9C.
struct VirtualKeyPair {
  uint8_t virtual_key;
  uint8_t key;
};
inline constexpr int kVirtualKeyPairCount = 110;
extern const VirtualKeyPair kVirtualKeyToKeyCode[kVirtualKeyPairCount];

}  // namespace platform_input
