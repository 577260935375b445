#pragma once
// Character-code formats: the encodings of every text that crosses the media layer.
//
// A text is a run of units (1, 2 or 4 bytes by format) ended by one zero unit. Lengths count
// units, sizes count bytes. A character code is an unsigned 32-bit value naming one
// character inside its format: a byte value, first byte * 256 + second byte in the
// double-byte pages, or the code point in the Unicode formats; 0 is the terminator.
//
// Two process-wide settings say which format narrow texts (8-bit units) and wide texts
// (16-bit units) use; the character-set index that fonts read follows the narrow format.
// Every operation that needs a current format and finds it unset applies the defaults first.
#include <cstdint>

namespace ZiDiv {

using CharCodeFormat = int;

inline constexpr CharCodeFormat kCharCodeShiftJis = 932;
inline constexpr CharCodeFormat kCharCodeGb2312 = 936;
inline constexpr CharCodeFormat kCharCodeUhc = 949;
inline constexpr CharCodeFormat kCharCodeBig5 = 950;
inline constexpr CharCodeFormat kCharCodeUtf16Le = 1200;
inline constexpr CharCodeFormat kCharCodeUtf16Be = 1201;
inline constexpr CharCodeFormat kCharCodeWindows1252 = 1252;
inline constexpr CharCodeFormat kCharCodeIso8859_15 = 32764;
inline constexpr CharCodeFormat kCharCodeAscii = 32765;  // byte values are code points 0-255
inline constexpr CharCodeFormat kCharCodeUtf32Le = 32766;
inline constexpr CharCodeFormat kCharCodeUtf32Be = 32767;
inline constexpr CharCodeFormat kCharCodeUtf8 = 65001;

// ---- Current formats ----------------------------------------------------------------------

// Sets the narrow format (the game-facing setter). Returns 0.
int SetCharCodeFormat(CharCodeFormat format);
// Stores the narrow format unchecked, derives the character-set index from it (932: 1,
// 949: 2, 950: 3, 936: 4, 1252: 5, 32764: 6, 65001: 7; any other format keeps a non-zero
// index, else 1) and makes the wide format 1200 when it is still unset.
void ApplyCharCodeFormat(CharCodeFormat format);
void SetWideCharCodeFormat(CharCodeFormat format);
void SetCharSetIndex(int index);
int GetCharSetIndex();
// Sets the defaults from the system's console code page, once: does nothing while the
// character-set index is non-zero.
void InitDefaultCharCodeFormats();
// The current narrow and wide formats, after applying the defaults when they are unset.
CharCodeFormat GetCharCodeFormat();
CharCodeFormat GetWideCharCodeFormat();

// ---- Single characters --------------------------------------------------------------------

// 1, 2 or 4; -1 for an unrecognised format.
int GetCodeFormatUnitSize(CharCodeFormat format);

// Bytes of the character that starts at `text`, judged by its first unit only; -1 for an
// unrecognised format or a UTF-8 first byte that starts no character.
int CountCharBytes(const void* text, CharCodeFormat format);
int GetCharBytesOfFormat(CharCodeFormat format, const void* text);

// The code of the character at `text`. `byte_length` (when given) receives its length in
// bytes: the unit size at the terminator (code 0), and 0 for a character that cannot be read
// (unrecognised format, a UTF-8 first byte without a length, or a character cut short by the
// terminator, which ends the text there). The second form also adds the units the character
// occupies to `*unit_count`.
uint32_t ReadCharCode(const void* text, CharCodeFormat format, int* byte_length = nullptr);
uint32_t ReadCharCode(const void* text, CharCodeFormat format, int* byte_length,
                      int* unit_count);

// Writes one character into at most `size` bytes; returns the bytes used, or 0 (nothing
// written) when the code cannot be encoded in the format or does not fit. A null destination
// only measures, with the same room test.
int WriteCharCode(uint32_t code, CharCodeFormat format, void* destination, int size);
// The same encoding without a room test; the caller guarantees room.
int WriteCharCodeUnbounded(uint32_t code, CharCodeFormat format, void* destination);

// The character with the zero-based index (an index equal to the character count gives the
// terminator), or null when the text ends first (terminator, code 0, unreadable character).
const void* GetCharPointerAt(const void* text, CharCodeFormat format, int index);
// Characters before the terminator or the first unreadable character.
int CountCodeFormatChars(const void* text, CharCodeFormat format);
// Decodes the text into 32-bit codes ended by 0; returns 4 * (characters + 1), the array's
// size in bytes. A null array only measures.
int ConvertToCharCodes(const void* text, CharCodeFormat format, uint32_t* codes);

// ---- Translation and conversion -----------------------------------------------------------

// The code of the same character in `to`, or 0 when `to` has none. Builds the tables of the
// code pages involved on first use.
uint32_t TranslateCharCode(uint32_t code, CharCodeFormat from, CharCodeFormat to);
// The translation rules alone; the tables of the code pages involved must be built.
uint32_t TranslateCharCodeBody(uint32_t code, CharCodeFormat from, CharCodeFormat to);

// The tables of one code page (932, 936, 949, 950, 1252, 32764): forward maps a character
// code to its UTF-16 unit, reverse maps a code point up to U+FFFF back to the highest code
// that produces it; 0 where there is none. Built on first use and kept for the whole run;
// null for any other format.
struct CodePageTables {
  uint16_t forward[65536];
  uint16_t reverse[65536];
};
const CodePageTables* GetCodePageTables(CharCodeFormat format);

// Converts a text between two formats. `source_length` counts source units (negative: up to
// the terminator). Returns the bytes written including the terminator, or with a null
// destination the bytes needed; 0 when the destination has no room for a terminator or the
// target format is unrecognised; -1 when both formats are the same unrecognised value. The
// bytes written never exceed `destination_size`.
int ConvertCodeFormatString(const void* source, int source_length, CharCodeFormat source_format,
                            void* destination, int destination_size,
                            CharCodeFormat destination_format);

// ---- Current directory as text ------------------------------------------------------------

// Changes the current directory to a path in the current wide format. Returns 0, or -1 when
// the path is longer than 2,048 bytes of UTF-16 or ends in a high surrogate cut by the
// terminator (the directory stays as it was) or cannot be entered.
int SetCurrentDirectoryText(const char16_t* path);
// Writes the current directory into `buffer` (`size` bytes) in the current wide format and
// returns the buffer. A directory of more than 1,024 UTF-16 units, or one whose name is not
// UTF-8 throughout, gives an empty text.
char16_t* GetCurrentDirectoryText(char16_t* buffer, int size);

}  // namespace ZiDiv
