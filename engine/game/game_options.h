#pragma once
// Where start-up and the restart find their settings in "Game.dat": option bytes, texts and
// numbers by index. Options 7, 8 and 9 are the character-movement settings the restart hands
// to the player, and texts 3 to 6 are font faces, so none of these is read for anything else.
#include <cstddef>

namespace engine {

inline constexpr size_t kOptionAlwaysRun = 3;
inline constexpr size_t kOptionSmoothing = 6;
inline constexpr size_t kOptionMidiUse = 19;
inline constexpr size_t kOptionMidiDevice = 13;
inline constexpr size_t kOptionSnapping = 18;
// The two option bytes raised to at least 4.
inline constexpr size_t kOptionsAtLeastFour[] = {15, 16};
// The ten option bytes start-up sets to 1, among them the hot-key permissions.
inline constexpr size_t kOptionsSetToOne[] = {22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

inline constexpr size_t kTextTitle = 0;
inline constexpr size_t kTextTitleSuffix = 8;
inline constexpr size_t kTextLanguage = 7;

inline constexpr size_t kNumberGameWidth = 16;
inline constexpr size_t kNumberGameHeight = 17;

}  // namespace engine
