#pragma once
// The library's scanf-style engine.
//
// The text and the format string share one character-code format; character and text
// destinations are written in the argument formats, as in the print engine: in a narrow call %s
// and %c store in the narrow-argument format and %S and %C in the wide one, a wide call swaps
// them; a scan set stores in the text format.
//
// Conversions: d D u U x X o O i I (integers, 32-bit, h 16-bit, I64 64-bit), e E f F g G (float,
// double with l or L), s S, c C, [set] and [^set]; "*" suppresses storing; a width counts every
// character consumed. "%%" matches a percent sign. A literal that does not match is consumed and
// the scan goes on.
#include <cstdarg>

namespace ZiDiv {

// The number of conversions stored; 0 when a work area cannot be had.
int CodeFormatVSScanf(int text_format, int wide, int narrow_argument_format,
                      int wide_argument_format, const void* text, const void* format,
                      va_list arguments);
int CodeFormatSScanf(int text_format, int wide, int narrow_argument_format,
                     int wide_argument_format, const void* text, const void* format, ...);

}  // namespace ZiDiv
