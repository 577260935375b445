#pragma once
// Text helpers that know the engine's control sequences: inside stored message texts a
// control code is byte 0x01, a length byte L and the code byte, L + 1 bytes in all counted
// from the 0x01 (code 9 the ruby form "base,ruby]", codes 23 and 34 the inline images
// "name]"). Every skip over a sequence stops at the end of the text.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

inline constexpr uint8_t kControlCodeRuby = 9;
inline constexpr uint8_t kControlCodeImage = 23;
inline constexpr uint8_t kControlCodeImageScaled = 34;

// Position of the first match at or after start, -1 when none or the pattern is empty. A
// pattern of 1 to 3 bytes that does not begin with 0x01 never matches inside a control
// sequence; longer patterns are found anywhere.
int FindSubstring(std::string_view text, std::string_view pattern, int start);

// Every occurrence replaced, left to right, resuming after each replacement (a replacement is
// never searched again). An empty search text leaves the text unchanged. The result stops
// growing once it is `limit` bytes long or more (a few replacements past `limit` at most), so
// that a short search text and a long replacement cannot exhaust memory.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                       size_t limit = std::string::npos);

// The most bytes a text variable holds (string variables, common self texts, system strings,
// database texts): 16 MiB. Sixteen times what one expansion of text codes may add, room for a
// text file or the Base64 form of a 12 MiB file read whole, thousands of times any text a window
// shows; and a game that makes a text double itself stops there instead of exhausting memory.
inline constexpr size_t kTextVariableLimit = size_t{16} << 20;
// The most bytes all text variables hold together: 256 MiB, sixteen texts at their limit. Games
// keep a few megabytes of text in all (names, messages, files read whole); this leaves a hundred
// times that, while a game that fills thousands of variables to the limit stops at a size the
// player's memory (some hundreds of megabytes beside it) can always afford.
inline constexpr size_t kTextVariablesTotalLimit = size_t{256} << 20;

// The length of the longest start of `text`, at most `limit` bytes, made of whole characters
// (UTF-8, a byte that starts none counting as one) and whole control sequences.
size_t WholeCharactersWithin(std::string_view text, size_t limit);

// The text without control sequences; a ruby keeps its base text, an inline image goes with
// its bracketed name.
std::string StripTextCodes(std::string_view text);

// The C library's decimal conversion: leading white space, a sign, digits; no digits give 0.
// Values beyond the int range stop at its ends.
int32_t DecimalValue(std::string_view text);

// Decimal text, from a ring of ten 256-byte buffers.
const char* IntToText(int32_t value);

// Standard Base64 with padding and without line breaks.
std::string EncodeBase64(const void* bytes, size_t count);

// Form encoding: letters, digits and "&*-.=_" kept, a space as "+", any other byte as "%XX".
std::string UrlEncodeForm(std::string_view text);

// True for names whose fourth-last character is "." and whose extension is AVI, MP4, MPG or
// OGV in any case.
bool IsMovieFileName(std::string_view name);

}  // namespace engine
