#pragma once
// Control codes inside texts. A coded text keeps every control code as a short byte sequence:
// 0x01, a length byte L (the bytes after the 0x01), the code byte and L - 2 parameter bytes.
// Numbers are base-64 digits stored as value + 14, most significant first; a few codes end with
// one more byte 0x01. Ordinary characters never use 0x01.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The code bytes that follow 0x01 and the length byte.
enum TextCode : uint8_t {
  kCodeBackslash = 1,
  kCodeColour = 2,
  kCodeFontSize = 3,
  kCodeLineHeight = 4,
  kCodeOutlineOn = 5,
  kCodeOutlineOff = 6,
  kCodeCharSpacing = 7,
  kCodeRuby = 9,
  kCodeInstantEnd = 11,
  kCodeSpeed = 12,
  kCodePause = 14,
  kCodeKeyWait = 15,
  kCodeCloseRequest = 16,
  kCodeFontSlot = 17,
  kCodeLineSpacing = 18,
  kCodeAlignLeft = 19,
  kCodeAlignCentre = 20,
  kCodeAlignRight = 21,
  kCodeIcon = 22,
  kCodeImage = 23,
  kCodeMoveX = 24,
  kCodeMoveY = 25,
  kCodeAntialiasOn = 26,
  kCodeAntialiasOff = 27,
  kCodeSetX = 29,
  kCodeSetY = 30,
  kCodeIconNearest = 31,
  kCodeInstantStart = 32,
  kCodeOutlineColour = 33,
  kCodeImageNearest = 34,
  kCodeOutlineWidth = 35,
  kCodeShadowColour = 36,
  kCodeIconSize = 37,
  kCodeLineStartX = 38,
  kCodeFontSizeStep = 39,
  kCodeShadowOn = 40,
  kCodeShadowOff = 41,
};

// The digit byte offset of parameter bytes.
inline constexpr int kDigitBase = 14;

// Converts a text whose codes are stored in the older two-byte form (0x01 and the code byte)
// into the current form. Only for texts of that older form.
std::string ExpandEscapeBytes(std::string_view text);

// Turns the parameterless sequences back into their typed forms ("<C>", "\E", a single "\" for
// the backslash) and removes the icon, size, offset and colour-index sequences of length 5;
// the other sequences stay.
std::string UnescapeControlCodes(std::string_view text);

// Every backslash sequence becomes a single "\".
std::string UnescapeBackslashes(std::string_view text);

// The sequence of a parameterless code: 0x01, its length byte 2 and the code.
inline std::array<char, 3> BareCodeBytes(uint8_t code) { return {'\x01', '\x02', static_cast<char>(code)}; }

// Sequence writers, appending to `out`.
// `digits` base-64 digits of `value` (0 to 64^digits - 1 except a leading digit that may run
// higher), then the end byte when `end_byte` is set.
void AppendNumberCode(std::string& out, uint8_t code, int32_t value, int digits, bool end_byte);
// One raw parameter byte, then the end byte when `end_byte` is set.
void AppendByteCode(std::string& out, uint8_t code, uint8_t value, bool end_byte);

// Decoding of digit bytes (each value + 14).
inline int32_t DecodeDigits2(uint8_t b1, uint8_t b2) { return b1 * 64 + b2 - 910; }
inline int32_t DecodeDigits3(uint8_t b1, uint8_t b2, uint8_t b3) { return (b1 * 64 + b2) * 64 + b3 - 58254; }

}  // namespace engine
