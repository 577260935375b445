#pragma once
// The input method's side of the window-system stand-in: the composition the desktop's input
// method shows and the text it commits, as the composition messages the window procedure
// handles.
//
// A composition arrives as kWmImeStartComposition, then kWmImeComposition with the flags
// kImeCompositionText | kImeCursorPosition for every change, then kWmImeEndComposition.
// Committed text arrives as typed characters (kWmChar), or, while the input method is
// associated with the window or when it holds more than one character, as kWmImeComposition
// with kImeResultText, whose text ReadImeResultText takes.
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kWmImeStartComposition = 0x10D, kWmImeEndComposition = 0x10E,
                               kWmImeComposition = 0x10F, kWmDeviceChange = 0x219;
inline constexpr std::int64_t kImeCompositionText = 0x8, kImeCursorPosition = 0x80,
                              kImeResultText = 0x800;
inline constexpr std::uint64_t kDeviceNodesChanged = 7;

// Associates the input method with the window (1) or detaches it (0).
void SetImeAssociated(int associated);
int GetImeAssociated();
// The current composition into `buffer` (at most `units` units, terminated); its length.
int ReadImeComposition(char16_t* buffer, std::size_t units);
// The cursor of the composition as a unit position.
int GetImeCompositionCursor();
// Takes the oldest committed text not yet taken; its length, or -1 when there is none.
int ReadImeResultText(char16_t* buffer, std::size_t units);
// Ends the composition the input method shows, if any.
void CancelImeComposition();
// For tests: the composition the input method shows (UTF-16) and its cursor (units).
void SetImeCompositionForTest(const char16_t* text, int cursor);

}  // namespace platform
