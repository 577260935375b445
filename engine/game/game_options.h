#pragma once
// Where start-up and the restart find their settings in "Game.dat": option bytes, texts and
// numbers by index.
#include <cstddef>

namespace engine {

inline constexpr size_t kOptionAlwaysRun = 3;
inline constexpr size_t kOptionSmoothing = 6;
inline constexpr size_t kOptionMidiUse = 8;
inline constexpr size_t kOptionMidiDevice = 9;
inline constexpr size_t kOptionSnapping = 18;
// The two option bytes raised to at least 4.
inline constexpr size_t kOptionsAtLeastFour[] = {15, 16};
// The ten option bytes start-up sets to 1, among them the hot-key permissions.
inline constexpr size_t kOptionsSetToOne[] = {22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

inline constexpr size_t kTextTitle = 0;
inline constexpr size_t kTextTitleSuffix = 2;
inline constexpr size_t kTextLanguage = 3;

inline constexpr size_t kNumberGameWidth = 16;
inline constexpr size_t kNumberGameHeight = 17;

}  // namespace engine
