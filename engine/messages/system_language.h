#pragma once
// The language of the system messages, the engine shell's setting. The message catalogue reads
// it at every lookup and never writes it; the shell sets it at start-up, after reading the game's
// basic data and after loading a save. Values other than 0 and 1 can occur (the basic data stores
// a byte unchanged) and make every catalogue lookup miss.
#include <cstdint>

inline constexpr int32_t kSystemLanguageJapanese = 0;
inline constexpr int32_t kSystemLanguageEnglish = 1;

// Safe to call from any thread. The value before start-up is 1 (English).
int32_t GetSystemLanguage();
void SetSystemLanguage(int32_t language);
