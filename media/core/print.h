#pragma once
// The library's printf-style engine.
//
// The format string, the output and each text or character argument may be in different
// character-code formats. Every call carries four of them: the output format (of the format
// string and the result), a wide flag (0 for a narrow call, 1 for a wide one), and the formats of
// narrow and wide text arguments. In a narrow call %s and %c take the narrow-argument format and
// %S and %C the wide one; a wide call swaps them.
//
// Conversions: d i u o x X p e E f g G a A c C s S n Z and %%; flags space # + - 0; width and
// precision as digits or *; length modifiers h l ll w I32 I64 I. Integers are 32-bit unless
// h (16), ll or I64 (64) says otherwise; %p prints a pointer in 16 upper-case hex digits.
// Floating point uses the library's own digits: three-digit exponents, "1.#INF" and "1.#QNAN"
// texts, and a remainder of exactly one half never rounds up. A malformed conversion prints
// nothing and its offending character is printed as text.
#include <cstdarg>
#include <cstdint>

namespace ZiDiv {

// Reads the decimal digits at `codes` (at most 1,024, accumulated in 32 bits with wrap-around)
// and stores how many codes it used in *used. 0 when there is no digit.
uint32_t ParseDecimalCount(const uint32_t* codes, int* used);

// Formats into `buffer` (capacity in units of the output format, a terminator always included)
// and returns the units written without the terminator; 0 when not even the terminator fits
// (a null buffer has no room) or the output format is unrecognised; -1 when the format string's work area cannot be had.
int CodeFormatVSnPrintf(int output_format, int wide, int narrow_argument_format,
                        int wide_argument_format, void* buffer, int capacity, const void* format,
                        va_list arguments);
int CodeFormatSnPrintf(int output_format, int wide, int narrow_argument_format,
                       int wide_argument_format, void* buffer, int capacity, const void* format,
                       ...);
// As above with a capacity of 2,147,483,647 units: the caller guarantees the room.
int CodeFormatSPrintf(int output_format, int wide, int narrow_argument_format,
                      int wide_argument_format, void* buffer, const void* format, ...);
int CodeFormatVSPrintf(int output_format, int wide, int narrow_argument_format,
                       int wide_argument_format, void* buffer, const void* format,
                       va_list arguments);

// Narrow and wide forms in the current narrow and wide formats.
int CharSnPrintf(char* buffer, int capacity, const char* format, ...);
int WideSnPrintf(char16_t* buffer, int capacity, const char16_t* format, ...);
int WideSPrintf(char16_t* buffer, const char16_t* format, ...);
int WideVSnPrintf(char16_t* buffer, int capacity, const char16_t* format, va_list arguments);

}  // namespace ZiDiv
