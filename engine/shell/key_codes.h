#pragma once
// Input codes: one integer names a keyboard key (its scan code + 100, 100 to 355) or a pad
// button (300 + button number, 301 to 320); 0 is no input. The two ranges overlap, so every
// operation that takes a code says by its name which kind it means.
#include <cstdint>
#include <string>

namespace engine {

struct InputState;

inline constexpr int kKeyCodeBase = 100;
inline constexpr int kPadCodeBase = 300;

// The display name of a keyboard scan code; "???" for a code without a name. A few names
// (modifiers, arrows and three punctuation keys) come from the message catalogue.
std::string KeyName(int scan_code);

// The input code of a held key, or 0. With a code of a single key (100 to 355) only that key is
// tested. Otherwise scan codes 2 to 146 are scanned in order, passing over BS, Enter, both
// Shifts, Space, Caps and kana. With either flag set a key counts only when it was not held in
// the previous frame and differs from the slot, which then keeps its scan code (remember flag)
// or 0. The slot holds a scan code.
int PollKeyboardKeyCode(int remember, int new_only, int32_t& last_key, int code,
                        const InputState& input);

// The input code of a held pad button (301 to 315), or 0. With a code of 301 to 315 only that
// button is tested; 300 and 316 to 320 always give 0. Otherwise the first held button of 1 to
// 15 decides. A button whose code the slot holds gives 0. The slot holds an input code.
int PollPadButtonCode(int remember, int new_only, int32_t& last_code, int code,
                      const InputState& input);

}  // namespace engine
