#pragma once
// Text-encoding helpers. The engine keeps its texts in UTF-8; stored texts that are not UTF-8
// are in the game's code page, named by a locale string of GameLocaleTable.
//
// Each helper that hands back a reference owns a ring of ten result slots: a result stays valid
// until the same helper has been called ten more times. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The game's character set from "Game.dat" (1 at start); it selects the locale string of
// every conversion between the game's code page and UTF-8.
extern int32_t GameCharSet;

inline constexpr int kGameLocaleCount = 10;
extern const char* const GameLocaleTable[kGameLocaleCount];

// The locale string GameCharSet selects; a character set outside the table counts as 1.
const char* GameLocale();

// The decimal number after the first "." of a locale string; 0 (the system's ANSI code page)
// when there is no "." or no number.
int CodePageOfLocale(std::string_view locale);

const std::u16string& Utf8ToWide(std::string_view text);
const std::string& WideToUtf8(std::u16string_view text);
// A leading byte-order mark is skipped when the text has at least two characters.
const std::string& WideToCodePage(std::u16string_view text, std::string_view locale);
const std::string& Utf8ToCodePage(std::string_view text, std::string_view locale);
// An empty text gives an empty result without conversion. out_length gets the byte count.
const std::string& CodePageToUtf8(std::string_view text, std::string_view locale,
                                  int* out_length = nullptr);

// Like CodePageToUtf8, but the engine's control sequences (0x01, a length byte L and L - 1
// more bytes) pass unchanged.
std::string CodePageTextToUtf8(std::string_view text, std::string_view locale);

// Well-formed as the engine checks it (overlong forms and surrogates are not refused); false
// for a null text.
bool IsValidUtf8(const char* text);

struct Utf8Measure {
  int width = 0;  // half-width cells
  int bytes = 0;  // up to the end of the last character counted
};
Utf8Measure MeasureUtf8Text(std::string_view text);

}  // namespace engine
