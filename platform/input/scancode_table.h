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

}  // namespace platform_input
