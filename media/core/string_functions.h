#pragma once
// String functions that work in any character-code format.
//
// Every member takes the format of its texts first and works in that format's units (1, 2 or
// 4 bytes). Lengths and counts are in units, buffer sizes in bytes. Unit-wise members (length,
// copies, concatenations, comparisons other than the case-insensitive one, the sub-text
// search) never decode characters; character-wise members (the character search, the
// case-insensitive comparison, the case conversions) step over whole characters. With an
// unrecognised format a member does nothing and returns 0, or null for the searches.
//
// The Char wrappers use the current narrow format and the Wide wrappers the current wide
// format, applying the defaults first when none is set.
#include <cstdint>

#include "media/core/char_code.h"

namespace ZiDiv {

int CodeFormatStrLen(CharCodeFormat format, const void* text);
void CodeFormatStrCpy(CharCodeFormat format, void* destination, const void* source);
// Copies at most size / unit - 1 units and a zero unit; nothing when size is below one unit.
void CodeFormatStrCpyS(CharCodeFormat format, void* destination, int size, const void* source);
// Copies at most `count` units; a source that ends first is padded with zero units up to the
// count. No terminator is written when the source has `count` units or more.
void CodeFormatStrNCpy(CharCodeFormat format, void* destination, const void* source, int count);
// CodeFormatStrNCpy with the count lowered to size / unit; nothing when size is below one unit.
void CodeFormatStrNCpyS(CharCodeFormat format, void* destination, int size, const void* source,
                        int count);
void CodeFormatStrCat(CharCodeFormat format, void* destination, const void* source);
// Appends with CodeFormatStrCpyS in the bytes left; nothing when the destination's text
// already takes size - unit bytes or more.
void CodeFormatStrCatS(CharCodeFormat format, void* destination, int size, const void* source);

// Unit by unit, unsigned: -1 when a is the smaller, 1 when it is the greater, 0 when equal.
int CodeFormatStrCmp(CharCodeFormat format, const void* a, const void* b);
// As CodeFormatStrCmp, with b a single-byte text whose bytes are compared zero-extended.
int CodeFormatStrCmpNarrow(CharCodeFormat format, const void* a, const char* b);
int CodeFormatStrNCmp(CharCodeFormat format, const void* a, const void* b, int count);
// Character by character, with a-z folded to A-Z; characters of different byte lengths order
// by length.
int CodeFormatStrICmp(CharCodeFormat format, const void* a, const void* b);

// The first character with the code; the terminator is never found.
const void* CodeFormatStrChr(CharCodeFormat format, const void* text, uint32_t code);
// The first unit position at which the whole pattern matches; null for an empty text. The
// match may begin on the second byte of a double-byte character.
const void* CodeFormatStrStr(CharCodeFormat format, const void* text, const void* pattern);
// In place: A-Z to a-z, or a-z to A-Z. Return the text.
void* CodeFormatStrLwr(CharCodeFormat format, void* text);
void* CodeFormatStrUpr(CharCodeFormat format, void* text);

// Decimal text to a number: leading blanks, an optional sign, digits. Saturates at the 32-bit
// bounds. 0 for a null text or no digit; -1 when a work area cannot be allocated.
int32_t CodeFormatAtoi(CharCodeFormat format, const void* text);
// As CodeFormatAtoi but wrapping modulo 2^64; 256 digits or more give -1.
int64_t CodeFormatAtoi64(CharCodeFormat format, const void* text);
// Writes the value in the radix (2 to 36; letters a-z above 9) and a terminator; a radix
// outside that range writes an empty text. Returns the buffer.
void* CodeFormatItoa(CharCodeFormat format, int32_t value, void* buffer, int radix);

// ---- Wrappers over the current formats ----------------------------------------------------

int CharStrLen(const char* text);
void CharStrCpy(char* destination, const char* source);
void CharStrCpyS(char* destination, int size, const char* source);
void CharStrCatS(char* destination, int size, const char* source);
int CharStrCmp(const char* a, const char* b);

void WideStrCat(char16_t* destination, const char16_t* source);
void WideStrCatS(char16_t* destination, int size, const char16_t* source);
int WideStrCmp(const char16_t* a, const char16_t* b);
void WideStrCpy(char16_t* destination, const char16_t* source);
void WideStrCpyS(char16_t* destination, int size, const char16_t* source);
int WideStrICmp(const char16_t* a, const char16_t* b);
void WideStrNCpyS(char16_t* destination, int size, const char16_t* source, int count);
const char16_t* WideStrStr(const char16_t* text, const char16_t* pattern);
char16_t* WideStrUpr(char16_t* text);
// The character is one 16-bit unit, so a code point above U+FFFF cannot be sought.
const char16_t* WideStrChr(const char16_t* text, char16_t character);
char16_t* WideItoa(int32_t value, char16_t* buffer, int radix);

}  // namespace ZiDiv
