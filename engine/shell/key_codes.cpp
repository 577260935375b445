/*
 * Turns keyboard scan codes into display names, and one frame's key and pad state into a single
 * integer input code. A name comes from the fixed table first, then from the message catalogue,
 * then from a fallback. The two polls keep nothing themselves: their only memory between calls is
 * the slot the caller passes in. One slot cannot serve both, because the keyboard poll stores bare
 * scan codes and the pad poll stores codes with the base added.
 */
#include "engine/shell/key_codes.h"

#include "engine/messages/message_catalog.h"
#include "engine/shell/input_state.h"

namespace engine {
namespace key_codes_detail {

// Names used as they stand; null where a key has no name or its name comes from the catalogue.
const char* PlainKeyName(int scan_code) {
  // The position in the table is the scan code, so an entry may be replaced but not inserted or
  // dropped. A key handled by CatalogKeyName must stay null here, since KeyName asks this table
  // first.
  static const char* const kNames[212] = {
      nullptr, "ESC", "1", "2", "3", "4", "5", "6", "7", "8",                          // 0-9
      "9", "0", "-", nullptr, "BS", "TAB", "Q", "W", "E", "R",                         // 10-19
      "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", nullptr,                        // 20-29
      "A", "S", "D", "F", "G", "H", "J", "K", "L", nullptr,                            // 30-39
      nullptr, nullptr, nullptr, "\\", "Z", "X", "C", "V", "B", "N",                   // 40-49
      "M", nullptr, ".", "/", nullptr, "Num *", nullptr, "SPACE", "Caps", "F1",        // 50-59
      "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "NumLock",                // 60-69
      "Scroll", "Num 7", "Num 8", "Num 9", "Num -", "Num 4", "Num 5", "Num 6", "Num +", "Num 1",  // 70-79
      "Num 2", "Num 3", "Num 0", "Num .", nullptr, nullptr, nullptr, "F11", "F12", nullptr,     // 80-89
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 90-99
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 100-109
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 110-119
      nullptr, nullptr, nullptr, nullptr, nullptr, "\\", nullptr, nullptr, nullptr, nullptr,     // 120-129
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 130-139
      nullptr, nullptr, nullptr, nullptr, "^", "@", nullptr, nullptr, nullptr, nullptr,          // 140-149
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Num Enter", nullptr, nullptr, nullptr,  // 150-159
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 160-169
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 170-179
      nullptr, "Num /", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 180-189
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Pause", nullptr, "HOME",   // 190-199
      nullptr, "PageUp", nullptr, nullptr, nullptr, nullptr, nullptr, "END", nullptr, "PageDown",  // 200-209
      nullptr, "DEL"};                                                                  // 210-211
  // Codes such as 255 are valid key-state indexes but lie past the table's end, so they count as
  // nameless.
  if (scan_code < 0 || scan_code >= 212) return nullptr;
  return kNames[scan_code];
}

// Names that pass through the catalogue (each key written out, so the catalogue's source
// check sees it).
const char* CatalogKeyName(int scan_code) {
  switch (scan_code) {
    case 29: return MessageCatalog::TextUtf8("左Ctrl");
    case 39: return MessageCatalog::TextUtf8(";");
    case 42: return MessageCatalog::TextUtf8("左Shift");
    case 51: return MessageCatalog::TextUtf8(",");
    case 54: return MessageCatalog::TextUtf8("右Shift");
    case 56: return MessageCatalog::TextUtf8("左Alt");
    case 146: return MessageCatalog::TextUtf8(":");
    case 157: return MessageCatalog::TextUtf8("右Ctrl");
    case 184: return MessageCatalog::TextUtf8("右Alt");
    case 200: return MessageCatalog::TextUtf8("↑");
    case 203: return MessageCatalog::TextUtf8("←");
    case 205: return MessageCatalog::TextUtf8("→");
    case 208: return MessageCatalog::TextUtf8("↓");
    default: return nullptr;
  }
}

// Applies to the scan alone: a caller that asks for one of these keys by its code still gets it,
// as code 128 tests Enter (28).
bool SkippedByScan(int scan_code) {
  switch (scan_code) {
    case 14: case 28: case 42: case 54: case 57: case 58: case 112: return true;
    default: return false;
  }
}

}  // namespace key_codes_detail

std::string KeyName(int scan_code) {
  const char* name = key_codes_detail::PlainKeyName(scan_code);
  if (name == nullptr) name = key_codes_detail::CatalogKeyName(scan_code);
  if (name == nullptr) return "???";
  std::string text(name);
  if (text.size() > 31) text.resize(31);  // the name's buffer holds 31 bytes
  return text;
}

int PollKeyboardKeyCode(int remember, int new_only, int32_t& last_key, int code,
                        const InputState& input) {
  // With the remember flag the slot is emptied first, so the comparison below always passes and
  // only the previous frame's state decides.
  if (remember != 0) last_key = 0;
  const std::array<uint8_t, 256> keys = input.key_states;
  // Code 300 gives 200, the up arrow, which the scan never reaches; code 0 gives -100 and falls
  // through to the scan.
  int single = code - kKeyCodeBase;
  if (single >= 0 && single <= 255) return keys[single] == 1 ? code : 0;
  for (int i = 2; i <= 146; ++i) {
    if (keys[i] != 1 || key_codes_detail::SkippedByScan(i)) continue;
    if (remember == 0 && new_only == 0) return i + kKeyCodeBase;
    // A key that fails this test does not end the scan, so a newly pressed key further on is still
    // found.
    if (i != last_key && input.previous_key_states[i] == 0) {
      last_key = remember != 0 ? i : 0;
      return i + kKeyCodeBase;
    }
  }
  last_key = 0;
  return 0;
}

int PollPadButtonCode(int remember, int new_only, int32_t& last_code, int code,
                      const InputState& input) {
  if (remember == 0 && new_only == 0) last_code = 0;
  // Button 1 is bit 4 (0x10) and button 15 is bit 18 (0x40000). The button must be at least 1, or
  // the shift count turns negative.
  auto held = [&](int button) { return (input.pad_bits & (0x10u << (button - 1))) != 0; };
  // A match with the slot leaves it as it is, so a remembered button stays silent until a call
  // finds it released.
  auto report = [&](int button_code) {
    if (last_code == button_code) return 0;
    last_code = remember != 0 ? button_code : 0;
    return button_code;
  };
  if (code >= 300 && code <= 320) {
    if (code >= 301 && code <= 315 && held(code - kPadCodeBase)) return report(code);
    last_code = 0;
    return 0;
  }
  // The lowest held button decides even when it is silent: with button 1 remembered and held,
  // pressing button 2 gives 0.
  for (int button = 1; button <= 15; ++button) {
    if (held(button)) return report(kPadCodeBase + button);
  }
  last_code = 0;
  return 0;
}

}  // namespace engine
